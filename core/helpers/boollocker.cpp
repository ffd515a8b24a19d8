// SPDX-License-Identifier: MIT
#include "cgglobal.h"

BoolLocker::BoolLocker(bool &flag, bool value) : m_flag(&flag), m_previous(flag)
{
    // m_previous is read in the initializer list, before this line overwrites the flag.
    flag = value;
}

BoolLocker::~BoolLocker()
{
    *m_flag = m_previous;
}
