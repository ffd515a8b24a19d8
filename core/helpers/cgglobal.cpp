// SPDX-License-Identifier: MIT
#include "cgglobal.h"

#include "cgplatform_p.h"

void sleep(int ms)
{
    // Each platform's implementation sleeps again after an early wake, until the whole time has
    // passed.
    CgPlatform::sleepMilliseconds(ms);
}

Core::Core() = default;

Core::~Core() = default;

Core &Core::operator=(const Core &)
{
    return *this;
}
