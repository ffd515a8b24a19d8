// SPDX-License-Identifier: MIT
#ifndef LOGGUARD_H
#define LOGGUARD_H

#include <QByteArray>
#include <QString>

#include <cstdio>

// Opens the log named on the command line for appending, once, and judges the file it opened.
// The log is appended to before the databases are opened, so a log that is one of the files the
// tool or the application owns would take text into a live database, a translation or a journal
// (which SQLite then plays back into its database, or deletes as its own). Such a log is found by
// what it is, not by its name alone: an SQLite database or a translation by its first bytes, one
// of the workstation's files or their journals by its identity or its name wherever it lies, and a
// file that SQLite would take for the journal of the file beside it by its name. The open file is
// what is judged, so that a name changed between a look and the open leads nowhere harmful, and a
// file that the open made and that is then refused (where a link of the workstation leads) is
// removed again.
//
// Returns why the log must not be written, as a usage error, with *log null; otherwise an empty
// text, with *log the open file, or null with *error set when it cannot be opened.
QString openLog(const QByteArray &nativeLogName, FILE **log, QString *error);

#endif // LOGGUARD_H
