#include "settingsreader_p.h"

namespace {

// Set when the thread's reader has been destroyed; plain, so that it outlives the reader.
thread_local bool readerGone = false;

constexpr size_t initialCopies = 16;

} // namespace

// Destroys the thread's reader when the thread ends. It is reached only when the reader is
// made, so that every later read finds the plain pointer SettingsReader::current instead.
struct SettingsReaderOwner
{
    SettingsReaderOwner() = default;
    ~SettingsReaderOwner()
    {
        SettingsReader::current = nullptr;
        readerGone = true;
    }
    Q_DISABLE_COPY(SettingsReaderOwner)

    SettingsReader reader;
};

SettingsReader::SettingsReader() : m_copies(initialCopies), m_mask(initialCopies - 1) { }

SettingsReader *SettingsReader::make()
{
    if (readerGone)
        return nullptr;
    static thread_local SettingsReaderOwner owner;
    current = &owner.reader;
    return current;
}

SettingsReader::Copy *SettingsReader::adopt(const SettingsTable &table, const QString &key,
                                            uint hash)
{
    const SettingsCell *cell = table.find(key, hash);
    if (!cell)
        return nullptr;
    if (2 * (m_used + 1) > m_copies.size()) {
        std::vector<Copy> copies(2 * m_copies.size());
        m_copies.swap(copies);
        m_mask = m_copies.size() - 1;
        for (Copy &copy : copies) {
            if (copy.cell)
                m_copies[freeSlot(copy.table, copy.hash)] = std::move(copy);
        }
    }
    ++m_used;
    Copy &copy = m_copies[freeSlot(table.id, hash)];
    copy.table = table.id;
    copy.cell = cell;
    copy.hash = hash;
    return &copy;
}

size_t SettingsReader::freeSlot(quint64 table, uint hash) const
{
    size_t c = slotOf(table, hash);
    while (m_copies[c].cell)
        c = (c + 1) & m_mask;
    return c;
}

void SettingsReader::refresh(Copy &copy)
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
