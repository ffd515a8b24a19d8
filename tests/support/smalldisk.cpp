// SPDX-License-Identifier: MIT
#include "smalldisk.h"

#include <QProcess>

SmallDisk::SmallDisk(int kibibytes)
{
    m_mounted = QProcess::execute(QStringLiteral("mount"),
                                  { QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                    QStringLiteral("-o"), QStringLiteral("size=%1k").arg(kibibytes),
                                    QStringLiteral("tmpfs"), m_dir.path() })
        == 0;
}

SmallDisk::~SmallDisk()
{
    if (m_mounted)
        QProcess::execute(QStringLiteral("umount"), { m_dir.path() });
}
