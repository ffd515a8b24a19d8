// SPDX-License-Identifier: MIT
#include "dbupdatetool.h"

#include "childprocess.h"
#include "sqlitepeer.h"
#include "testsystem.h"
#include "workspace.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtDebug>

namespace DbUpdateTool {

namespace {

ToolRun notStarted()
{
    ToolRun result;
    result.couldNotStart = true;
    return result;
}

ToolRun finish(QProcess &process)
{
    ToolRun result;
    if (!process.waitForFinished(120000)) {
        qWarning() << "dbupdate did not finish:" << process.errorString();
        process.kill();
        process.waitForFinished();
        result.crashed = true;
        return result;
    }
    result.crashed = TestSystem::endedAbnormally(process);
    result.exitCode = process.exitCode();
    result.standardOutput = TestSystem::withLineFeeds(process.readAllStandardOutput());
    result.standardError = TestSystem::withLineFeeds(process.readAllStandardError());
    return result;
}

// The tool is started as a scheduler or a service program would start it, whatever the test
// runner sets for the tests' own messages.
QProcessEnvironment toolEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_FORCE_STDERR_LOGGING"));
    return environment;
}

} // namespace

QStringList traceEnvironment()
{
    QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    if (!asan.isEmpty())
        asan += QLatin1Char(':');
    return { QStringLiteral("ASAN_OPTIONS=") + asan + QStringLiteral("detect_leaks=0") };
}

QString executable()
{
    return QStringLiteral(DBUPDATE_EXECUTABLE);
}

QString installTool(const QString &prefix)
{
    const QString program
        = QDir(prefix).filePath(QStringLiteral("bin/") + QFileInfo(executable()).fileName());
    const QString translations = QDir::cleanPath(QDir(prefix).filePath(
        QStringLiteral("bin/") + QLatin1String(DBUPDATE_INSTALLED_TRANSLATIONS)));
    if (!QDir().mkpath(QFileInfo(program).path()) || !QDir().mkpath(translations)
        || !QFile::copy(executable(), program)
        || !QFile::copy(englishTranslation(), translations + QLatin1String("/dbupdate_en.qm")))
        return QString();
    return program;
}

ToolRun runProgram(const QString &program, const QString &workingDirectory,
                   const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.setProcessEnvironment(toolEnvironment());
    if (!startChildProcess(process, program, arguments))
        return notStarted();
    return finish(process);
}

