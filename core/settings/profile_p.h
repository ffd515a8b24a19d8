// SPDX-License-Identifier: MIT
#ifndef PROFILE_P_H
#define PROFILE_P_H

#include "profile.h"
#include "readwritelocker_p.h"
#include "settingsreader_p.h"
#include "settingstable_p.h"

#include <QMutex>
#include <QReadWriteLock>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <atomic>
#include <optional>
#include <vector>

// The slots of the named settings. Each holds its setting in the setting's own type from the
// first call of its getter or setter on, so that the getter then returns a copy and converts
// nothing.
struct NamedSettingSlots
{
#define CORE_PROFILE_DECLARE_SLOT(key, Type) std::optional<Type> key;
    CORE_PROFILE_NAMED_SETTINGS(CORE_PROFILE_DECLARE_SLOT)
#undef CORE_PROFILE_DECLARE_SLOT
};

// The settings cache is a table of cells, one per key, that writers change under a lock. Each
// thread reads from copies of its own of the cells it has read and takes the lock only to copy a
// cell that changed since, or one it has not read before; a change costs the cell it changes.
class ProfilePrivate
{
public:
    explicit ProfilePrivate(const QString &path);
    ~ProfilePrivate();

    // Reads the whole settings table into the cache and tells the user when it cannot.
    void load(const QSqlDatabase &db);

    // The value of key, or defaultValue when it has none. *answered, when given, is false when
    // the table could not be asked (locked, damaged, unreadable): such an answer does not stand
    // for the key's value. Always inline: Profile::value() is this, and a call more would be a
    // good part of the cost of a hit.
    Q_ALWAYS_INLINE QVariant value(const QString &key, const QVariant &defaultValue, bool *answered)
    {
        SettingsReader *reader = SettingsReader::forCurrentThread();
        if (Q_UNLIKELY(!reader))
            return valueUnderLock(key, defaultValue, answered);
        const SettingsReader::Copy *const copy = reader->copyOf(table, key, lock);
        if (Q_UNLIKELY(!copy))
            return valueFromTable(key, defaultValue, answered);
        if (answered)
            *answered = copy->kind != SettingsReader::Copy::Failed;
        switch (copy->kind) {
        case SettingsReader::Copy::Text:
            return QVariant(copy->text);
        case SettingsReader::Copy::Other:
            return copy->other;
        case SettingsReader::Copy::NoValue:
            return defaultValue;
        case SettingsReader::Copy::Failed:
            return valueAfterFailure(key, defaultValue, answered);
        case SettingsReader::Copy::Unknown:
            break;
        }
        return valueFromTable(key, defaultValue, answered);
    }

    // Makes value the key's entry, or, for an invalid value, records the key as having none;
    // the caller holds the lock exclusively.
    void record(const QString &key, const QVariant &value);
    // Forgets the failures recorded, so that their keys are asked again, and warned again when
    // they fail again. The caller holds the lock exclusively.
    void forgetFailures();

    const QString path;
    SettingsTable table;
    // Counts setValue() and remove() calls, so that a lookup that read the table meanwhile can
    // tell that its result may be stale. Changed under the lock, read before a lookup without it.
    std::atomic<quint64> writes{ 0 };
    QReadWriteLock lock;
    // Held by a write to the table from its statement until the cache holds what it wrote, so
    // that the cache follows the order in which the table's writes were committed. Never held
    // with lock shared, and lock is never waited for while holding it but for a change.
    QMutex writeOrder;

    NamedSettingSlots named;

private:
    // value() on a thread whose reader is gone: under the lock, with no copies.
    QVariant valueUnderLock(const QString &key, const QVariant &defaultValue, bool *answered);
    // The miss path of value(), kept out of line so that a hit stays small.
    QVariant valueFromTable(const QString &key, const QVariant &defaultValue, bool *answered);
    // Whether a lookup of key that met another program's lock is to be warned: at most once a
    // key every busyBurstMs, and always after the busy timeout; the caller holds the lock
    // exclusively.
    bool busyToBeSaid(const QString &key, bool waitedBusyTimeout);
    // A key recorded as failed: defaultValue until the failures are asked again.
    QVariant valueAfterFailure(const QString &key, const QVariant &defaultValue, bool *answered);

    // The cells in the state Failed, each held; guarded by lock.
    std::vector<SettingsCell *> failed;
    // The keys whose lasting failure has been warned since the failures were last forgotten;
    // guarded by lock.
    QSet<QString> failuresSaid;
    // The keys whose lookup met a lock, and was warned, since busySaidSince (on the steady clock
    // in milliseconds); of every key when the start-up read met the lock and told the user so.
    // Guarded by lock.
    QSet<QString> busySaid;
    bool busySaidOfEveryKey = false;
    qint64 busySaidSince = 0;
    // When, on the steady clock in milliseconds, the failures recorded are asked again.
    std::atomic<qint64> failuresAskedAgainAt{ 0 };
    // Until when lookups take the table as busy and wait for its lock only briefly: a lookup that
    // met another program's lock waited the busy timeout once, and a burst of lookups after it
    // should not wait that long again each.
    std::atomic<qint64> busyUntil{ 0 };
};

#endif // PROFILE_P_H
