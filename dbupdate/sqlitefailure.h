// SPDX-License-Identifier: MIT
#ifndef SQLITEFAILURE_H
#define SQLITEFAILURE_H

class QSqlError;
class QString;

// True when a failed statement's error says that the file itself is in trouble (locked, full,
// damaged, read-only, unreadable, out of memory, ...) rather than that the statement did not
// apply to this file's schema or data (no such table, a duplicate column, a constraint).
bool isFileFailure(const QSqlError &error);

// The text of an error on fileName for the engineer. Another program's lock, or its share mode
// that keeps the tool from writing the file (Windows: "unable to open database file", or "attempt
// to write a readonly database" when the file could only be opened for reading), adds its likely
// cause and what to do about it, as does Windows' read-only attribute on the file.
QString describeFailure(const QSqlError &error, const QString &fileName);

#endif // SQLITEFAILURE_H
