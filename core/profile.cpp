#include "profile.h"

#include "cgglobal.h"
#include "profile_p.h"
#include "sqlwarning_p.h"
#include "threadconnection_p.h"

#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <cmath>

namespace {

const char profileConnectionName[] = "profile";
const char dataConnectionName[] = "data";
const char qcConnectionName[] = "qc";

// SQLite's result codes, as the driver gives them in QSqlError::nativeErrorCode(). A plain error
// from a statement on the settings table means a table or column the file does not have.
const QLatin1String missingTableOrColumn("1");
const QLatin1String notADatabase("26");

void warnUser(const QString &text)
{
    warning(text, QMessageBox::Ok, QMessageBox::NoButton);
}

void warnCannotLoad(const QString &path, const QString &error)
{
    warnUser(Profile::tr("无法加载配置文件 %1\n%2").arg(path, error));
}

void warnWrongFile(const QString &path)
{
    warnUser(Profile::tr("错误的配置文件 %1").arg(path));
}

// Registers and opens the data or quality-control connection, and tells the user when the file
// is not usable.
void openDatabase(const char *connectionName, const QString &fileName)
{
    const QSqlDatabase db
        = ThreadConnection::registerAndOpen(QLatin1String(connectionName), fileName);
    if (!db.isOpen())
        warnUser(Profile::tr("无法打开数据库文件 %1").arg(fileName));
    if (db.tables(QSql::Tables).isEmpty())
        warnUser(Profile::tr("错误的数据库文件 %1").arg(fileName));
}

// What one statement on the settings table came to.
struct StatementResult
{
    bool ran = false;
    // Whether the outcome lasts while the file stays as it is: the statement ran, the file has no
    // such table or column, or it could not be opened at all. A lock, a damaged page or an I/O
    // error may be gone by the next statement.
    bool lasting = false;
    // The first column of the first row; invalid when there is none.
    QVariant value;
    QSqlError error;
};

// Runs one settings statement on the calling thread's connection. The connection is never used
// while it is closed, so that Qt adds no "database not open" warnings of its own.
StatementResult runStatement(const QString &statement, const QVariantList &values)
{
    StatementResult result;
    const QSqlDatabase db
        = ThreadConnection::forCurrentThread(QLatin1String(profileConnectionName));
    if (!db.isOpen()) {
        result.error = db.lastError();
        result.lasting = true;
        return result;
    }
    QSqlQuery query(db);
    result.ran = query.prepare(statement);
    if (result.ran) {
        for (const QVariant &value : values)
            query.addBindValue(value);
        result.ran = query.exec();
    }
    if (result.ran) {
        result.lasting = true;
        if (query.next())
            result.value = query.value(0);
    } else {
        result.error = query.lastError();
        result.lasting = result.error.nativeErrorCode() == missingTableOrColumn;
    }
    return result;
}

// Runs a statement that changes the table; a failure is written as a warning naming location.
StatementResult writeToTable(const char *location, const QString &statement,
                             const QVariantList &values)
{
    const StatementResult result = runStatement(statement, values);
    if (!result.ran)
        warnSqlError(location, result.error);
    return result;
}

// The form in which the table holds value, or an invalid variant when it cannot hold it: the
// driver would store a NaN as NULL, read back as an empty text, and a value without a text form
// (a list of other than one entry, a map, a size) as an empty text.
QVariant storableForm(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::QColor:
        // The driver would store a colour with an alpha channel as #aarrggbb.
        return value.value<QColor>().name(QColor::HexRgb);
    case QMetaType::Double:
        return std::isnan(value.toDouble()) ? QVariant() : value;
    case QMetaType::Float:
        return std::isnan(value.toFloat()) ? QVariant() : value;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return value;
    default: {
        // Everything else goes in as its text.
        QVariant text = value;
        return !value.toString().isEmpty() || text.convert(QMetaType::QString) ? value : QVariant();
    }
    }
}

