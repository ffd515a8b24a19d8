// SPDX-License-Identifier: MIT
#ifndef SMALLDISK_H
#define SMALLDISK_H

#include <QTemporaryDir>

// A file system of a fixed, small size (a tmpfs), mounted for the object's lifetime: a disk that
// fills up. Mounting needs the superuser.
class SmallDisk
{
public:
    explicit SmallDisk(int kibibytes);
    ~SmallDisk();
    Q_DISABLE_COPY(SmallDisk)

    bool isMounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

#endif // SMALLDISK_H
