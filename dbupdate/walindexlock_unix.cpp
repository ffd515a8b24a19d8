// SPDX-License-Identifier: MIT
#include "walindexlock.h"

#include <QByteArray>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Where SQLite's Unix file system puts its first lock slot in the file.
const off_t firstSlot = 120;

} // namespace

// A POSIX lock test sees only other processes' locks; the descriptor closed after it held none of
// this process's, since the check never locks a shared-memory file of its own.
bool WalIndexLock::isHeldByAnother(const QByteArray &sharedMemoryName, int first, int count,
                                   bool exclusive)
{
    const int file = ::open(sharedMemoryName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0)
        return false;
    struct flock lock = {};
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = firstSlot + first;
    lock.l_len = count;
    const bool held = ::fcntl(file, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(file);
    return held;
}
