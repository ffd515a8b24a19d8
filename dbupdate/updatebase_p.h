// SPDX-License-Identifier: MIT
#ifndef UPDATEBASE_P_H
#define UPDATEBASE_P_H

#include <QString>
#include <QStringList>
#include <QVariant>

class QSqlDatabase;
class QSqlError;
class QSqlQuery;

// The state of one file's upgrade. Everything the tool does to the file is one transaction: it
// is committed when every step got through, and rolled back as a whole ("abandoned") as soon as
// a step shows that the file cannot be upgraded as it stands.
class UpdateBasePrivate
{
public:
    // Executes a statement, counted for the abort hook of the tests.
    static bool execute(QSqlQuery &query, const QString &sql);
    static bool execute(QSqlQuery &query);
    // The first column of the first row of a query with bound values (a null variant when it
    // has no row); false, with *error set, when it failed.
    static bool lookUp(const QString &sql, const QVariantList &values, QVariant *result,
                       QSqlError *error);

    // Gives db the name that opens fileName, with options, as this run opens its files: in a
    // check through the check's own file system.
    static void name(QSqlDatabase &db, const QString &fileName, QStringList options);

    // Runs one statement of the upgrade. A failure is reported with file and line and then
    // judged; false when the statement failed or the upgrade is abandoned.
    bool run(const QString &sql, const char *file, int line);
    // Reports a failed statement with file and line, then judges its error.
    void failed(const QSqlQuery &query, const char *file, int line);
    // Abandons the upgrade when a failed statement's error means that the file can no longer be
    // trusted or written, or when SQLite has rolled the transaction back on its own.
    void judge(const QSqlError &error);
    // Rolls back everything this run did to the file, saying why; later steps do nothing.
    void abandon(const QString &reason);
    // Records why the file is left as it was, for the run's outcome line; the first reason wins.
    void refuse(const QString &reason);
    // Rolls back the transaction, if one is open: a refused start, an abandoned upgrade, a file
    // the run did not change.
    void endTransaction();
    // Before the first change of the file: the copy that --backup asks for, or for a check what
    // would keep it from being made. False, with the upgrade abandoned, when it cannot be kept.
    bool keepCopy();

    static bool checkOnly;
    static QString backupDirectory;
    static QStringList copiedFiles;

    QString fileName;
    int version = 0;
    bool open = false;
    bool created = false;
    bool began = false;
    bool inTransaction = false;
    bool abandoned = false;
    // The version table held the single row 2 when the upgrade began.
    bool versionIsTwo = false;
    bool versionWritten = false;
    bool versionRewritten = false;
    // A statement of the upgrade took effect.
    bool changed = false;
    bool changedAfterVersion = false;
    bool copyConsidered = false;
    QString copyPath;
    QString refusal;

private:
    bool transactionLost();
};

#endif // UPDATEBASE_P_H
