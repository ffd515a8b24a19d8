// SPDX-License-Identifier: MIT
#ifndef SQLITEFAILURE_H
#define SQLITEFAILURE_H

class QSqlError;
class QString;

// True when a failed statement's error says that the file itself is in trouble (locked, full,
// damaged, read-only, unreadable, out of memory, ...) rather than that the statement did not
// apply to this file's schema or data (no such table, a duplicate column, a constraint).
bool isFileFailure(const QSqlError &error);

// The error's text for the engineer; a lock adds its likely cause and what to do about it.
QString describeFailure(const QSqlError &error);

#endif // SQLITEFAILURE_H
