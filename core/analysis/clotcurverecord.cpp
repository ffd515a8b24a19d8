// SPDX-License-Identifier: MIT
#include "clotcurverecord_p.h"

#include <QtEndian>

#include <limits>

namespace {

// Writes and reads the record that ClotCurve::fromBuffer(), save() and load() store. encode() sums
// the size of the whole record first and then fills it with put(). decode() walks the record with
// Reader and checks each count against the bytes left before it takes them. It hands over the type
// and segments only once the whole record has been read.
constexpr int headerSize = 8; // point type, segment count
// Two doubles and a quint32. A segment of 3 values takes 20 + 3 * 8 = 44 bytes, so a curve of one
// such segment is a record of 8 + 44 = 52 bytes.
constexpr int segmentHeaderSize = 20; // start, step, value count
constexpr int valueSize = 8;

// Writes value big-endian at out and returns the position just after it; the caller must have room
// for sizeof(T) bytes.
template<typename T>
char *put(char *out, T value)
{
    qToBigEndian<T>(value, out);
    return out + sizeof(T);
}

// Reads forward through a record, never past its end.
class Reader
{
public:
    explicit Reader(const QByteArray &record)
        : m_next(record.constData()), m_end(record.constData() + record.size())
    { }

    int remaining() const { return int(m_end - m_next); }

    // Reads the next T and moves past it. It checks nothing itself, so callers compare remaining()
    // with the size first.
    template<typename T>
    T take()
    {
        const T value = qFromBigEndian<T>(m_next);
        m_next += sizeof(T);
        return value;
    }

    // Fills count doubles from consecutive 8-byte slots; the caller has already checked that count
    // * valueSize bytes remain.
    void takeDoubles(double *out, int count)
    {
        for (int i = 0; i < count; ++i)
            out[i] = qFromBigEndian<double>(m_next + i * valueSize);
        m_next += count * valueSize;
    }

private:
    const char *m_next;
    const char *const m_end;
};

// Returns false so that decode() can warn and fail in one statement.
bool damaged(const QByteArray &record)
{
    qWarning("ClotCurve: Damaged curve record of %d bytes ignored", int(record.size()));
    return false;
}

} // namespace

QByteArray ClotCurveRecord::encode(const ClotCurve &curve)
{
    const QVector<ClotCurve::Segment> segments = curve.segments();
    // Summed in 64 bits, so that a very large curve is caught by the check below instead of
    // wrapping an int.
    qint64 size = headerSize;
    for (const ClotCurve::Segment &segment : segments)
        size += segmentHeaderSize + qint64(valueSize) * segment.values.size();
    if (size > std::numeric_limits<int>::max()) {
        qWarning("ClotCurve: A curve of %lld bytes is too large to store", size);
        return QByteArray();
    }

    // Left uninitialised: the loop below writes every byte that the size counted.
    QByteArray record(int(size), Qt::Uninitialized);
    char *out = record.data();
    out = put<qint32>(out, curve.type());
    out = put<quint32>(out, quint32(segments.size()));
    for (const ClotCurve::Segment &segment : segments) {
        out = put<double>(out, segment.start);
        out = put<double>(out, segment.step);
        out = put<quint32>(out, quint32(segment.values.size()));
        for (const double value : segment.values)
            out = put<double>(out, value);
    }
    return record;
}

bool ClotCurveRecord::decode(const QByteArray &record, ClotCurve::PointType *type,
                             QVector<ClotCurve::Segment> *segments)
{
    Reader reader(record);
    if (reader.remaining() < headerSize)
        return damaged(record);
    // A type that the enum does not name is kept as it was stored.
    const auto pointType = ClotCurve::PointType(reader.take<qint32>());
    const quint32 segmentCount = reader.take<quint32>();
    // Counts are checked against the bytes left before anything is allocated for them.
    if (segmentCount > quint32(reader.remaining() / segmentHeaderSize))
        return damaged(record);

    // Collected apart from *segments, so that a record found damaged midway leaves the caller's
    // type and segments untouched.
    QVector<ClotCurve::Segment> result;
    // Bounded: segmentCount is at most the bytes left divided by 20, so this reserve cannot be
    // driven by a bogus count.
    result.reserve(int(segmentCount));
    for (quint32 s = 0; s < segmentCount; ++s) {
        if (reader.remaining() < segmentHeaderSize)
            return damaged(record);
        ClotCurve::Segment segment;
        segment.start = reader.take<double>();
        segment.step = reader.take<double>();
        const quint32 valueCount = reader.take<quint32>();
        // The same check for the values: 3 values need 24 bytes after the segment header.
        if (valueCount > quint32(reader.remaining() / valueSize))
            return damaged(record);
        segment.values.resize(int(valueCount));
        reader.takeDoubles(segment.values.data(), int(valueCount));
        result.append(std::move(segment));
    }
    *type = pointType;
    *segments = std::move(result);
    return true;
}
