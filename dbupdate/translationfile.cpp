// SPDX-License-Identifier: MIT
#include "translationfile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

// The layout of a .qm file: a magic number, then blocks of a tag byte, a 32-bit big-endian length
// and that many bytes.
// Far more than the texts of this tool need, far less than would take the tool's memory.
const qint64 largestTranslation = 64 * 1024 * 1024;
const uchar magic[] = { 0x3c, 0xb8, 0x64, 0x18, 0xca, 0xef, 0x9c, 0x95,
                        0xcd, 0x21, 0x1c, 0xbf, 0x60, 0xa1, 0xbd, 0xdd };
enum BlockTag : uchar {
    Contexts = 0x2f,
    Hashes = 0x42,
    Messages = 0x69,
    NumerusRules = 0x88,
    Dependencies = 0x96,
    Language = 0xa7,
};
// The fields of one message record in the Messages block.
enum MessageTag : uchar {
    End = 1,
    Translation = 3,
    Obsolete1 = 5,
    SourceText = 6,
    Context = 7,
    Comment = 8,
};

quint32 read32(const uchar *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint16 read16(const uchar *p)
{
    return quint16((p[0] << 8) | p[1]);
}

struct Block
{
    const uchar *data = nullptr;
    quint32 length = 0;
};

// A translation is UTF-16, big-endian. One with a NUL character or a half of a surrogate pair is
// damaged, and would break the statement its label goes into: SQLite ends a statement at a NUL
// and takes the character after a lone high surrogate as its other half.
bool isCleanText(const uchar *text, quint32 length)
{
    bool expectLow = false;
    for (quint32 i = 0; i < length; i += 2) {
        const char16_t unit = char16_t((text[i] << 8) | text[i + 1]);
        const bool high = unit >= 0xd800 && unit < 0xdc00;
        const bool low = unit >= 0xdc00 && unit < 0xe000;
        if (unit == 0 || low != expectLow)
            return false;
        expectLow = high;
    }
    return !expectLow;
}

// Every field of the message record at offset stays inside the Messages block.
bool messageRecordFits(const Block &messages, quint32 offset)
{
    if (offset > messages.length)
        return false;
    const uchar *m = messages.data + offset;
    const uchar *const end = messages.data + messages.length;
    while (m < end) {
        const uchar tag = *m++;
        switch (tag) {
        case End:
            return true;
        case Obsolete1:
            if (end - m < 4)
                return false;
            m += 4;
            break;
        case Translation:
        case SourceText:
        case Context:
        case Comment: {
            if (end - m < 4)
                return false;
            const quint32 length = read32(m);
            m += 4;
            // The translation is read as UTF-16; the reader looks at the first byte of a
            // comment even when it is empty.
            if (length > quint32(end - m) || (tag == Translation && length % 2 != 0)
                || (tag == Comment && m == end))
                return false;
            if (tag == Translation && !isCleanText(m, length))
                return false;
            m += length;
            break;
        }
        default:
            return true; // the reader stops at a field it does not know
        }
    }
    return true; // past the end the reader sees no field and stops
}

// The context table: a 16-bit table size, the table of 16-bit offsets, then lists of
// length-prefixed context names, each list ended by a zero length.
bool contextsFit(const Block &contexts)
{
    if (!contexts.data)
        return true;
    if (contexts.length < 2)
        return false;
    const quint32 tableSize = read16(contexts.data);
    const quint32 listsStart = 2 + 2 * tableSize;
    if (tableSize == 0 || listsStart > contexts.length)
        return false;
    for (quint32 slot = 0; slot < tableSize; ++slot) {
        const quint32 offset = read16(contexts.data + 2 + 2 * slot);
        if (offset == 0)
            continue;
        quint32 at = listsStart + 2 * offset;
        for (;;) {
            if (at >= contexts.length)
                return false;
            const quint32 length = contexts.data[at++];
            if (length == 0)
                break;
            if (length > contexts.length - at)
                return false;
            at += length;
        }
    }
    return true;
}

} // namespace

TranslationFile::TranslationFile(QObject *parent) : QTranslator(parent) { }

