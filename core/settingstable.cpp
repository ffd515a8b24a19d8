#include "settingstable_p.h"

namespace {

// Stamps and tables are numbered across the process, so that a copy of one cell never passes for
// a copy of another made later at the same address; 0 is no number.
quint64 nextNumber()
{
    static std::atomic<quint64> last{ 0 };
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

constexpr uint initialBuckets = 16;

} // namespace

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

SettingsTable::Buckets::Buckets(uint size)
    : mask(size - 1), cells(new std::atomic<SettingsCell *>[size])
{
    for (uint b = 0; b < size; ++b)
        cells[b].store(nullptr, std::memory_order_relaxed);
}

SettingsTable::SettingsTable() : id(nextNumber())
{
    m_buckets.emplace_back(new Buckets(initialBuckets));
    m_current.store(m_buckets.back().get(), std::memory_order_release);
}

SettingsTable::~SettingsTable() = default;

SettingsCell &SettingsTable::insert(const QString &key)
{
    if (SettingsCell *cell = find(key))
        return *cell;
    m_cells.emplace_back(key, hashOf(key));
    SettingsCell *cell = &m_cells.back();
    Buckets &current = *m_buckets.back();
    // At most half the buckets in use, so that every search ends at a free one soon.
    if (2 * m_cells.size() > size_t(current.mask) + 1)
        rebuild(2 * (current.mask + 1));
    else
        place(current, cell);
    return *cell;
}

void SettingsTable::reserve(size_t count)
{
    uint size = m_buckets.back()->mask + 1;
    while (size < 2 * count)
        size *= 2;
    if (size != m_buckets.back()->mask + 1)
        rebuild(size);
}

void SettingsTable::rebuild(uint size)
{
    m_buckets.emplace_back(new Buckets(size));
    Buckets &buckets = *m_buckets.back();
    for (SettingsCell &cell : m_cells)
        place(buckets, &cell);
    m_current.store(&buckets, std::memory_order_release);
}

void SettingsTable::place(Buckets &buckets, SettingsCell *cell)
{
    uint b = cell->hash & buckets.mask;
    while (buckets.cells[b].load(std::memory_order_relaxed))
        b = (b + 1) & buckets.mask;
    // Released, so that a lookup that finds the cell also finds its key.
    buckets.cells[b].store(cell, std::memory_order_release);
}
