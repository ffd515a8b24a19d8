#ifndef SETTINGSSNAPSHOT_P_H
#define SETTINGSSNAPSHOT_P_H

#include <QExplicitlySharedDataPointer>
#include <QHash>
#include <QSharedData>
#include <QString>
#include <QVariant>
#include <QtEndian>

#include <vector>

// A thread-local variable of the library reached at a fixed offset from the thread pointer, where
// the default for a shared library is a call to __tls_get_addr() on every access. The library is
// linked by the application; opened later by dlopen(), it still fits into the room the C library
// keeps for such variables.
#ifdef __ELF__
#define CORE_INITIAL_EXEC_TLS __attribute__((tls_model("initial-exec")))
#else
#define CORE_INITIAL_EXEC_TLS
#endif

// The settings cache as it stood at one generation, for readers on any thread to search without
// a lock: nothing in it changes after it is made, and it lives while a thread still holds it.
//
// A table of its own rather than a QHash copy: a lookup here is one hash of the key and, as a
// rule, one bucket that holds all that the comparison needs, with no division and no walk along
// a chain of nodes.
class SettingsSnapshot : public QSharedData
{
public:
    // writes is the count of setValue() and remove() calls that the cache had seen.
    SettingsSnapshot(const QHash<QString, QVariant> &cache, quint64 generation, quint64 writes);
    Q_DISABLE_COPY(SettingsSnapshot)

    // The place of key's entry, or -1 when the cache had none.
    int indexOf(const QString &key) const
    {
        const uint hash = hashOf(key.constData(), key.size());
        for (uint b = hash & m_mask;; b = (b + 1) & m_mask) {
            const Bucket &bucket = m_buckets[b];
            if (!bucket.key)
                return -1;
            if (bucket.hash == hash && bucket.size == key.size()
                && sameText(bucket.key, key.constData(), key.size()))
                return bucket.index;
        }
    }
    // The entry's value; invalid for a key known to have none.
    const QVariant &valueAt(int index) const { return m_entries[size_t(index)].value; }
    int size() const { return int(m_entries.size()); }

    const quint64 generation;
    const quint64 writes;

private:
    // A hash of the key's text, eight bytes at a time in two lanes whose multiplications overlap.
    // Inline, where qHash() would be a call: a lookup is not much more than this.
    static uint hashOf(const QChar *text, int size)
    {
        const uchar *p = reinterpret_cast<const uchar *>(text);
        const uchar *const end = p + size_t(size) * sizeof(QChar);
        quint64 a = quint64(size);
        quint64 b = 0x9e3779b97f4a7c15;
        for (; end - p >= 16; p += 16) {
            a = mix(a, qFromLittleEndian<quint64>(p), 0x87c37b91114253d5, 31);
            b = mix(b, qFromLittleEndian<quint64>(p + 8), 0x4cf5ad432745937f, 33);
        }
        if (end - p >= 8) {
            a = mix(a, qFromLittleEndian<quint64>(p), 0x87c37b91114253d5, 31);
            p += 8;
        }
        if (p != end) {
            // The last eight bytes, overlapping those hashed already, or a short key's few.
            quint64 tail = 0;
            if (size_t(size) * sizeof(QChar) >= 8) {
                tail = qFromLittleEndian<quint64>(end - 8);
            } else {
                for (; p != end; p += sizeof(QChar))
                    tail = tail << 16 | qFromLittleEndian<quint16>(p);
            }
            b = mix(b, tail, 0x4cf5ad432745937f, 33);
        }
        const quint64 h = (a ^ (b << 17 | b >> 47)) * 0xff51afd7ed558ccd;
        return uint(h ^ h >> 32);
    }
    static quint64 mix(quint64 state, quint64 word, quint64 factor, int rotation)
    {
        const quint64 x = state ^ word * factor;
        return x << rotation | x >> (64 - rotation);
    }

    // Compared here rather than by memcmp(): keys are short, and a call would cost more than
    // the comparison.
    static bool sameText(const QChar *a, const QChar *b, int size)
    {
        const uchar *x = reinterpret_cast<const uchar *>(a);
        const uchar *y = reinterpret_cast<const uchar *>(b);
        const size_t bytes = size_t(size) * sizeof(QChar);
        if (bytes < 8) {
            for (int i = 0; i < size; ++i) {
                if (a[i] != b[i])
                    return false;
            }
            return true;
        }
        // Eight bytes at a time, the last eight overlapping those compared already.
        for (size_t i = 0; i + 8 < bytes; i += 8) {
            if (qFromUnaligned<quint64>(x + i) != qFromUnaligned<quint64>(y + i))
                return false;
        }
        return qFromUnaligned<quint64>(x + bytes - 8) == qFromUnaligned<quint64>(y + bytes - 8);
    }

    struct Entry
    {
        QString key;
        QVariant value;
    };
    // A bucket holds the characters and the hash of its entry's key, so that a search reads the
    // bucket and the characters, and nothing else, before it knows the entry.
    struct Bucket
    {
        const QChar *key = nullptr; // nullptr in a free bucket; an empty key's text has an address
        int size = 0;
        uint hash = 0;
        int index = -1;
    };
    std::vector<Entry> m_entries;
    // Open addressing with linear probing over at least twice as many buckets as entries, so
    // that every search ends at a free bucket.
    std::vector<Bucket> m_buckets;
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
    inline static thread_local SnapshotReader *current CORE_INITIAL_EXEC_TLS = nullptr;

    quint64 m_generation = 0;
    QExplicitlySharedDataPointer<const SettingsSnapshot> m_snapshot;
    std::vector<OwnValue> m_values;
};

#endif // SETTINGSSNAPSHOT_P_H