namespace {

bool start(QProcess &process, const QString &workingDirectory, const QStringList &arguments,
           const QStringList &extraEnvironment, const QStringList &launcher)
{
    process.setWorkingDirectory(workingDirectory);
    QProcessEnvironment environment = toolEnvironment();
    for (const QString &entry : extraEnvironment) {
        const int equals = entry.indexOf(QLatin1Char('='));
        environment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    process.setProcessEnvironment(environment);
    QString program = executable();
    if (!launcher.isEmpty()) {
        // The user the launcher becomes may not reach the build tree (a clone in a private
        // directory); the working directory is theirs, so the program runs from there.
        const QString copy = QDir(workingDirectory).filePath(QStringLiteral(".dbupdate"));
        if (!QFile::exists(copy) && !QFile::copy(program, copy))
            qWarning() << "cannot copy dbupdate to" << copy;
        program = copy;
    }
    const QStringList command = launcher + QStringList{ program } + arguments;
    return startChildProcess(process, command.first(), command.mid(1));
}

// The process that the tracer stopped, by the line the tracer writes into trace when the stop
// has taken effect; empty when the tracer ended without stopping it.
QString stoppedProcess(QProcess &tracer, const QString &trace)
{
    while (!tracer.waitForFinished(5)) {
        for (const QByteArray &line : fileContents(trace).split('\n')) {
            if (line.endsWith("--- stopped by SIGSTOP ---"))
                return QString::fromLatin1(line.left(line.indexOf(' ')));
        }
    }
    return QString();
}

} // namespace

ToolRun run(const QString &workingDirectory, const QStringList &arguments,
            const QStringList &extraEnvironment, const QStringList &launcher)
{
    QProcess process;
    if (!start(process, workingDirectory, arguments, extraEnvironment, launcher))
        return notStarted();
    return finish(process);
}

ToolRun runStopped(const QString &tracer, const QString &workingDirectory,
                   const QStringList &arguments, const QString &systemCall, const QString &path,
                   const std::function<void()> &whileStopped)
{
    QTemporaryDir traceDirectory;
    const QString trace = traceDirectory.filePath(QStringLiteral("trace"));
    QStringList launcher{ tracer, QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                          trace };
    if (!path.isEmpty())
        launcher << QStringLiteral("-P") << path;
    launcher << QStringLiteral("-e") << QStringLiteral("trace=") + systemCall
             << QStringLiteral("-e")
             << QStringLiteral("inject=%1:signal=STOP:when=1").arg(systemCall);
    QProcess process;
    if (!start(process, workingDirectory, arguments, traceEnvironment(), launcher))
        return notStarted();
    const QString stopped = stoppedProcess(process, trace);
    if (stopped.isEmpty()) {
        qWarning() << "dbupdate never stopped at" << systemCall << path;
    } else {
        whileStopped();
        QProcess::execute(QStringLiteral("kill"), { QStringLiteral("-CONT"), stopped });
    }
    return finish(process);
}

QStringList asAnotherUser(bool *available)
{
    *available = true;
    if (!TestSystem::writesReadOnlyFiles())
        return QStringList();
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    *available = !setpriv.isEmpty();
    return { setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
             QStringLiteral("--clear-groups") };
}

bool leaveHotJournal(const QString &fileName)
{
    return runSqlitePeer({ QStringLiteral("interrupt"), fileName }) == QLatin1String("ready")
        && QFile::exists(fileName + QLatin1String("-journal"));
}

bool makeLegacyFiles(const QString &directory, int version)
{
    const QString fixtures = QStringLiteral(LEGACY_FIXTURES "/%1").arg(version);
    if (!QFile::exists(fixtures + QLatin1String("/profile.db"))) {
        qWarning() << "no legacy fixtures in" << fixtures;
        return false;
    }
    return QDir().mkpath(directory) && copyDatabaseFiles(fixtures, directory);
}

bool commitInWal(const QString &fileName, const QStringList &statements)
{
    return runSqlitePeer(QStringList{ QStringLiteral("commit-in-wal"), fileName } + statements)
        == QLatin1String("ready")
        && QFileInfo::exists(fileName + QLatin1String("-wal"));
}

bool makeSettingsOnlyFiles(const QString &directory)
{
    return Workspace::execute(QDir(directory).filePath(QStringLiteral("profile.db")),
                              { QStringLiteral("create table profile (name text primary key, "
                                               "value)") });
}

QString englishTranslation()
{
    return QStringLiteral(DBUPDATE_TRANSLATION);
}

QString sourceFile(const QString &relativePath)
{
    return QStringLiteral(DBUPDATE_SOURCE_ROOT) + relativePath;
}

int sourceLine(const QString &relativePath, const QString &text)
{
    QFile file(sourceFile(relativePath));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).contains(text))
            return i + 1;
    }
    return 0;
}

