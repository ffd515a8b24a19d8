#include "testsystem.h"

bool TestSystem::writesReadOnlyFiles()
{
    return false;
}
