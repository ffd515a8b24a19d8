// SPDX-License-Identifier: MIT
#ifndef NATIVEFILE_H
#define NATIVEFILE_H

#include <QByteArray>
#include <QString>

#include <cstdio>

// File names as the system takes them, and what a name leads to. A native name is what the system
// is given: on Unix the bytes, kept as the command line gave them also when they are no text in
// the locale, so that such a name still leads to its own file and to no other; on Windows the
// name's text in UTF-8.
namespace NativeFile {

// The native name of a command-line argument, from its bytes and the text Qt made of them.
QByteArray fromArgument(const QByteArray &bytes, const QString &text);
QByteArray fromText(const QString &name);
// The name for the engineer to read.
QString toText(const QByteArray &name);

// std::fopen of the named file.
FILE *open(const QByteArray &name, const char *mode);

// Where a chain of symbolic links that starts at name ends: name itself when it is no link, and
// the last link's target whether or not a file of that name exists.
QByteArray linkTarget(const QByteArray &name);
// The last part of a name, and the directory before it ("." for a bare name).
QByteArray fileNameOf(const QByteArray &name);
QByteArray directoryOf(const QByteArray &name);

// The name of the file the system opens for name: on Windows without what it drops from the last
// part of a name or reads as a part of the file (trailing dots and spaces, the stream of
// "data.db::$DATA"), so that "data.db. " names data.db also when data.db is not there yet; on Unix
// name itself.
QByteArray systemName(const QByteArray &name);

// True when another program has the file open with a share mode that keeps this process from
// opening it to read and write, as SQLite opens a database (Windows); never on Unix, where opening
// a file does not keep another program from it.
bool isHeldWithoutSharing(const QByteArray &name);

} // namespace NativeFile

// What a file is, whichever name reaches it: its device and inode on Unix, its volume's serial
// number and file index on Windows. Two names lead to one file when their identities are equal.
class FileIdentity
{
public:
    // The file that name leads to, links followed; invalid when it leads to none or the file
    // cannot be reached.
    static FileIdentity of(const QByteArray &nativeName);

    bool isValid() const { return m_valid; }
    // A plain file, not a directory, device, pipe or socket.
    bool isRegularFile() const { return m_regularFile; }

    bool operator==(const FileIdentity &other) const
    {
        return m_valid && other.m_valid && m_device == other.m_device && m_index == other.m_index;
    }
    bool operator!=(const FileIdentity &other) const { return !(*this == other); }

private:
    bool m_valid = false;
    bool m_regularFile = false;
    quint64 m_device = 0;
    quint64 m_index = 0;
};

#endif // NATIVEFILE_H
