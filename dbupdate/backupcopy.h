// SPDX-License-Identifier: MIT
#ifndef BACKUPCOPY_H
#define BACKUPCOPY_H

#include <QString>
#include <QStringList>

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

// Why the copy of fileName, open as database, cannot be kept in directory (this user may not
// write there, there is not room for it and for the copies of laterFiles, the files the run may
// copy after it), as far as can be told without making it; empty when nothing stands in the way.
QString obstacle(const QSqlDatabase &database, const QString &fileName, const QString &directory,
                 const QStringList &laterFiles);

// Removes what runs that ended early (killed, a power cut) left half made of copies of fileName
// in directory: the tool's own directories where copies are made (".dbupdate-FILENAME-XXXXXX"),
// never a copy under its own name. A line for each, saying what was removed or what could not be.
QStringList removeLeftovers(const QString &directory, const QString &fileName);

// Makes and checks the copy of databaseFile, never over an existing file: its name in directory
// with the time appended ("data.db.2026-12-13T091530", a number after it when that name is
// taken). The copy gets that name only when it is whole, checked and synced, and no more people
// may read it than may read the file. progress is called after every step of the copy. True with
// *copyPath set; false with *error set and nothing left behind.
bool make(const QString &databaseFile, const QString &directory, void (*progress)(),
          QString *copyPath, QString *error);

} // namespace BackupCopy

#endif // BACKUPCOPY_H
