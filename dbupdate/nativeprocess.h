// SPDX-License-Identifier: MIT
#ifndef NATIVEPROCESS_H
#define NATIVEPROCESS_H

#include <QByteArrayList>
#include <QStringList>

// What the tool takes from the system as a process and gives back to it: its command line, its
// standard error and its end after a fatal error, one file per platform.
namespace NativeProcess {

// The arguments of the command line, the program's name first: as text, and as the native names
// (see NativeFile) that a file named by one of them is opened by. Unix gives them as bytes, read
// as text in the locale's encoding and kept as they are for file names. Windows gives them as
// UTF-16 (GetCommandLineW), never through the ANSI code page, which has no letter for most names.
void arguments(int argc, char *argv[], QStringList *text, QByteArrayList *native);

// Writes text to standard error, with or without a console: on Unix in the locale's encoding; on
// Windows as Unicode on a console (WriteConsoleW), and as UTF-8 to a file or a pipe.
void writeError(const QString &text);

// Ends the process at once, as a process that is killed ends: nothing is closed or rolled back,
// and SQLite plays an unfinished file's journal back when the file is next opened. Unix: abort()
// (SIGABRT, with a core dump where the system keeps them). Windows: exit code 3, the C run-time's
// code for abort(), without the run-time's message, error report or dialog.
[[noreturn]] void abort();

} // namespace NativeProcess

#endif // NATIVEPROCESS_H
