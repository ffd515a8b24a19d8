#include "profile.h"

#include "cgglobal.h"
#include "profile_p.h"
#include "sqlwarning_p.h"
#include "threadconnection_p.h"

#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace {

const char profileConnectionName[] = "profile";
const char dataConnectionName[] = "data";
const char qcConnectionName[] = "qc";

// SQLite's result codes, as the driver gives them in QSqlError::nativeErrorCode(). A plain error
// from a statement on the settings table means a table or column the file does not have.
constexpr int sqliteError = 1;
constexpr int sqliteBusy = 5;
constexpr int sqliteLocked = 6;
constexpr int sqliteNotADatabase = 26;

// How long after a lookup met another program's lock the lookups that follow give up at once
// instead of waiting the busy timeout again: a burst of lookups, such as the marks of a screen of
// results, costs one busy timeout, not one each. Each lookup that meets the lock again prolongs it.
constexpr qint64 busyBurstMs = 10000;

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
    enum Outcome {
        // The statement ran; or the file has no such table or column, or could not be opened at
        // all, and so holds no settings: an answer that lasts while the file stays as it is.
        Answered,
        // Another connection holds a lock: the next statement may well run.
        Busy,
        // A damaged page, a file that is not a database, an I/O error: the next statement will
        // most likely fail the same way.
        Failed,
    };
    Outcome outcome = Answered;
    // The first column of the first row; invalid when there is none.
    QVariant value;
    QSqlError error;
};

StatementResult::Outcome outcomeOf(const QSqlError &error)
{
    // The primary result code, also when the driver gives an extended one.
    switch (error.nativeErrorCode().toInt() & 0xff) {
    case sqliteError:
        return StatementResult::Answered;
    case sqliteBusy:
    case sqliteLocked:
        return StatementResult::Busy;
    default:
        return StatementResult::Failed;
    }
}

// Whether a statement waits for another connection's lock for the connection's busy timeout, or
// gives up at once.
enum class LockWait { BusyTimeout, None };

// Sets the connection's busy timeout to 0 while it lives, and back to what it was after.
class NoLockWait
{
public:
    explicit NoLockWait(const QSqlDatabase &db) : m_db(db)
    {
        QSqlQuery query(m_db);
        if (query.exec(QStringLiteral("pragma busy_timeout")) && query.next())
            m_previous = query.value(0).toInt();
        query.exec(QStringLiteral("pragma busy_timeout = 0"));
    }
    ~NoLockWait()
    {
        QSqlQuery(m_db).exec(QStringLiteral("pragma busy_timeout = %1").arg(m_previous));
    }
    Q_DISABLE_COPY(NoLockWait)

private:
    QSqlDatabase m_db;
    int m_previous = 5000;
};

// Runs one settings statement on the calling thread's connection. The connection is never used
// while it is closed, so that Qt adds no "database not open" warnings of its own.
StatementResult runStatement(const QString &statement, const QVariantList &values,
                             LockWait wait = LockWait::BusyTimeout)
{
    StatementResult result;
    const QSqlDatabase db
        = ThreadConnection::forCurrentThread(QLatin1String(profileConnectionName));
    if (!db.isOpen()) {
        result.error = db.lastError();
        return result;
    }
    std::optional<NoLockWait> noLockWait;
    if (wait == LockWait::None)
        noLockWait.emplace(db);
    QSqlQuery query(db);
    bool ran = query.prepare(statement);
    if (ran) {
        for (const QVariant &value : values)
            query.addBindValue(value);
        ran = query.exec();
    }
    if (ran) {
        if (query.next())
            result.value = query.value(0);
    } else {
        result.error = query.lastError();
        result.outcome = outcomeOf(result.error);
    }
    return result;
}

// Runs a statement that changes the table; a failure is written as a warning naming location.
StatementResult writeToTable(const char *location, const QString &statement,
                             const QVariantList &values)
{
    const StatementResult result = runStatement(statement, values);
    if (result.error.isValid())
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

qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString typeDescription(const QVariant &value)
{
    const QString name = QString::fromLatin1(value.typeName());
    const bool nan = (value.userType() == QMetaType::Double || value.userType() == QMetaType::Float)
        && std::isnan(value.toDouble());
    return nan ? name + QStringLiteral(" (NaN)") : name;
}

// Looks key up in the table. After a lookup that met another program's lock, the lookups until
// busyUntil do not wait for it.
StatementResult lookUp(const QString &key, std::atomic<qint64> &busyUntil)
{
    const bool inBurst = steadyMilliseconds() < busyUntil.load(std::memory_order_relaxed);
    const StatementResult read
        = runStatement(QStringLiteral("select value from profile where name = ?"), { key },
                       inBurst ? LockWait::None : LockWait::BusyTimeout);
    if (read.outcome == StatementResult::Busy)
        busyUntil.store(steadyMilliseconds() + busyBurstMs, std::memory_order_relaxed);
    // A file without a settings table, or one that could not be opened, holds no value for any
    // key: that is an answer, and the start-up said what there was to say about the file. A lock
    // is told once a burst, a lasting failure once a key, since it is recorded.
    const bool saidAlready = read.outcome == StatementResult::Answered
        || (read.outcome == StatementResult::Busy && inBurst);
    if (!saidAlready)
        warnSqlError(CORE_SOURCE_LOCATION("profile"), read.error);
    return read;
}

// The single instance. A holder at namespace scope is made, and its destruction registered, when
// the library is loaded, before any static object of the application: it is destroyed after all
// of them, when the library is unloaded. A static inside instance() would be destroyed before
// every static object made before the first call, which may still use the settings.
struct InstanceHolder
{
    ~InstanceHolder() { delete profile; }
    Profile *profile = nullptr;
} theInstance;

} // namespace

