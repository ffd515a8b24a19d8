// SPDX-License-Identifier: MIT
#ifndef DBUPDATETOOL_H
#define DBUPDATETOOL_H

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QStringList>

#include <functional>

// How a run of the upgrade tool ended; its output with its lines ended by "\n" alone on every
// platform.
struct ToolRun
{
    // The system could not start the program (the test has failed as such): nothing below is an
    // outcome of the tool.
    bool couldNotStart = false;
    // Ended without returning from main() (see TestSystem::endedAbnormally()).
    bool crashed = false;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// The real dbupdate program and the legacy files it upgrades, for the tests that run it.
namespace DbUpdateTool {

// Runs dbupdate in workingDirectory with arguments; extraEnvironment adds NAME=VALUE entries.
// A launcher (a program and its arguments, e.g. one that changes the user) starts it when given,
// from a copy in workingDirectory.
ToolRun run(const QString &workingDirectory, const QStringList &arguments = QStringList(),
            const QStringList &extraEnvironment = QStringList(),
            const QStringList &launcher = QStringList());

// Runs dbupdate as run() does, under tracer (strace, see TestSystem::systemCallTracer()), and
// stops it right after its first call of systemCall (on path alone, when one is given):
// whileStopped runs then, and the tool goes on when it returns. The way to change names between a
// look of the tool's and what it then does, at a point every run reaches.
ToolRun runStopped(const QString &tracer, const QString &workingDirectory,
                   const QStringList &arguments, const QString &systemCall, const QString &path,
                   const std::function<void()> &whileStopped);

// The dbupdate program of the build.
QString executable();

// Lays out the tool and its English translation under prefix as an installation does; returns
// the installed program, empty when it could not be copied.
QString installTool(const QString &prefix);
// Runs program as run() runs dbupdate.
ToolRun runProgram(const QString &program, const QString &workingDirectory,
                   const QStringList &arguments);

// The environment run() adds for a launcher that traces the tool's system calls (strace):
// LeakSanitizer cannot work in a process that strace already traces.
QStringList traceEnvironment();

// The superuser reads and writes every file: a launcher for run() that runs the tool as another
// user (nobody, through setpriv); empty when the tests run as another user already. *available is
// false when they run as the superuser without setpriv.
QStringList asAnotherUser(bool *available);

// A program that dies in the middle of a transaction large enough to spill into fileName, and
// leaves its journal beside it; false when there is no journal.
bool leaveHotJournal(const QString &fileName);

// Writes profile.db, data.db and qc.db as the application left them at schema version 0, 1 or
// 2 into directory: copies of what the repository's fixture generator wrote into the build.
bool makeLegacyFiles(const QString &directory, int version);

// Switches fileName to WAL mode and commits statements there, then ends the connection's
// program without a checkpoint: the committed frames stay in fileName-wal, with its -shm, as a
// program that was killed leaves them.
bool commitInWal(const QString &fileName, const QStringList &statements);

// A workstation directory with nothing but profile.db and its settings table: the tool creates
// data.db and qc.db there, and every statement on a table the file lacks is reported.
bool makeSettingsOnlyFiles(const QString &directory);

// The English translation the build compiled for the tool.
QString englishTranslation();

// A source file of the tool, by its path in the source tree ("dbupdate/updatedata.cpp").
QString sourceFile(const QString &relativePath);
// The line of file (a path in the source tree) holding text, 0 when there is none.
int sourceLine(const QString &relativePath, const QString &text);

// The text SQLite keeps in sqlite_master for a create statement: leading comment lines dropped,
// the first keywords in capitals, "if not exists" left out.
QString storedDefinition(const QString &statement);
// The sql column of sqlite_master for the object called name in fileName.
QString definitionOf(const QString &fileName, const QString &name);

QByteArray fileContents(const QString &path);
// The text of a log the tool wrote, its lines ended by "\n" alone on every platform.
QByteArray logText(const QString &path);

// Damage that SQLite's quick check does not see: the rows of table (a table of name and value
// keyed on name, as the settings table) that match where are taken out of the index of its key, as
// a failing disk or an interrupted copy leaves it. The table and every page stay sound.
bool hideRowsFromPrimaryKeyIndex(const QString &fileName, const QString &table,
                                 const QString &where);

// Everything a database file holds, as lines to compare: every row of sqlite_master (type, name,
// table, sql), then every row of every table in rowid order, each value with its storage class.
// Reading a file that an interrupted run left with a journal rolls it back, as the next opener
// would. A missing file reads as one line saying so and is not created.
QStringList databaseState(const QString &fileName);
// Every entry under directory, links not followed, by its path relative to directory, with its
// bytes (a link's: its target). The copy of the tool that run() makes for a launcher is left out.
QMap<QString, QByteArray> directoryContents(const QString &directory = QStringLiteral("."));
// The entries added, removed or changed between two states of a directory, sorted.
QStringList differences(const QMap<QString, QByteArray> &before,
                        const QMap<QString, QByteArray> &after);

// Copies profile.db, data.db and qc.db, where present, from one directory to another.
bool copyDatabaseFiles(const QString &from, const QString &to);
// The three file names, in the order the tool upgrades them.
QStringList databaseFileNames();

} // namespace DbUpdateTool

#endif // DBUPDATETOOL_H
