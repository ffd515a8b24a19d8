// SPDX-License-Identifier: MIT
#include "settingsreader_p.h"

namespace {

constexpr size_t fewestSlots = 16;

} // namespace

SettingsReader::SettingsReader()
    : m_copies(fewestSlots)
    , m_mask(fewestSlots - 1)
    , m_seed(KeyHash::processSeed())
    , m_generation(LetGoCells::generation.load(std::memory_order_relaxed))
{ }

SettingsReader::~SettingsReader()
{
    for (Copy &copy : m_copies) {
        if (copy.cell)
            copy.cell->release();
    }
}

const SettingsReader::Copy *SettingsReader::adopt(const SettingsTable &table, const QString &key,
                                                  uint hash, QReadWriteLock &lock)
{
    if (2 * (m_used + 1) > m_copies.size()) {
        dropCopiesLetGo();
        if (2 * (m_used + 1) > m_copies.size())
            rebuild(2 * m_copies.size());
    }
    SharedLocker locker(lock);
    SettingsCell *cell = table.find(key);
    if (!cell)
        return nullptr;
    cell->hold();
    ++m_used;
    Copy &copy = m_copies[freeSlot(table.id, hash)];
    copy.table = table.id;
    copy.cell = cell;
    copy.hash = hash;
    fill(copy);
    return &copy;
}

const SettingsReader::Copy *SettingsReader::refresh(Copy &copy, const SettingsTable &table,
                                                    const QString &key, QReadWriteLock &lock)
{
    SharedLocker locker(lock);
    if (!copy.cell->inTable) {
        SettingsCell *cell = table.find(key);
        if (!cell) {
            // Stale for good, so that the next read looks for the key's cell again.
            copy.stamp = 0;
            return nullptr;
        }
        cell->hold();
        copy.cell->release();
        copy.cell = cell;
    }
    fill(copy);
    return &copy;
}

void SettingsReader::fill(Copy &copy)
{
    const SettingsCell &cell = *copy.cell;
    copy.stamp = cell.stamp.load(std::memory_order_relaxed);
    copy.text = QString();
    copy.other = QVariant();
    switch (cell.state) {
    case SettingsCell::Unknown:
        copy.kind = Copy::Unknown;
        return;
    case SettingsCell::NoValue:
        copy.kind = Copy::NoValue;
        return;
    case SettingsCell::Failed:
        copy.kind = Copy::Failed;
        return;
    case SettingsCell::Value:
        break;
    }
    // A copy that shares no reference count with the cell: a text or bytes of its own. The other
    // types the table gives are held in the variant itself; what setValue() was handed beyond
    // those is shared as it is.
    const QVariant &shared = cell.value;
    switch (shared.userType()) {
    case QMetaType::QString: {
        const QString &text = *static_cast<const QString *>(shared.constData());
        copy.text = text.isNull() ? QString() : QString(text.constData(), text.size());
        copy.kind = Copy::Text;
        return;
    }
    case QMetaType::QByteArray: {
        const QByteArray &bytes = *static_cast<const QByteArray *>(shared.constData());
        copy.other
            = bytes.isNull() ? shared : QVariant(QByteArray(bytes.constData(), bytes.size()));
        break;
    }
    default:
        copy.other = shared;
        break;
    }
    copy.kind = Copy::Other;
}

void SettingsReader::dropCopiesLetGo()
{
    m_generation = LetGoCells::generation.load(std::memory_order_acquire);
    // A copy whose stamp is not its cell's is stale: of a cell let go of (its key removed, its
    // table destroyed) or of one changed since, which the next read of it copies again. Its cell
    // is held by the copy, so its stamp can be read whatever became of its table.
    for (Copy &copy : m_copies) {
        if (copy.cell && copy.stamp != copy.cell->stamp.load(std::memory_order_acquire)) {
            copy.cell->release();
            copy = Copy();
            --m_used;
        }
    }
    size_t count = m_copies.size();
    while (count > fewestSlots && 8 * m_used < count)
        count /= 2;
    rebuild(count);
}

void SettingsReader::rebuild(size_t count)
{
    std::vector<Copy> copies(count);
    m_copies.swap(copies);
    m_mask = count - 1;
    for (Copy &copy : copies) {
        if (copy.cell)
            m_copies[freeSlot(copy.table, copy.hash)] = std::move(copy);
    }
}

size_t SettingsReader::freeSlot(quint64 table, uint hash) const
{
    size_t c = slotOf(table, hash);
    while (m_copies[c].cell)
        c = (c + 1) & m_mask;
    return c;
}
