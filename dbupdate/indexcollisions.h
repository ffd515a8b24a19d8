// SPDX-License-Identifier: MIT
#ifndef INDEXCOLLISIONS_H
#define INDEXCOLLISIONS_H

class QString;

// The values of table that keep the unique index of indexSql from being made, as the engineer
// needs them to decide which row to change: "'ABC' and 'abc'", a few groups separated by "; ".
// Empty when the index is not unique, is partial or indexes an expression, or nothing collides.
// It creates a probe index in the open transaction: call it only on the way to a rollback.
QString collidingValues(const QString &indexSql, const QString &table);

#endif // INDEXCOLLISIONS_H
