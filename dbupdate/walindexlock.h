// SPDX-License-Identifier: MIT
#ifndef WALINDEXLOCK_H
#define WALINDEXLOCK_H

class QByteArray;

// The locks that programs working on a database in WAL mode hold in its shared-memory file
// (FILE-shm), as SQLite's own file systems take them there: one byte for each of its lock slots
// (the write lock, the checkpoint lock, the recovery lock, the readers' marks).
namespace WalIndexLock {

// True when another program holds a lock on one of count slots from first that keeps this one
// from taking it: any lock when exclusive, an exclusive one otherwise. Looked at without creating
// or changing the file and without keeping a lock on it; false when there is no such file.
bool isHeldByAnother(const QByteArray &sharedMemoryName, int first, int count, bool exclusive);

} // namespace WalIndexLock

#endif // WALINDEXLOCK_H
