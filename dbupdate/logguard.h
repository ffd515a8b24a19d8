// SPDX-License-Identifier: MIT
#ifndef LOGGUARD_H
#define LOGGUARD_H

#include <QByteArray>
#include <QString>

// Why the log named on the command line must not be written, as a usage error; empty when it may.
// The log is appended to before the databases are opened, so a log that is one of the files the
// tool or the application owns would take text into a live database, a translation or a journal
// (which SQLite then plays back into its database, or deletes as its own). Such a log is found by
// what it is, not by its name alone: an SQLite database or a translation by its first bytes, one
// of the workstation's files or their journals by its identity or its name wherever it lies, and a
// file that SQLite would take for the journal of the file beside it by its name.
QString logRefusal(const QByteArray &nativeLogName);

#endif // LOGGUARD_H