QString TranslationFile::checkContents(const QByteArray &data)
{
    const auto *begin = reinterpret_cast<const uchar *>(data.constData());
    const uchar *const end = begin + data.size();
    if (data.size() < int(sizeof magic) || std::memcmp(begin, magic, sizeof magic) != 0)
        return QStringLiteral("it is not a translation file");
    Block contexts;
    Block hashes;
    Block messages;
    for (const uchar *p = begin + sizeof magic; end - p > 5;) {
        const uchar tag = *p++;
        const quint32 length = read32(p);
        p += 4;
        if (tag == 0 || length == 0)
            break;
        if (length > quint32(end - p))
            return QStringLiteral("a part of it runs past its end");
        const Block block{ p, length };
        switch (tag) {
        case Contexts:
            contexts = block;
            break;
        case Hashes:
            hashes = block;
            break;
        case Messages:
            messages = block;
            break;
        case Dependencies:
            return QStringLiteral("it names other translation files to load");
        default:
            break; // the language and plural rules are read with checks of their own
        }
        p += length;
    }
    if (!hashes.data || !messages.data)
        return QStringLiteral("it has no texts");
    if (hashes.length % 8 != 0)
        return QStringLiteral("its index of texts is cut short");
    if (!contextsFit(contexts))
        return QStringLiteral("its list of contexts points outside itself");
    for (quint32 entry = 0; entry < hashes.length; entry += 8) {
        if (!messageRecordFits(messages, read32(hashes.data + entry + 4)))
            return QStringLiteral("a text in it points outside the file");
    }
    return QString();
}

// QTranslator::load's search in one directory: the name with ".qm", then as it is, then shortened
// at its last "_" or "." and tried again; the first readable file is the one. A file under the
// name as it was given is the one also when it cannot be read, and *exact says so.
QString TranslationFile::candidate(const QString &name, const QString &directory, bool *exact)
{
    const QString prefix = QFileInfo(name).isRelative() && !directory.isEmpty()
        ? directory + QLatin1Char('/')
        : QString();
    QString stem = name;
    for (*exact = true;; *exact = false) {
        for (const QString &path :
             QStringList{ prefix + stem + QLatin1String(".qm"), prefix + stem }) {
            const QFileInfo file(path);
            if (file.isFile() && (*exact || file.isReadable()))
                return path;
        }
        const int cut
            = std::max(stem.lastIndexOf(QLatin1Char('_')), stem.lastIndexOf(QLatin1Char('.')));
        if (cut <= 0)
            return QString();
        stem.truncate(cut);
    }
}

TranslationFile::Status TranslationFile::load(const QString &name, const QStringList &directories,
                                              Offer offer)
{
    const QByteArray qmMagic
        = QByteArray::fromRawData(reinterpret_cast<const char *>(magic), sizeof magic);
    for (const QString &directory : directories) {
        bool exact = false;
        const QString path = candidate(name, directory, &exact);
        if (path.isEmpty())
            continue;
        m_path = path;
        // A file that is there under the name given for a translation is used or refused; one
        // found under a shortened name, or the log's, that is no translation at all is passed
        // over, as the translator passes it over.
        const bool refuseStrangers = exact && offer == Translation;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            m_problem = QStringLiteral("it cannot be read (%1)").arg(file.errorString());
            if (refuseStrangers)
                return Unusable;
            continue;
        }
        const QByteArray head = file.read(sizeof magic);
        if (head != qmMagic) {
            m_problem = head.size() < int(sizeof magic)
                ? QStringLiteral("it is shorter than the header of a translation file (%1 "
                                 "bytes)")
                      .arg(file.size())
                : QStringLiteral("it is not a translation file");
            if (refuseStrangers)
                return Unusable;
            continue;
        }
        if (file.size() > largestTranslation) {
            m_problem = QStringLiteral("it is too large for a translation file (%1 bytes)")
                            .arg(file.size());
            return Unusable;
        }
        const QByteArray data = head + file.readAll();
        m_problem = file.error() == QFileDevice::NoError ? checkContents(data) : file.errorString();
        if (!m_problem.isEmpty())
            return Unusable;
        // The translator reads the bytes that were checked, not the file again.
        m_data = data;
        if (!QTranslator::load(reinterpret_cast<const uchar *>(m_data.constData()),
                               m_data.size())) {
            m_problem = QStringLiteral("Qt cannot load it");
            return Unusable;
        }
        return Loaded;
    }
    m_path.clear();
    m_problem.clear();
    return NotFound;
}

QString TranslationFile::path() const
{
    return m_path;
}

QString TranslationFile::problem() const
{
    return m_problem;
}
