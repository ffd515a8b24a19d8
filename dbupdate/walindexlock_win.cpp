// SPDX-License-Identifier: MIT
#include "walindexlock.h"

#include <QByteArray>
#include <QString>

#include <windows.h>

#include <string>

namespace {

// Where SQLite's Windows file system puts its first lock slot in the file.
const DWORD firstSlot = 120;

} // namespace

// Windows has no lock test: the lock is taken without waiting and given back at once, which is
// what SQLite's own attempt at it does when another program holds it.
bool WalIndexLock::isHeldByAnother(const QByteArray &sharedMemoryName, int first, int count,
                                   bool exclusive)
{
    const std::wstring name = QString::fromUtf8(sharedMemoryName).toStdWString();
    const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    OVERLAPPED at = {};
    at.Offset = firstSlot + DWORD(first);
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    const bool taken = ::LockFileEx(file, flags, 0, DWORD(count), 0, &at);
    if (taken)
        ::UnlockFileEx(file, 0, DWORD(count), 0, &at);
    ::CloseHandle(file);
    return !taken;
}
