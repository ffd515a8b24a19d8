// SPDX-License-Identifier: MIT
#include "settingstable_p.h"

#include <QMutex>

namespace {

// Stamps and tables are numbered across the process, so that a copy of one cell never passes for
// a copy of another made later at the same address; 0 is no number.
quint64 nextNumber()
{
    static std::atomic<quint64> last{ 0 };
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The threads are asked to look for their copies of cells let go of once 64 have gathered: a
// thread keeps fewer than that, and each look, which goes through the thread's copies, is shared
// by 64 removals, each of which costs a statement on the table too.
constexpr qint64 letGoPerLook = 64;
std::atomic<qint64> letGoSinceLastLook{ 0 };

// After a table's last rebuild its bucket array is at most this many times as large as it needs.
constexpr size_t shrinkFactor = 8;

} // namespace

std::atomic<quint32> LetGoCells::generation{ 0 };

void LetGoCells::add()
{
    const qint64 letGo = letGoSinceLastLook.fetch_add(1, std::memory_order_relaxed) + 1;
    if (letGo >= letGoPerLook) {
        letGoSinceLastLook.store(0, std::memory_order_relaxed);
        generation.fetch_add(1, std::memory_order_release);
    }
}

SettingsCell::SettingsCell(const QString &key, uint hash)
    : key(key), text(this->key.constData()), size(int(key.size())), hash(hash), stamp(nextNumber())
{ }

void SettingsCell::change(State newState, const QVariant &newValue)
{
    state = newState;
    value = newValue;
    // Released, so that a lookup that sees the new stamp and then takes the lock reads what
    // belongs to it.
    stamp.store(nextNumber(), std::memory_order_release);
}

bool SettingsCell::release()
{
    // Acquired and released, so that whoever deletes the cell sees every change made to it.
    if (m_holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
        return false;
    }
    return true;
}

SettingsTable::SettingsTable() : id(nextNumber()), m_cells(0, Hash{ KeyHash::processSeed() }) { }

SettingsTable::~SettingsTable()
{
    for (const auto &entry : m_cells) {
        SettingsCell *cell = entry.second;
        // No thread reads this table any more, but the threads' copies of its cells stay until
        // they look for copies of cells let go of.
        cell->inTable = false;
        cell->change(SettingsCell::Unknown, QVariant());
        if (cell->release())
            LetGoCells::add();
    }
}

SettingsCell *SettingsTable::find(const QString &key) const
{
    const auto found = m_cells.find(key);
    return found == m_cells.end() ? nullptr : found->second;
}

SettingsCell &SettingsTable::insert(const QString &key)
{
    if (SettingsCell *cell = find(key))
        return *cell;
    SettingsCell *cell = new SettingsCell(key, uint(m_cells.hash_function()(key)));
    m_cells.emplace(cell->key, cell);
    return *cell;
}

void SettingsTable::erase(SettingsCell *cell)
{
    m_cells.erase(cell->key);
    cell->inTable = false;
    cell->change(SettingsCell::Unknown, QVariant());
    if (cell->release())
        LetGoCells::add();
    // The buckets of keys that are gone are given back too.
    if (m_cells.bucket_count() > shrinkFactor * (m_cells.size() + 16))
        m_cells.rehash(0);
}

void SettingsTable::reserve(size_t count)
{
    m_cells.reserve(count);
}
