// SPDX-License-Identifier: MIT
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

// How long after a lookup met another program's lock the lookups that follow wait only briefly
// instead of the busy timeout again: a burst of lookups, such as the marks of a screen of
// results, costs one busy timeout, not one each. Each lookup that still meets the lock after its
// brief wait prolongs it.
constexpr qint64 busyBurstMs = 10000;

// How long a lookup in such a burst waits for another program's lock: long enough for the
// ordinary writes of another program, such as the application storing a result or a setting,
// which hold the lock for a few milliseconds, and some tens on a slow disk (measured with
// tests/sqlitepeer.cpp's "measure"), so that only a lock that lasts gives the default.
constexpr int burstLockWaitMs = 250;

// How long a lasting failure (a damaged page, a file that is not a database) is taken as the
// key's answer before the table is asked again: another program may have repaired the file.
constexpr qint64 failureRetryMs = 10000;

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
        // Another connection holds a lock, or this thread's connection to a file that opened
        // when it was registered cannot be opened now (no free file descriptor): the next
        // statement may well run.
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
// only briefly.
enum class LockWait { BusyTimeout, Brief };

// Sets the connection's busy timeout to the brief wait while it lives, and back to what it was
// after.
class BriefLockWait
{
public:
    explicit BriefLockWait(const QSqlDatabase &db) : m_db(db)
    {
        QSqlQuery query(m_db);
        if (query.exec(QStringLiteral("pragma busy_timeout")) && query.next())
            m_previous = query.value(0).toInt();
        query.exec(QStringLiteral("pragma busy_timeout = %1").arg(burstLockWaitMs));
    }
    ~BriefLockWait()
    {
        QSqlQuery(m_db).exec(QStringLiteral("pragma busy_timeout = %1").arg(m_previous));
    }
    Q_DISABLE_COPY(BriefLockWait)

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
        if (ThreadConnection::openedWhenRegistered(QLatin1String(profileConnectionName)))
            result.outcome = StatementResult::Busy;
        return result;
    }
    std::optional<BriefLockWait> briefLockWait;
    if (wait == LockWait::Brief)
        briefLockWait.emplace(db);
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

// Whether the table holds text as it is. SQLite keeps text as UTF-8 and reads a lone surrogate
// together with the character after it, or drops that character: "\uD800b" would come back as
// U+10062, and as a key would name the row of "\U00010062".
bool holdableText(const QString &text)
{
    return text.isValidUtf16();
}

// key for a warning: each lone surrogate as "\uD800", which neither UTF-8 nor a terminal shows.
QString shownKey(const QString &key)
{
    QString shown;
    for (int i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        if (c.isHighSurrogate() && i + 1 < key.size() && key.at(i + 1).isLowSurrogate()) {
            shown += c;
            shown += key.at(++i);
        } else if (c.isSurrogate()) {
            shown += QStringLiteral("\\u") + QString::number(c.unicode(), 16).toUpper();
        } else {
            shown += c;
        }
    }
    return shown;
}

// The form in which the table holds value, or an invalid variant when it cannot hold it: the
// driver would store a NaN as NULL, read back as an empty text, a value without a text form (a
// list of other than one entry, a map, a size) as an empty text, and a text with a lone surrogate
// as another text.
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
    case QMetaType::QByteArray:
        return value;
    case QMetaType::QString:
        return holdableText(value.toString()) ? value : QVariant();
    default: {
        // Everything else goes in as its text.
        QVariant text = value;
        if (value.toString().isEmpty() && !text.convert(QMetaType::QString))
            return QVariant();
        return holdableText(value.toString()) ? value : QVariant();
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
    if (nan)
        return name + QStringLiteral(" (NaN)");
    return holdableText(value.toString()) ? name : name + QStringLiteral(" (a lone surrogate)");
}