// Generations are numbered across all Profiles of the process, so that no two states of any two
// caches share a number; 0 is no generation.
quint64 nextGeneration()
{
    static std::atomic<quint64> last{ 0 };
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

QString typeDescription(const QVariant &value)
{
    const QString name = QString::fromLatin1(value.typeName());
    const bool nan = (value.userType() == QMetaType::Double || value.userType() == QMetaType::Float)
        && std::isnan(value.toDouble());
    return nan ? name + QStringLiteral(" (NaN)") : name;
}

} // namespace

ProfilePrivate::ProfilePrivate(const QString &path) : path(path), generation(nextGeneration()) { }

void ProfilePrivate::load(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (query.exec(QStringLiteral("select name, value from profile"))) {
        QHash<QString, QVariant> rows;
        while (query.next())
            rows.insert(query.value(0).toString(), query.value(1));
        {
            ExclusiveLocker locker(lock);
            cache.swap(rows);
            cacheChanged();
        }
        // A damaged page further on ends the rows early, with an error.
        if (!query.lastError().isValid())
            return;
    }
    const QSqlError error = query.lastError();
    if (error.nativeErrorCode() == missingTableOrColumn) {
        // Without a settings table the settings are the callers' defaults; a file without any
        // table is not the settings file at all.
        if (db.tables(QSql::Tables).isEmpty())
            warnWrongFile(path);
    } else if (error.nativeErrorCode() == notADatabase) {
        warnWrongFile(path);
    } else {
        // A lock held past the busy timeout, a damaged page, an I/O error: the file may well be
        // the right one, and every setting now takes its default.
        warnCannotLoad(path, error.text());
    }
}

void ProfilePrivate::cacheChanged()
{
    published.reset();
    generation.store(nextGeneration(), std::memory_order_release);
}

void ProfilePrivate::takeSnapshot(SnapshotReader &reader)
{
    QExplicitlySharedDataPointer<const SettingsSnapshot> current;
    {
        ExclusiveLocker locker(lock);
        if (!published)
            published
                = new SettingsSnapshot(cache, generation.load(std::memory_order_relaxed), writes);
        current = published;
    }
    // The reader's copies, and its snapshot before if it was the last to hold it, are freed
    // outside the lock.
    reader.setSnapshot(current);
}

QVariant ProfilePrivate::valueUnderLock(const QString &key, const QVariant &defaultValue,
                                        bool *answered)
{
    quint64 writesBeforeLookup;
    {
        SharedLocker locker(lock);
        const auto entry = cache.constFind(key);
        if (entry != cache.constEnd()) {
            if (answered)
                *answered = true;
            return entry->isValid() ? *entry : defaultValue;
        }
        writesBeforeLookup = writes;
    }
    return valueFromTable(key, defaultValue, writesBeforeLookup, answered);
}

QVariant ProfilePrivate::valueFromTable(const QString &key, const QVariant &defaultValue,
                                        quint64 writesBeforeLookup, bool *answered)
{
    const StatementResult read
        = runStatement(QStringLiteral("select value from profile where name = ?"), { key });
    // A file without a settings table, or one that could not be opened, holds no value for any
    // key: that is an answer, and the start-up said what there was to say about the file.
    if (!read.lasting)
        warnSqlError(CORE_SOURCE_LOCATION("profile"), read.error);

    QVariant result = read.value;
    bool known = read.lasting;
    {
        ExclusiveLocker locker(lock);
        // The table was read without the lock. A setValue() or remove() that ran meanwhile is
        // newer than what was read, and recording the read over it would undo it for good.
        const auto entry = cache.constFind(key);
        if (entry != cache.constEnd()) {
            result = *entry;
            known = true;
        } else if (known && writes == writesBeforeLookup) {
            cache.insert(key, result);
            cacheChanged();
        }
    }
    if (answered)
        *answered = known;
    return result.isValid() ? result : defaultValue;
}

Profile::Profile(QObject *parent) : QObject(parent)
{
    init(QStringLiteral("profile.db"));
}