QString storedDefinition(const QString &statement)
{
    QString text = statement;
    while (text.startsWith(QLatin1String("--")))
        text = text.mid(text.indexOf(QLatin1Char('\n')) + 1);
    static const QRegularExpression head(
        QStringLiteral("^create (unique )?(table|index|trigger) (if not exists )?"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = head.match(text);
    if (!match.hasMatch())
        return text;
    QString keywords = match.captured(0);
    if (match.capturedLength(3) > 0)
        keywords.remove(match.capturedStart(3), match.capturedLength(3));
    return keywords.toUpper() + text.mid(match.capturedEnd(0));
}

QString definitionOf(const QString &fileName, const QString &name)
{
    const QString connection = QStringLiteral("definitionOf");
    QString sql;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(fileName);
        QSqlQuery query(db);
        if (db.open()
            && query.prepare(QStringLiteral("select sql from sqlite_master where name = ?"))) {
            query.addBindValue(name);
            if (query.exec() && query.next())
                sql = query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return sql;
}

QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray logText(const QString &path)
{
    return TestSystem::withLineFeeds(fileContents(path));
}

bool hideRowsFromPrimaryKeyIndex(const QString &fileName, const QString &table,
                                 const QString &where)
{
    // A copy of the table without those rows, under their rowids, has the index the damaged
    // table would have; the two indexes swap their pages, and the copy goes. Each step runs on a
    // connection of its own: SQLite reads a schema changed with writable_schema only on a new
    // one.
    const QString shadow = table + QLatin1String("_shadow");
    const QString index = QStringLiteral("sqlite_autoindex_%1_1");
    const QString rootPage = QStringLiteral("select rootpage from sqlite_master where name = '%1'");
    const QList<QVariantList> definition = Workspace::rows(
        fileName, QStringLiteral("select sql from sqlite_master where name = '%1'").arg(table));
    const QList<QVariantList> tableRoot = Workspace::rows(fileName, rootPage.arg(index.arg(table)));
    if (definition.size() != 1 || tableRoot.size() != 1
        || !Workspace::execute(
            fileName,
            { definition.first().first().toString().replace(table, shadow),
              QStringLiteral("insert into %1 (rowid, name, value) select rowid, name, value from "
                             "%2 where not (%3)")
                  .arg(shadow, table, where) }))
        return false;
    const QList<QVariantList> shadowRoot
        = Workspace::rows(fileName, rootPage.arg(index.arg(shadow)));
    return shadowRoot.size() == 1
        && Workspace::execute(
               fileName,
               { QStringLiteral("pragma writable_schema = on"),
                 QStringLiteral("update sqlite_master set rootpage = %1 where name = '%2'")
                     .arg(shadowRoot.first().first().toString(), index.arg(table)),
                 QStringLiteral("update sqlite_master set rootpage = %1 where name = '%2'")
                     .arg(tableRoot.first().first().toString(), index.arg(shadow)) })
        && Workspace::execute(fileName, { QStringLiteral("drop table ") + shadow });
}

QStringList databaseState(const QString &fileName)
{
    if (!QFileInfo::exists(fileName))
        return { QStringLiteral("no file") };
    const QString connection = QStringLiteral("databaseState");
    QStringList lines;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(fileName);
        if (!db.open())
            return { QStringLiteral("cannot open: ") + db.lastError().text() };
        QSqlQuery query(db);
        QStringList tables;
        if (!query.exec(QStringLiteral("select type, name, tbl_name, sql, type = 'table' "
                                       "from sqlite_master order by type, name")))
            return { QStringLiteral("cannot read the schema: ") + query.lastError().text() };
        while (query.next()) {
            lines << QStringList{ query.value(0).toString(), query.value(1).toString(),
                                  query.value(2).toString(), query.value(3).toString() }
                         .join(QLatin1Char('|'));
            if (query.value(4).toBool())
                tables << query.value(1).toString();
        }
        for (const QString &table : tables) {
            const QString quoted = db.driver()->escapeIdentifier(table, QSqlDriver::TableName);
            // typeof() beside each value: the driver reads a zero-length blob as a null one.
            QStringList columns;
            if (!query.exec(QStringLiteral("pragma table_info(%1)").arg(quoted)))
                return { QStringLiteral("cannot read columns: ") + query.lastError().text() };
            while (query.next()) {
                const QString column = db.driver()->escapeIdentifier(query.value(1).toString(),
                                                                     QSqlDriver::FieldName);
                columns << QStringLiteral("typeof(%1), %1").arg(column);
            }
            if (!query.exec(QStringLiteral("select %1 from %2 order by rowid")
                                .arg(columns.join(QLatin1String(", ")), quoted)))
                return {
                    QStringLiteral("cannot read %1: %2").arg(table, query.lastError().text())
                };
            while (query.next()) {
                QStringList values;
                for (int i = 0; i < columns.size() * 2; i += 2) {
                    const QString type = query.value(i).toString();
                    const QVariant value = query.value(i + 1);
                    QString text;
                    if (type == QLatin1String("blob"))
                        text = QString::fromLatin1(value.toByteArray().toHex());
                    else if (type == QLatin1String("real"))
                        text = QString::number(value.toDouble(), 'g', 17);
                    else if (type != QLatin1String("null"))
                        text = value.toString();
                    values << type + QLatin1Char(':') + text;
                }
                lines << table + QLatin1String(": ") + values.join(QLatin1Char('|'));
            }
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return lines;
}

QMap<QString, QByteArray> directoryContents(const QString &directory)
{
    QMap<QString, QByteArray> contents;
    const QDir root(directory);
    QDirIterator entries(directory,
                         QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QString name = root.relativeFilePath(path);
        if (name == QLatin1String(".dbupdate"))
            continue;
        const QFileInfo entry = entries.fileInfo();
        contents[name]
            = entry.isSymLink() ? QFile::encodeName(entry.symLinkTarget()) : fileContents(path);
    }
    return contents;
}

QStringList differences(const QMap<QString, QByteArray> &before,
                        const QMap<QString, QByteArray> &after)
{
    QStringList names = before.keys() + after.keys();
    names.removeDuplicates();
    names.sort();
    QStringList changed;
    for (const QString &name : qAsConst(names)) {
        if (before.contains(name) != after.contains(name)
            || before.value(name) != after.value(name))
            changed << name;
    }
    return changed;
}

QStringList databaseFileNames()
{
    return { QStringLiteral("profile.db"), QStringLiteral("data.db"), QStringLiteral("qc.db") };
}

bool copyDatabaseFiles(const QString &from, const QString &to)
{
    for (const QString &name : databaseFileNames()) {
        const QString source = QDir(from).filePath(name);
        const QString target = QDir(to).filePath(name);
        // A journal left beside the old file would be played back into the new one.
        for (const char *suffix : { "", "-journal", "-wal", "-shm" })
            QFile::remove(target + QLatin1String(suffix));
        if (QFile::exists(source) && !QFile::copy(source, target))
            return false;
    }
    return true;
}

} // namespace DbUpdateTool
