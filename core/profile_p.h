#ifndef PROFILE_P_H
#define PROFILE_P_H

#include "profile.h"
#include "readwritelocker_p.h"
#include "settingssnapshot_p.h"

#include <QExplicitlySharedDataPointer>
#include <QHash>
#include <QReadWriteLock>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <atomic>
#include <optional>

// The slots of the named settings. Each holds its setting in the setting's own type from the
// first call of its getter or setter on, so that the getter then returns a copy and converts
// nothing.
struct NamedSettingSlots
{
#define CORE_PROFILE_DECLARE_SLOT(key, Type) std::optional<Type> key;
    CORE_PROFILE_NAMED_SETTINGS(CORE_PROFILE_DECLARE_SLOT)
#undef CORE_PROFILE_DECLARE_SLOT
};

// The settings cache is written under the lock and read through snapshots. Every change of the
// cache moves the generation; a thread reads from the snapshot it last took for as long as the
// generation stays where it was, and so writes no memory that another thread reads. Only the
// first read after a change takes the lock, to take the snapshot of the new generation.
class ProfilePrivate
{
public:
    explicit ProfilePrivate(const QString &path);

    // Reads the whole settings table into the cache and tells the user when it cannot.
    void load(const QSqlDatabase &db);

    // The value of key, or defaultValue when it has none. *answered, when given, is false when
    // the table could not be asked (locked, damaged, unreadable): that answer is not remembered,
    // so the next lookup asks the table again. Always inline: Profile::value() is this, and a
    // call more would be a good part of the cost of a hit.
    Q_ALWAYS_INLINE QVariant value(const QString &key, const QVariant &defaultValue, bool *answered)
    {
        SnapshotReader *reader = SnapshotReader::forCurrentThread();
        if (Q_UNLIKELY(!reader))
            return valueUnderLock(key, defaultValue, answered);
        if (Q_UNLIKELY(reader->generation() != generation.load(std::memory_order_acquire)))
            takeSnapshot(*reader);
        const SettingsSnapshot &snapshot = reader->snapshot();
        const int index = snapshot.indexOf(key);
        if (Q_UNLIKELY(index < 0))
            return valueFromTable(key, defaultValue, snapshot.writes, answered);
        if (answered)
            *answered = true;
        return reader->value(index, defaultValue);
    }

    // Called with the lock held exclusively after every change of the cache.
    void cacheChanged();

    const QString path;
    // An entry with an invalid variant records a key known to have no value, so that it is
    // not looked up in the table again.
    QHash<QString, QVariant> cache;
    // Counts setValue() and remove() calls, so that a lookup that read the table meanwhile can
    // tell that its result may be stale.
    quint64 writes = 0;
    QReadWriteLock lock;

    NamedSettingSlots named;

private:
    // Gives reader the snapshot of the current generation, made now if no reader has asked for
    // it yet.
    void takeSnapshot(SnapshotReader &reader);
    // value() on a thread whose reader is gone: under the lock, as without snapshots.
    QVariant valueUnderLock(const QString &key, const QVariant &defaultValue, bool *answered);
    // The miss path of value(), kept out of line so that a hit stays small.
    QVariant valueFromTable(const QString &key, const QVariant &defaultValue,
                            quint64 writesBeforeLookup, bool *answered);

    // Names the state of the cache, unique in the process, so that a thread's snapshot of
    // another Profile never passes for this one's.
    std::atomic<quint64> generation;
    // The snapshot of the current generation once a reader has asked for it; guarded by lock.
    QExplicitlySharedDataPointer<const SettingsSnapshot> published;
};

#endif // PROFILE_P_H
