#ifndef PROFILE_P_H
#define PROFILE_P_H

#include "readwritelocker_p.h"

#include <QHash>
#include <QReadWriteLock>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

class ProfilePrivate
{
public:
    explicit ProfilePrivate(const QString &path) : path(path) { }

    // Reads the whole settings table into the cache and tells the user when it cannot.
    void load(const QSqlDatabase &db);

    // The value of key, or defaultValue when it has none. *answered, when given, is false when
    // the table could not be asked (locked, damaged, unreadable): that answer is not remembered,
    // so the next lookup asks the table again.
    QVariant value(const QString &key, const QVariant &defaultValue, bool *answered)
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

    const QString path;
    // An entry with an invalid variant records a key known to have no value, so that it is
    // not looked up in the table again.
    QHash<QString, QVariant> cache;
    // Counts setValue() and remove() calls, so that a lookup that read the table meanwhile can
    // tell that its result may be stale.
    quint64 writes = 0;
    QReadWriteLock lock;

private:
    // The miss path of value(), kept out of line so that a hit stays small.
    QVariant valueFromTable(const QString &key, const QVariant &defaultValue,
                            quint64 writesBeforeLookup, bool *answered);
};

#endif // PROFILE_P_H
