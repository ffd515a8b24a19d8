// SPDX-License-Identifier: MIT
#ifndef UPDATEBASE_H
#define UPDATEBASE_H

#include <QObject>
#include <QSqlRecord>
#include <QStringList>

#include <memory>

// The source file of a call site as failure reports name it: relative to the source tree, so that
// a report reads the same whichever directory the tool was built in.
constexpr const char *relativeSourcePath(const char *path)
{
#ifdef DBUPDATE_SOURCE_ROOT
    const char *root = DBUPDATE_SOURCE_ROOT;
    const char *rest = path;
    while (*root != '\0' && *root == *rest) {
        ++root;
        ++rest;
    }
    return *root == '\0' ? rest : path;
#else
    return path;
#endif
}

// The file and line of the call site, as exec() takes them.
#define DBUPDATE_HERE relativeSourcePath(__FILE__), __LINE__

// One statement of an upgrade step list, with the line it is written on for its failure report.
struct UpdateStatement
{
    int line;
    const char *sql;
};

class UpdateBasePrivate;

// Opens one database file as the default connection, reads its schema version, and gives the
// upgraders the operations their steps are made of. An upgrader's steps run between
// beginUpgrade() and commitUpgrade() as one transaction: the file is upgraded completely or not
// at all, also when the run is killed.
class UpdateBase : public QObject
{
    Q_OBJECT

public:
    UpdateBase(const QString &fileName, QObject *parent);
    ~UpdateBase() override;

    // Run for the whole process before the first upgrader is made: every upgrade then runs to its
    // end, commit included, on the tool's own file system, which keeps what the run writes in
    // memory, so that a run tells what a real one would do and writes nothing. A missing file is
    // made in memory instead of being created. False when that file system cannot be had.
    static bool setCheckOnly(bool checkOnly);
    static bool isCheckOnly();
    // Run for the whole process before the first upgrader is made: before its first change, each
    // file is copied into directory (empty for no copies). copiedFiles are the files whose copies
    // the run may make, in the order it upgrades them: a file's copy is made only when there is
    // room for it and for the copies of the files after it together, so that a run never stops
    // for want of room between two files, one upgraded and the next not.
    static void setBackupDirectory(const QString &directory, const QStringList &copiedFiles);

    // The names of the tables in fileName, read through a connection of its own that neither
    // creates nor writes the file (and in a check reads it as the check does) and does not wait
    // for another program's lock; false when they could not be read.
    static bool readTables(const QString &fileName, QStringList *tables);

    QString fileName() const;
    int version() const;
    // False when the file could not be opened or read as an SQLite database; nothing may be run
    // on it then, or the run would report success over a file it never upgraded.
    bool isOpen() const;

    virtual bool update() = 0;

    // How the file came out of this run, in words, for the line the engineer reads at its end
    // ("upgraded from schema version 0 to 2", "left as it was: <why>"), with the copy kept of it.
    QString outcome() const;

protected:
    // Always true: a failing statement is reported and the upgrade goes on, unless the failure
    // means that the file cannot be upgraded, which abandons the upgrade.
    bool exec(const QString &sql, const char *file, int line);
    template<typename Statements>
    void exec(const Statements &statements, const char *file);

    bool renameTable(const QString &oldName, const QString &newName);
    bool copyTable(const QString &target, const QString &source, const QSqlRecord &values,
                   const QStringList &removedColumns);

    // Starts the file's transaction and reads the version again inside it, so that a second tool
    // that waited for the first one's lock sees the file as the first one left it. False,
    // reported, with the file untouched, when the file holds none of applicationTables (it is not
    // the workstation's file, e.g. a truncated copy; a file this run created is exempt), cannot
    // be written (read-only, locked by another program), is newer than this tool, or is damaged.
    bool beginUpgrade(const QStringList &applicationTables);
    // Gives table a new definition and keeps its rows: renamed to table_bak, created anew (with
    // its index when indexSql is not empty), rows copied, old copy dropped; the indexes and
    // triggers the application defined on it are made again. False, with the upgrade abandoned,
    // when an old copy table_bak is there already, a row could not be copied, one of the
    // application's objects could not be made again, or the table did not come out as defined.
    bool rebuildTable(const QString &table, const QString &createSql, const QString &indexSql,
                      const char *file, int line);
    // Leaves the single version row 2 (a table that holds just that is left as it is); failures
    // are reported with the caller's file and line and abandon the upgrade.
    bool writeVersion(const char *file, int line);
    // Commits the file's transaction, or rolls it back when no statement took effect, so that a
    // file with nothing to change keeps every byte. False when the upgrade was abandoned or the
    // commit failed; the file is then as it was before the run.
    bool commitUpgrade();

private:
    bool checkIntegrity();

    std::unique_ptr<UpdateBasePrivate> d;
};

template<typename Statements>
void UpdateBase::exec(const Statements &statements, const char *file)
{
    for (const UpdateStatement &statement : statements)
        exec(QString::fromUtf8(statement.sql), file, statement.line);
}

#endif // UPDATEBASE_H
