// SPDX-License-Identifier: MIT
#include "workspace.h"

#include "testsystem.h"

#include <QSqlRecord>

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtDebug>

namespace {

// Runs f with a connection of its own to fileName, removed again afterwards.
template<typename F>
auto withConnection(const QString &fileName, F f)
{
    // Each call gets a connection name of its own, such as workspace#0 and then workspace#1, so a
    // call made inside another does not replace the outer call's connection; fetchAndAddRelaxed
    // returns the value from before the increment.
    static QAtomicInt counter;
    const QString name = QStringLiteral("workspace#%1").arg(counter.fetchAndAddRelaxed(1));
    // Declared before db, so it is destroyed after db: removeDatabase then runs once no handle to
    // the connection is left, and it also runs when f returns early.
    struct Remover
    {
        QString name;
        ~Remover() { QSqlDatabase::removeDatabase(name); }
    } remover{ name };
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(fileName);
    // A failed open is only reported; f still runs, and its queries then fail and print their own
    // errors.
    if (!db.open())
        qWarning() << "cannot open" << fileName << db.lastError().text();
    // Whatever f returns is passed back, so one helper serves the bool, row list and QVariant
    // callers.
    return f(db);
}

} // namespace

Workspace::Workspace() : m_previousDirectory(QDir::currentPath())
{
    // When the temporary directory could not be made, the current directory stays unchanged, and
    // isValid() reports false.
    if (m_dir.isValid())
        QDir::setCurrent(m_dir.path());
}

Workspace::~Workspace()
{
    // The library's connections outlive the Profile that registered them, and Windows removes no
    // file that a connection holds open; the next Profile opens them again.
    for (const char *name : { "profile", "data", "qc" }) {
        // Only connections that exist are touched, and database(..., false) does not open them
        // again before closing them.
        const QString connection = QLatin1String(name);
        if (QSqlDatabase::contains(connection))
            QSqlDatabase::database(connection, false).close();
    }
    // The old directory comes back before the removal, because Windows removes no directory that
    // is a process's working directory.
    QDir::setCurrent(m_previousDirectory);
    if (m_dir.isValid() && !TestSystem::removeDirectory(m_dir.path()))
        qWarning() << "cannot remove the workspace" << m_dir.path();
}

bool Workspace::isValid() const
{
    // Valid only while the temporary directory exists and is still the current one; a test that
    // changed directory in between makes this false.
    return m_dir.isValid() && QDir::currentPath() == QDir(m_dir.path()).canonicalPath();
}

QString Workspace::path() const
{
    return m_dir.path();
}

QString Workspace::filePath(const QString &fileName) const
{
    return m_dir.filePath(fileName);
}

bool Workspace::createDatabaseFiles() const
{
    return execute(filePath(QStringLiteral("profile.db")),
                   { QStringLiteral("create table profile (name text primary key, value)") })
        && execute(filePath(QStringLiteral("data.db")),
                   { QStringLiteral("create table patient (id integer primary key, sampleNo)") })
        && execute(filePath(QStringLiteral("qc.db")),
                   { QStringLiteral("create table qcFile (id integer primary key)") });
}

QString Workspace::settingInsert(const QString &key, const QString &valueLiteral)
{
    // Single quotes in the key are doubled, so the key O'Neil becomes 'O''Neil'; valueLiteral goes
    // in as it is and must already be valid SQL.
    return QStringLiteral("insert into profile (name, value) values ('%1', %2)")
        .arg(QString(key).replace(QLatin1Char('\''), QLatin1String("''")), valueLiteral);
}

bool Workspace::execute(const QString &fileName, const QStringList &statements)
{
    return withConnection(fileName, [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        // Statements run in order with no transaction around them, so those before a failure stay
        // applied.
        for (const QString &statement : statements) {
            if (!query.exec(statement)) {
                qWarning() << statement << query.lastError().text();
                return false;
            }
        }
        return true;
    });
}

QList<QVariantList> Workspace::rows(const QString &fileName, const QString &queryText)
{
    return withConnection(fileName, [&](QSqlDatabase &db) {
        QList<QVariantList> result;
        QSqlQuery query(db);
        if (!query.exec(queryText)) {
            qWarning() << queryText << query.lastError().text();
            return result;
        }
        while (query.next()) {
            QVariantList row;
            // The column count is read from the query's record, so every row holds as many values
            // as the query has columns.
            for (int i = 0; i < query.record().count(); ++i)
                row << query.value(i);
            result << row;
        }
        return result;
    });
}

QVariant Workspace::storedSetting(const QString &name, const QString &fileName)
{
    return withConnection(fileName, [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        // The name is bound instead of spliced into the text, so it needs none of the quoting
        // settingInsert does.
        query.prepare(QStringLiteral("select value from profile where name = ?"));
        query.addBindValue(name);
        // A failed query and a missing row both give an invalid QVariant.
        return query.exec() && query.next() ? query.value(0) : QVariant();
    });
}

bool Workspace::damageTable(const QString &fileName, const QString &table)
{
    // One row brings both the page size and the table's root page; the table name goes into the
    // text unquoted.
    const QList<QVariantList> layout
        = rows(fileName,
               QStringLiteral("select (select page_size from pragma_page_size()), rootpage "
                              "from sqlite_master where type = 'table' and name = '%1'")
                   .arg(table));
    // An unknown table gives no row, and nothing is written.
    if (layout.size() != 1)
        return false;
    const qint64 pageSize = layout[0][0].toLongLong();
    const qint64 page = layout[0][1].toLongLong();
    // SQLite numbers pages from 1, so with a page size of 4096 and root page 2 the noise covers
    // bytes 4096 to 8191. Seeding with the page number makes the bytes the same on every run.
    QByteArray noise(int(pageSize), Qt::Uninitialized);
    QRandomGenerator(quint32(page))
        .fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / int(sizeof(quint32)));
    QFile file(fileName);
    return file.open(QIODevice::ReadWrite) && file.seek((page - 1) * pageSize)
        && file.write(noise) == noise.size();
}
