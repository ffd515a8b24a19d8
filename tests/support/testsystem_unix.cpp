#include "testsystem.h"

#include <unistd.h>

bool TestSystem::writesReadOnlyFiles()
{
    return ::geteuid() == 0;
}
