// SPDX-License-Identifier: MIT
#ifndef SMALLDISK_H
#define SMALLDISK_H

#include <QTemporaryDir>

// A file system of a fixed, small size, mounted for the object's lifetime: a disk that fills up.
// Not every system can mount one (see whyNotMounted()).
class SmallDisk
{
public:
    explicit SmallDisk(int kibibytes);
    ~SmallDisk();
    Q_DISABLE_COPY(SmallDisk)

    bool isMounted() const { return m_whyNotMounted.isEmpty(); }
    // Why the disk could not be mounted, for a skipped test.
    QString whyNotMounted() const { return m_whyNotMounted; }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QString m_whyNotMounted;
};

#endif // SMALLDISK_H
