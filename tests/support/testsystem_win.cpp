#include "testsystem.h"

#include <qt_windows.h>

bool TestSystem::writesReadOnlyFiles()
{
    return false;
}

bool TestSystem::runsUnderWine()
{
    // Wine's ntdll exports its version; Windows' does not.
    static const bool underWine
        = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return underWine;
}
