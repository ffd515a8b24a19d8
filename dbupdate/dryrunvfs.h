// SPDX-License-Identifier: MIT
#ifndef DRYRUNVFS_H
#define DRYRUNVFS_H

class QString;

// The file system a check runs on, an SQLite VFS of the tool's own: the upgrade runs exactly as a
// real one does, commit included, while the workstation's files are only read. Every byte the
// upgrade writes to a database, its journal or its WAL file stays in memory over the real bytes,
// and every file it creates or deletes is created or deleted there, so that nothing is written,
// truncated, synced, created or deleted, also when the check is killed. What a real run would meet
// the check meets too: the database's own locks (another program's read transaction keeps the
// commit waiting), a file that cannot be opened, a journal that cannot be played back or a
// directory where no journal can be made. Memory grows with what the upgrade writes, not with
// the file.
namespace DryRunVfs {

// Registers the file system with SQLite, once; false when SQLite did not take it.
bool install();
// The name that a connection with the option QSQLITE_OPEN_URI opens fileName by through it.
QString uri(const QString &fileName);

} // namespace DryRunVfs

#endif // DRYRUNVFS_H
