#ifndef SETTINGSSNAPSHOT_P_H
#define SETTINGSSNAPSHOT_P_H

#include <QExplicitlySharedDataPointer>
#include <QHash>
#include <QSharedData>
#include <QString>
#include <QVariant>

#include <cstring>
#include <vector>

// The settings cache as it stood at one generation, for readers on any thread to search without
// a lock: nothing in it changes after it is made, and it lives while a thread still holds it.
//
// A table of its own rather than a QHash copy: a lookup here is one hash of the key and, as a
// rule, one comparison, with no division and no walk along a chain of nodes.
class SettingsSnapshot : public QSharedData
{
public:
    // writes is the count of setValue() and remove() calls that the cache had seen.
    SettingsSnapshot(const QHash<QString, QVariant> &cache, quint64 generation, quint64 writes);
    Q_DISABLE_COPY(SettingsSnapshot)

    // The place of key's entry, or -1 when the cache had none.
    int indexOf(const QString &key) const
    {
        const uint hash = hashOf(key);
        for (uint bucket = hash & m_mask;; bucket = (bucket + 1) & m_mask) {
            const int index = m_buckets[bucket];
            if (index < 0)
                return -1;
            const Entry &entry = m_entries[size_t(index)];
            if (entry.hash == hash && sameText(entry.key, key))
                return index;
        }
    }
    // The entry's value; invalid for a key known to have none.
    const QVariant &valueAt(int index) const { return m_entries[size_t(index)].value; }
    int size() const { return int(m_entries.size()); }

    const quint64 generation;
    const quint64 writes;

private:
    static uint hashOf(const QString &key);
    // Compared here rather than by memcmp(): keys are short, and a call would cost more than
    // the comparison.
    static bool sameText(const QString &a, const QString &b)
    {
        if (a.size() != b.size())
            return false;
        const char *x = reinterpret_cast<const char *>(a.constData());
        const char *y = reinterpret_cast<const char *>(b.constData());
        const size_t bytes = size_t(a.size()) * sizeof(QChar);
        size_t i = 0;
        for (; i + sizeof(quint64) <= bytes; i += sizeof(quint64)) {
            quint64 u, v;
            std::memcpy(&u, x + i, sizeof u);
            std::memcpy(&v, y + i, sizeof v);
            if (u != v)
                return false;
        }
        for (; i < bytes; i += sizeof(QChar)) {
            if (a.constData()[i / sizeof(QChar)] != b.constData()[i / sizeof(QChar)])
                return false;
        }
        return true;
    }

    struct Entry
    {
        QString key;
        QVariant value;
        uint hash;
    };
    std::vector<Entry> m_entries;
    // Open addressing with linear probing over at least twice as many buckets as entries, so
    // that every search ends at a free bucket; each bucket holds an index into m_entries or -1.
    std::vector<int> m_buckets;
    uint m_mask;
};

// What one thread reads the settings from: the snapshot it last saw, and copies of its own of
// the values it has read there. A value returned from the snapshot itself would share its
// reference count with every other thread reading that key, and counting up and down on one
// cache line from two cores costs more than the whole lookup.
class SnapshotReader
{
public:
    // The calling thread's reader, or nullptr once the thread has started to end and its reader
    // is gone (a thread-local object's destructor that reads settings).
    static SnapshotReader *forCurrentThread() { return Q_LIKELY(current) ? current : make(); }

    quint64 generation() const { return m_generation; }
    const SettingsSnapshot &snapshot() const { return *m_snapshot; }
    // Reads from snapshot from now on, and drops the copies made from the one before.
    void setSnapshot(const QExplicitlySharedDataPointer<const SettingsSnapshot> &snapshot);

    // The value of the snapshot's entry index, as this thread's own copy; defaultValue for an
    // entry without a value.
    QVariant value(int index, const QVariant &defaultValue)
    {
        const OwnValue &own = m_values[size_t(index)];
        switch (own.kind) {
        case OwnValue::Text:
            return QVariant(own.text);
        case OwnValue::Other:
            return own.other;
        case OwnValue::None:
            return defaultValue;
        case OwnValue::Unread:
            break;
        }
        return copyValue(index, defaultValue);
    }

private:
    SnapshotReader() = default;
    ~SnapshotReader() = default;
    Q_DISABLE_COPY(SnapshotReader)
    friend struct SnapshotReaderOwner;

    static SnapshotReader *make();
    QVariant copyValue(int index, const QVariant &defaultValue);

    // A value as this thread holds it. A text is kept as the text itself: a variant made from it
    // costs one copy of the text, where a copy of a variant first looks up how to copy its type.
    struct OwnValue
    {
        enum Kind : quint8 { Unread, Text, Other, None };
        QString text;
        QVariant other;
        Kind kind = Unread;
    };

    // Constant-initialised in every file that sees it, so reaching it needs no initialisation
    // check; the reader itself is made on the thread's first read and destroyed with the thread.
    inline static thread_local SnapshotReader *current = nullptr;

    quint64 m_generation = 0;
    QExplicitlySharedDataPointer<const SettingsSnapshot> m_snapshot;
    std::vector<OwnValue> m_values;
};

#endif // SETTINGSSNAPSHOT_P_H