Profile::Profile(const QString &path, QObject *parent) : QObject(parent)
{
    init(path);
}

Profile::Profile(DeferredInit) : QObject(nullptr) { }

Profile::~Profile() = default;

Profile &Profile::instance()
{
    // The instance is published before init() runs: init() may show message boxes, and a
    // handler run by their event loop that asks for the instance must find it, not recurse.
    static std::unique_ptr<Profile> theInstance;
    if (!theInstance) {
        theInstance.reset(new Profile(DeferredInit()));
        theInstance->init(QStringLiteral("profile.db"));
    }
    return *theInstance;
}

void Profile::init(const QString &path)
{
    d.reset(new ProfilePrivate(path));

    const QSqlDatabase db
        = ThreadConnection::registerAndOpen(QLatin1String(profileConnectionName), path);
    if (db.isOpen()) {
        d->load(db);
    } else {
        // A connection that did not open lists no tables either.
        warnCannotLoad(path, db.lastError().driverText());
        warnWrongFile(path);
    }

    openDatabase(dataConnectionName, QStringLiteral("data.db"));
    openDatabase(qcConnectionName, QStringLiteral("qc.db"));
}

QSqlDatabase Profile::database() const
{
    return ThreadConnection::forCurrentThread(QLatin1String(profileConnectionName));
}

QSqlDatabase Profile::dataDatabase() const
{
    return ThreadConnection::forCurrentThread(QLatin1String(dataConnectionName));
}

QSqlDatabase Profile::qcDatabase() const
{
    return ThreadConnection::forCurrentThread(QLatin1String(qcConnectionName));
}

QVariant Profile::value(const QString &key, const QVariant &defaultValue)
{
    return d->value(key, defaultValue, nullptr);
}

QVariant Profile::value2(const QString &key, const QString &fallbackKey,
                         const QVariant &defaultValue)
{
    const QVariant first = value(key);
    return first.isValid() ? first : value(fallbackKey, defaultValue);
}

void Profile::setValue(const QString &key, const QVariant &value, bool save)
{
    if (key.isEmpty()) {
        qWarning("Profile::setValue: Empty key, nothing stored");
        return;
    }
    {
        ExclusiveLocker locker(d->lock);
        d->cache.insert(key, value);
        ++d->writes;
        d->cacheChanged();
    }
    if (!save)
        return;

    if (!value.isValid()) {
        writeToTable(CORE_SOURCE_LOCATION("profile"),
                     QStringLiteral("delete from profile where name = ?"), { key });
        return;
    }
    const QVariant stored = storableForm(value);
    if (!stored.isValid()) {
        qWarning("Profile::setValue: Cannot store a value of type %s for key \"%s\"; only this "
                 "process sees it",
                 qUtf8Printable(typeDescription(value)), qUtf8Printable(key));
        return;
    }
    writeToTable(CORE_SOURCE_LOCATION("profile"),
                 QStringLiteral("insert or replace into profile (name, value) values(?,?)"),
                 { key, stored });
}

void Profile::remove(const QString &key)
{
    if (key.isEmpty()) {
        qWarning("Profile::remove: Empty key, nothing removed");
        return;
    }
    // The row goes first and the cache entry after it. A lookup that reads the table meanwhile
    // and still finds the row has either recorded it before the entry goes, or is refused since
    // the count of writes has moved: the row does not come back.
    const StatementResult deleted
        = writeToTable(CORE_SOURCE_LOCATION("profile"),
                       QStringLiteral("delete from profile where name = ?"), { key });
    ExclusiveLocker locker(d->lock);
    if (deleted.lasting) {
        d->cache.remove(key);
    } else {
        // The row may still be there. The process goes on without the value all the same, as
        // after a delete that worked, rather than read the row again on the next lookup.
        d->cache.insert(key, QVariant());
    }
    ++d->writes;
    d->cacheChanged();
}

QStringList Profile::keys() const
{
    SharedLocker locker(d->lock);
    return d->cache.keys();
}
