#ifndef SETTINGSTABLE_P_H
#define SETTINGSTABLE_P_H

#include <QString>
#include <QVariant>
#include <QtEndian>

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

// One setting as every thread finds it. The key is fixed when the cell is made; the state and
// the value change under the store's lock, and every change gives the cell a new stamp, unique in
// the process. A thread that keeps a copy made at one stamp tells by one load whether the copy
// is still current, without a lock and without writing anything another thread reads.
class SettingsCell
{
public:
    enum State : quint8 {
        Unknown, // not known to this process: a lookup asks the table
        Value, // holds a value
        NoValue, // known to have no value
        Failed, // the table could not be read for it, for a reason that lasts
    };

    SettingsCell(const QString &key, uint hash);
    Q_DISABLE_COPY(SettingsCell)

    // Gives the cell a new state and value; the caller holds the lock exclusively.
    void change(State newState, const QVariant &newValue);

    // Whether the cell is key's.
    bool holds(const QString &key) const
    {
        return size == key.size() && sameText(text, key.constData(), size);
    }

    // The key's characters and hash, read by lookups on any thread.
    const QString key;
    const QChar *const text;
    const int size;
    const uint hash;
    std::atomic<quint64> stamp;

    // Guarded by the lock.
    State state = Unknown;
    QVariant value;

private:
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
};

// The settings cache: a cell per key that the process has known, found without a lock. Cells are
// never taken out or moved while the table lives, so that a cell found is a cell that stays; a key
// removed keeps its cell, in the state Unknown. The buckets are one array searched by open
// addressing; when it fills, a larger one is published, and the older ones are kept for the
// lookups that may still be searching them. Every change costs what it changes: one cell, and
// now and then a new array of buckets, each array twice the one before.
class SettingsTable
{
public:
    SettingsTable();
    ~SettingsTable();
    Q_DISABLE_COPY(SettingsTable)

    // The cell of key, whose hash is hash, or nullptr when the table has none; without a lock,
    // on any thread.
    SettingsCell *find(const QString &key, uint hash) const
    {
        const Buckets &buckets = *m_current.load(std::memory_order_acquire);
        for (uint b = hash & buckets.mask;; b = (b + 1) & buckets.mask) {
            SettingsCell *cell = buckets.cells[b].load(std::memory_order_acquire);
            if (!cell)
                return nullptr;
            if (cell->hash == hash && cell->holds(key))
                return cell;
        }
    }
    SettingsCell *find(const QString &key) const { return find(key, hashOf(key)); }

    // The cell of key, made if the table has none; the caller holds the lock exclusively.
    SettingsCell &insert(const QString &key);

    // Makes room for count cells in all, so that adding them makes no array of buckets that is
    // kept for nothing; the caller holds the lock exclusively.
    void reserve(size_t count);

    // Every cell, in the order they were made; the caller holds the lock.
    const std::deque<SettingsCell> &cells() const { return m_cells; }

    // A hash of the key's text, eight bytes at a time in two lanes whose multiplications overlap.
    // Inline, where qHash() would be a call: a lookup is not much more than this.
    static uint hashOf(const QString &key)
    {
        const int size = int(key.size());
        const uchar *p = reinterpret_cast<const uchar *>(key.constData());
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

    // Names the table, unique in the process, so that a thread's copies of the cells of a table
    // that is gone never pass for copies of one made later at the same address.
    const quint64 id;

private:
    static quint64 mix(quint64 state, quint64 word, quint64 factor, int rotation)
    {
        const quint64 x = state ^ word * factor;
        return x << rotation | x >> (64 - rotation);
    }

    struct Buckets
    {
        explicit Buckets(uint size);
        const uint mask;
        std::unique_ptr<std::atomic<SettingsCell *>[]> cells;
    };

    // Publishes an array of size buckets holding every cell.
    void rebuild(uint size);
    void place(Buckets &buckets, SettingsCell *cell);

    // The array lookups search; the last of m_buckets.
    std::atomic<const Buckets *> m_current;
    // Every array made, kept until the table goes: a lookup may still be searching an older one.
    // Their sizes double, so together they hold less than twice the current one.
    std::vector<std::unique_ptr<Buckets>> m_buckets;
    std::deque<SettingsCell> m_cells;
};

#endif // SETTINGSTABLE_P_H