ProfilePrivate::ProfilePrivate(const QString &path) : path(path) { }

void ProfilePrivate::load(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (query.exec(QStringLiteral("select name, value from profile"))) {
        std::vector<std::pair<QString, QVariant>> rows;
        while (query.next())
            rows.emplace_back(query.value(0).toString(), query.value(1));
        {
            ExclusiveLocker locker(lock);
            table.reserve(rows.size());
            for (const auto &row : rows)
                record(row.first, row.second);
        }
        // A damaged page further on ends the rows early, with an error.
        if (!query.lastError().isValid())
            return;
    }
    const QSqlError error = query.lastError();
    const int code = error.nativeErrorCode().toInt();
    if (code == sqliteError) {
        // Without a settings table the settings are the callers' defaults; a file without any
        // table is not the settings file at all.
        if (db.tables(QSql::Tables).isEmpty())
            warnWrongFile(path);
    } else if (code == sqliteNotADatabase) {
        warnWrongFile(path);
    } else {
        // A lock held past the busy timeout, a damaged page, an I/O error: the file may well be
        // the right one, and every setting now takes its default.
        warnCannotLoad(path, error.text());
        // The lookups that follow at once are a burst that has waited for the lock already, and
        // whose user has been told.
        if (outcomeOf(error) == StatementResult::Busy)
            busyUntil.store(steadyMilliseconds() + busyBurstMs, std::memory_order_relaxed);
    }
}

void ProfilePrivate::record(const QString &key, const QVariant &value)
{
    table.insert(key).change(value.isValid() ? SettingsCell::Value : SettingsCell::NoValue, value);
}

void ProfilePrivate::forgetFailures()
{
    for (SettingsCell *cell : failed) {
        // A cell that failed may have been answered or written since.
        if (cell->state == SettingsCell::Failed)
            cell->change(SettingsCell::Unknown, QVariant());
    }
    failed.clear();
}

QVariant ProfilePrivate::valueUnderLock(const QString &key, const QVariant &defaultValue,
                                        bool *answered)
{
    {
        SharedLocker locker(lock);
        const SettingsCell *cell = table.find(key);
        if (cell && cell->state != SettingsCell::Unknown) {
            if (answered)
                *answered = cell->state != SettingsCell::Failed;
            return cell->state == SettingsCell::Value ? cell->value : defaultValue;
        }
    }
    return valueFromTable(key, defaultValue, answered);
}

QVariant ProfilePrivate::valueFromTable(const QString &key, const QVariant &defaultValue,
                                        bool *answered)
{
    // Counted before the table is read: a write counted after this may be newer than the read.
    const quint64 writesBeforeLookup = writes.load(std::memory_order_acquire);
    const StatementResult read = lookUp(key, busyUntil);

    QVariant result = read.value;
    bool known = read.outcome == StatementResult::Answered;
    {
        ExclusiveLocker locker(lock);
        SettingsCell *cell = table.find(key);
        if (cell && (cell->state == SettingsCell::Value || cell->state == SettingsCell::NoValue)) {
            // A write or another lookup was first.
            result = cell->value;
            known = true;
        } else if (writes.load(std::memory_order_relaxed) != writesBeforeLookup) {
            // The table was read without the lock. A setValue() or remove() that ran meanwhile is
            // newer than what was read, and recording the read over it would undo it for good.
        } else if (known) {
            record(key, result);
        } else if (read.outcome == StatementResult::Failed) {
            // Answered as failed until the table is written, without asking it again.
            SettingsCell &failedCell = table.insert(key);
            if (failedCell.state != SettingsCell::Failed) {
                failedCell.change(SettingsCell::Failed, QVariant());
                failed.push_back(&failedCell);
            }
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
    if (!theInstance.profile) {
        theInstance.profile = new Profile(DeferredInit());
        theInstance.profile->init(QStringLiteral("profile.db"));
    }
    return *theInstance.profile;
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
        d->record(key, value);
        d->writes.fetch_add(1, std::memory_order_release);
        if (save)
            d->forgetFailures();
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
    if (deleted.outcome == StatementResult::Answered) {
        if (SettingsCell *cell = d->table.find(key))
            cell->change(SettingsCell::Unknown, QVariant());
    } else {
        // The row may still be there. The process goes on without the value all the same, as
        // after a delete that worked, rather than read the row again on the next lookup.
        d->record(key, QVariant());
    }
    d->writes.fetch_add(1, std::memory_order_release);
    d->forgetFailures();
}

QStringList Profile::keys() const
{
    QStringList known;
    SharedLocker locker(d->lock);
    for (const SettingsCell &cell : d->table.cells()) {
        if (cell.state == SettingsCell::Value || cell.state == SettingsCell::NoValue)
            known << cell.key;
    }
    return known;
}