// Looks key up in the table. After a lookup that met another program's lock, the lookups until
// busyUntil wait for it only briefly; *waitedBusyTimeout tells whether this one waited the busy
// timeout. A file without a settings table, or one that could not be opened, holds no value for
// any key: that is an answer, and the start-up said what there was to say about the file.
StatementResult lookUp(const QString &key, std::atomic<qint64> &busyUntil, bool *waitedBusyTimeout)
{
    *waitedBusyTimeout = false;
    // No row holds such a key, and the statement would find the row of another.
    if (!holdableText(key))
        return StatementResult();
    const bool inBurst = steadyMilliseconds() < busyUntil.load(std::memory_order_relaxed);
    *waitedBusyTimeout = !inBurst;
    const StatementResult read
        = runStatement(QStringLiteral("select value from profile where name = ?"), { key },
                       inBurst ? LockWait::Brief : LockWait::BusyTimeout);
    if (read.outcome == StatementResult::Busy)
        busyUntil.store(steadyMilliseconds() + busyBurstMs, std::memory_order_relaxed);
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

ProfilePrivate::~ProfilePrivate()
{
    for (SettingsCell *cell : failed)
        cell->release();
}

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
        if (outcomeOf(error) == StatementResult::Busy) {
            const qint64 now = steadyMilliseconds();
            busyUntil.store(now + busyBurstMs, std::memory_order_relaxed);
            ExclusiveLocker locker(lock);
            busySaid.clear();
            busySaidOfEveryKey = true;
            busySaidSince = now;
        }
    }
}

void ProfilePrivate::record(const QString &key, const QVariant &value)
{
    table.insert(key).change(value.isValid() ? SettingsCell::Value : SettingsCell::NoValue, value);
}

void ProfilePrivate::forgetFailures()
{
    for (SettingsCell *cell : failed) {
        // A cell that failed may have been answered, written or removed since.
        if (cell->inTable && cell->state == SettingsCell::Failed)
            table.erase(cell);
        cell->release();
    }
    failed.clear();
    failuresSaid.clear();
}

QVariant ProfilePrivate::valueUnderLock(const QString &key, const QVariant &defaultValue,
                                        bool *answered)
{
    bool failedBefore = false;
    {
        SharedLocker locker(lock);
        const SettingsCell *cell = table.find(key);
        if (cell && (cell->state == SettingsCell::Value || cell->state == SettingsCell::NoValue)) {
            if (answered)
                *answered = true;
            return cell->state == SettingsCell::Value ? cell->value : defaultValue;
        }
        failedBefore = cell && cell->state == SettingsCell::Failed;
    }
    return failedBefore ? valueAfterFailure(key, defaultValue, answered)
                        : valueFromTable(key, defaultValue, answered);
}

QVariant ProfilePrivate::valueFromTable(const QString &key, const QVariant &defaultValue,
                                        bool *answered)
{
    // Counted before the table is read: a write counted after this may be newer than the read.
    const quint64 writesBeforeLookup = writes.load(std::memory_order_acquire);
    bool waitedBusyTimeout = false;
    const StatementResult read = lookUp(key, busyUntil, &waitedBusyTimeout);

    QVariant result = read.value;
    bool known = read.outcome == StatementResult::Answered;
    bool warnFailure = false;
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
            if (!failuresSaid.isEmpty())
                failuresSaid.remove(key);
        } else if (read.outcome == StatementResult::Failed) {
            // Answered as failed, without asking the table again, until the table is written or
            // the failures are asked again.
            SettingsCell &failedCell = table.insert(key);
            if (failedCell.state != SettingsCell::Failed) {
                failedCell.change(SettingsCell::Failed, QVariant());
                failedCell.hold();
                if (failed.empty()) {
                    failuresAskedAgainAt.store(steadyMilliseconds() + failureRetryMs,
                                               std::memory_order_relaxed);
                }
                failed.push_back(&failedCell);
            }
        }
        // The caller gets its default for a reason it is told of: once a key until the failures
        // are forgotten, or once a key every busyBurstMs while locks recur.
        if (!known && read.outcome == StatementResult::Failed && !failuresSaid.contains(key)) {
            failuresSaid.insert(key);
            warnFailure = true;
        } else if (!known && read.outcome == StatementResult::Busy) {
            warnFailure = busyToBeSaid(key, waitedBusyTimeout);
        }
    }
    // Outside the lock: a message handler may well read settings.
    if (warnFailure)
        warnSqlError(CORE_SOURCE_LOCATION("profile"), read.error);
    if (answered)
        *answered = known;
    return result.isValid() ? result : defaultValue;
}

bool ProfilePrivate::busyToBeSaid(const QString &key, bool waitedBusyTimeout)
{
    const qint64 now = steadyMilliseconds();
    // A lookup that waited the busy timeout begins a burst, and a burst that goes on is told
    // again, key by key, every busyBurstMs: as long as the lock recurs.
    if (waitedBusyTimeout || now - busySaidSince >= busyBurstMs) {
        busySaid.clear();
        busySaidOfEveryKey = false;
        busySaidSince = now;
    }
    if (busySaidOfEveryKey || busySaid.contains(key))
        return false;
    busySaid.insert(key);
    return true;
}

