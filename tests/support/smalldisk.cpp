// SPDX-License-Identifier: MIT
#include "smalldisk.h"

#include "testsystem.h"

// m_dir is declared before m_whyNotMounted, so its directory exists when the mount is tried.
SmallDisk::SmallDisk(int kibibytes)
    : m_whyNotMounted(TestSystem::mountSmallDisk(m_dir.path(), kibibytes))
{ }

SmallDisk::~SmallDisk()
{
    if (isMounted())
        TestSystem::unmount(m_dir.path());
}
