#include "settingssnapshot_p.h"

SettingsSnapshot::SettingsSnapshot(const QHash<QString, QVariant> &cache, quint64 generation,
                                   quint64 writes)
    : generation(generation), writes(writes)
{
    uint buckets = 2;
    while (buckets < 2 * uint(cache.size()))
        buckets *= 2;
    m_mask = buckets - 1;
    m_buckets.resize(buckets);
    m_entries.reserve(size_t(cache.size()));
    for (auto entry = cache.cbegin(); entry != cache.cend(); ++entry)
        m_entries.push_back({ entry.key(), entry.value() });
    // The buckets point into the keys of m_entries, which stays as it is from here on.
    for (size_t index = 0; index < m_entries.size(); ++index) {
        const QString &key = m_entries[index].key;
        const uint hash = hashOf(key.constData(), key.size());
        uint b = hash & m_mask;
        while (m_buckets[b].key)
            b = (b + 1) & m_mask;
        m_buckets[b] = { key.constData(), int(key.size()), hash, int(index) };
    }
}

namespace {

// Set when the thread's reader has been destroyed; plain, so that it outlives the reader.
thread_local bool readerGone = false;

} // namespace

// Destroys the thread's reader when the thread ends. It is reached only when the reader is
// made, so that every later read finds the plain pointer SnapshotReader::current instead.
struct SnapshotReaderOwner
{
    SnapshotReaderOwner() = default;
    ~SnapshotReaderOwner()
    {
        SnapshotReader::current = nullptr;
        readerGone = true;
    }
    Q_DISABLE_COPY(SnapshotReaderOwner)

    SnapshotReader reader;
};

SnapshotReader *SnapshotReader::make()
{
    if (readerGone)
        return nullptr;
    static thread_local SnapshotReaderOwner owner;
    current = &owner.reader;
    return current;
}

void SnapshotReader::setSnapshot(
    const QExplicitlySharedDataPointer<const SettingsSnapshot> &snapshot)
{
    m_values.clear();
    m_values.resize(size_t(snapshot->size()));
    m_snapshot = snapshot;
    m_generation = snapshot->generation;
}

QVariant SnapshotReader::copyValue(int index, const QVariant &defaultValue)
{
    // A copy that shares no reference count with the snapshot: a text or bytes of its own. The
    // other types the table gives are held in the variant itself; what setValue() was handed
    // beyond those is shared as it is.
    const QVariant &shared = m_snapshot->valueAt(index);
    OwnValue &own = m_values[size_t(index)];
    switch (shared.userType()) {
    case QMetaType::UnknownType:
        own.kind = OwnValue::None;
        return defaultValue;
    case QMetaType::QString: {
        const QString &text = *static_cast<const QString *>(shared.constData());
        own.text = text.isNull() ? QString() : QString(text.constData(), text.size());
        own.kind = OwnValue::Text;
        return QVariant(own.text);
    }
    case QMetaType::QByteArray: {
        const QByteArray &bytes = *static_cast<const QByteArray *>(shared.constData());
        own.other = bytes.isNull() ? shared : QVariant(QByteArray(bytes.constData(), bytes.size()));
        break;
    }
    default:
        own.other = shared;
        break;
    }
    own.kind = OwnValue::Other;
    return own.other;
}