QVariant ProfilePrivate::valueAfterFailure(const QString &key, const QVariant &defaultValue,
                                           bool *answered)
{
    if (steadyMilliseconds() < failuresAskedAgainAt.load(std::memory_order_relaxed)) {
        if (answered)
            *answered = false;
        return defaultValue;
    }
    {
        ExclusiveLocker locker(lock);
        if (steadyMilliseconds() >= failuresAskedAgainAt.load(std::memory_order_relaxed))
            forgetFailures();
    }
    return valueFromTable(key, defaultValue, answered);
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
    // A lookup of key that failed is no "no value": the fallback key may hold an older setting.
    bool answered = true;
    const QVariant first = d->value(key, QVariant(), &answered);
    if (first.isValid())
        return first;
    return answered ? value(fallbackKey, defaultValue) : defaultValue;
}

void Profile::setValue(const QString &key, const QVariant &value, bool save)
{
    if (key.isEmpty()) {
        qWarning("Profile::setValue: Empty key, nothing stored");
        return;
    }
    if (!save) {
        ExclusiveLocker locker(d->lock);
        d->record(key, value);
        d->writes.fetch_add(1, std::memory_order_release);
        return;
    }

    // A key the table cannot hold has no row to write or delete.
    const bool keyStorable = holdableText(key);
    const QVariant stored = value.isValid() ? storableForm(value) : QVariant();
    const bool storable = !value.isValid() || (keyStorable && stored.isValid());
    StatementResult written;
    {
        QMutexLocker order(&d->writeOrder);
        {
            ExclusiveLocker locker(d->lock);
            d->record(key, value);
            d->writes.fetch_add(1, std::memory_order_release);
            d->forgetFailures();
        }
        if (!value.isValid()) {
            if (keyStorable)
                written
                    = runStatement(QStringLiteral("delete from profile where name = ?"), { key });
        } else if (storable) {
            written = runStatement(
                QStringLiteral("insert or replace into profile (name, value) values(?,?)"),
                { key, stored });
        }
    }
    // Warned outside the lock and the order of writes: a message handler may well use settings.
    if (!keyStorable && value.isValid()) {
        qWarning("Profile::setValue: Cannot store the key \"%s\", which holds a lone surrogate; "
                 "only this process sees its value",
                 qUtf8Printable(shownKey(key)));
    } else if (!storable) {
        qWarning("Profile::setValue: Cannot store a value of type %s for key \"%s\"; only this "
                 "process sees it",
                 qUtf8Printable(typeDescription(value)), qUtf8Printable(key));
    } else if (written.error.isValid()) {
        warnSqlError(CORE_SOURCE_LOCATION("profile"), written.error);
    }
}

void Profile::remove(const QString &key)
{
    if (key.isEmpty()) {
        qWarning("Profile::remove: Empty key, nothing removed");
        return;
    }
    StatementResult deleted;
    {
        QMutexLocker order(&d->writeOrder);
        // The row goes first and the cache entry after it. A lookup that reads the table
        // meanwhile and still finds the row has either recorded it before the entry goes, or is
        // refused since the count of writes has moved: the row does not come back.
        // The table holds no row of a key it cannot hold.
        if (holdableText(key))
            deleted = runStatement(QStringLiteral("delete from profile where name = ?"), { key });
        ExclusiveLocker locker(d->lock);
        if (deleted.outcome == StatementResult::Answered) {
            if (SettingsCell *cell = d->table.find(key))
                d->table.erase(cell);
        } else {
            // The row may still be there. The process goes on without the value all the same, as
            // after a delete that worked, rather than read the row again on the next lookup.
            d->record(key, QVariant());
        }
        d->writes.fetch_add(1, std::memory_order_release);
        d->forgetFailures();
    }
    if (deleted.error.isValid())
        warnSqlError(CORE_SOURCE_LOCATION("profile"), deleted.error);
}

QStringList Profile::keys() const
{
    QStringList known;
    SharedLocker locker(d->lock);
    d->table.forEach([&known](const SettingsCell &cell) {
        if (cell.state == SettingsCell::Value || cell.state == SettingsCell::NoValue)
            known << cell.key;
    });
    return known;
}
