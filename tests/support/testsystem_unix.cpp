#include "testsystem.h"

#include <unistd.h>

bool TestSystem::writesReadOnlyFiles()
{
    return ::geteuid() == 0;
}

bool TestSystem::runsUnderWine()
{
    return false;
}
