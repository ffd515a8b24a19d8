// SPDX-License-Identifier: MIT
#include "cgplatform_p.h"

#include <windows.h>

void CgPlatform::sleepMilliseconds(int ms)
{
    // Sleep() takes a negative count as an almost endless wait.
    if (ms <= 0)
        return;
    // Sleep() may end up to a clock tick early; what is left of the wait is slept again.
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    const long long deadline = now.QuadPart + (ms * frequency.QuadPart + 999) / 1000;
    for (long long left = ms; left > 0;) {
        Sleep(static_cast<DWORD>(left));
        QueryPerformanceCounter(&now);
        left = ((deadline - now.QuadPart) * 1000 + frequency.QuadPart - 1) / frequency.QuadPart;
    }
}
