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

// A file opened for appending to it, as the log is: a new file is made only where name itself is
// no link (a link, even one that leads nowhere yet, is never followed to make a file), and the
// file is opened for reading too where it may be read, so that it can be judged by its own bytes.
struct AppendedFile
{
    FILE *file = nullptr;
    // The file was made by this open.
    bool created = false;
    // Why it could not be opened for reading, when it could be only for writing.
    QString unreadable;
};
// The file; file is null with *error set when it cannot be opened.
AppendedFile openForAppending(const QByteArray &name, QString *error);
// The first bytes of an open file, up to length, read from its start wherever it is written;
// false with *error set when they cannot be read.
bool readHead(FILE *file, int length, QByteArray *head, QString *error);
// Closes a file that openForAppending() made and removes it, as long as name still leads to it.
void discardMadeFile(const QByteArray &name, FILE *file);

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
    // No file.
    FileIdentity() = default;
    // The file that name leads to, links followed; invalid when it leads to none or the file
    // cannot be reached.
    static FileIdentity of(const QByteArray &nativeName);
    // The file an open stream writes, whatever name now leads to it.
    static FileIdentity of(FILE *file);

    bool isValid() const { return m_valid; }
    // A plain file, not a directory, device, pipe or socket.
    bool isRegularFile() const { return m_regularFile; }

    bool operator==(const FileIdentity &other) const
    {
        return m_valid && other.m_valid && m_device == other.m_device && m_index == other.m_index;
    }
    bool operator!=(const FileIdentity &other) const { return !(*this == other); }

private:
#ifdef Q_OS_WIN
    // The file an open handle leads to.
    static FileIdentity of(void *handle);
#endif
    // A file that was reached.
    FileIdentity(bool regularFile, quint64 device, quint64 index)
        : m_valid(true), m_regularFile(regularFile), m_device(device), m_index(index)
    { }

    bool m_valid = false;
    bool m_regularFile = false;
    quint64 m_device = 0;
    quint64 m_index = 0;
};

#endif // NATIVEFILE_H
