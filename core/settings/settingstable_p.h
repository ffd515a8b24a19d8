// SPDX-License-Identifier: MIT
#ifndef SETTINGSTABLE_P_H
#define SETTINGSTABLE_P_H

#include "keyhash_p.h"

#include <QString>
#include <QVariant>
#include <QtEndian>

#include <atomic>
#include <unordered_map>

// One setting as every thread finds it. The key is fixed when the cell is made; the state and
// the value change under the store's lock, and every change gives the cell a new stamp, unique in
// the process. A thread that keeps a copy made at one stamp tells by one load whether the copy
// is still current, without a lock and without writing anything another thread reads.
//
// A cell is counted: its table holds it while the key is in the table, and each thread's copy
// of it holds it too, so that a copy can check the stamp of a cell its table has let go of. A
// cell let go of gets a new stamp, so that every copy of it is seen to be stale.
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

    void hold() { m_holders.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the cell when this was its last holder; true when other holders keep it.
    bool release();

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
    // Whether its table still holds it: a cell let go of is found no more.
    bool inTable = true;

private:
    ~SettingsCell() = default;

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

    std::atomic<int> m_holders{ 1 };
};

// The cells that copies of the threads still hold after their tables let go of them. A thread
// looks for such copies of its own at its first read after 64 more have gathered
// (settingsreader.cpp): the memory they keep stays bounded, whatever was ever stored.
namespace LetGoCells {

// Counts a cell let go of that a copy still holds.
void add();
// Changes each time enough cells were let go of that the threads should drop their copies of
// them; a thread compares it with what it saw last.
extern std::atomic<quint32> generation;

} // namespace LetGoCells

// The settings cache: a cell per key that the process knows, searched under the store's lock.
// Each thread finds its own copies of cells without the lock (settingsreader_p.h) and comes here
// only for a key it has not read before or whose cell has changed. A key removed gives its cell
// up: the memory follows the settings that exist.
class SettingsTable
{
public:
    SettingsTable();
    ~SettingsTable();
    Q_DISABLE_COPY(SettingsTable)

    // The cell of key, or nullptr when the table has none; the caller holds the lock.
    SettingsCell *find(const QString &key) const;

    // The cell of key, made if the table has none; the caller holds the lock exclusively.
    SettingsCell &insert(const QString &key);
    // Lets the cell go: the key is no longer known; the caller holds the lock exclusively.
    void erase(SettingsCell *cell);

    // Makes room for count cells in all; the caller holds the lock exclusively.
    void reserve(size_t count);

    // Calls f for every cell; the caller holds the lock.
    template<typename F>
    void forEach(F f) const
    {
        for (const auto &entry : m_cells)
            f(*entry.second);
    }

    // Names the table, unique in the process, so that a thread's copies of the cells of a table
    // that is gone never pass for copies of one made later at the same address.
    const quint64 id;

private:
    struct Hash
    {
        size_t operator()(const QString &key) const { return KeyHash::of(key, seed); }
        quint64 seed;
    };

    std::unordered_map<QString, SettingsCell *, Hash> m_cells;
};

#endif // SETTINGSTABLE_P_H
