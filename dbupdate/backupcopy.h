// SPDX-License-Identifier: MIT
#ifndef BACKUPCOPY_H
#define BACKUPCOPY_H

#include <QString>

class QSqlDatabase;

// A copy of a database file as it is before the run changes it, kept in a directory the engineer
// named. It is made by SQLite's online backup while the upgrade holds the file's write lock and
// has not yet written to it, so that it is the state the upgrade starts from: another program can
// neither change the file nor make the copy inconsistent meanwhile, and the committed frames of a
// WAL file are in it, as they are not in a copy of the file's bytes. It is checked with pragma
// integrity_check before the file is touched.
namespace BackupCopy {

// Why directory cannot take copies at all ("does not exist", "is not a directory"); empty when it
// can.
QString unusableDirectory(const QString &directory);

// Why the copy of database cannot be kept in directory (this user may not write there, there is
// not room for it), as far as can be told without making it; empty when nothing stands in the way.
QString obstacle(const QSqlDatabase &database, const QString &directory);

// Makes and checks the copy of databaseFile, never over an existing file: its name in directory
// with the time appended ("data.db.2026-12-13T091530", a number after it when that name is
// taken). True with *copyPath set; false with *error set and nothing left behind.
bool make(const QString &databaseFile, const QString &directory, QString *copyPath, QString *error);

} // namespace BackupCopy

#endif // BACKUPCOPY_H
