// SPDX-License-Identifier: MIT
#ifndef SQLWARNING_P_H
#define SQLWARNING_P_H

#include <QSqlError>
#include <QtDebug>

// A failed statement as the application's log has always shown it: the source location, given
// as ".\file(line):", then the error as Qt's debug stream prints it.
inline void warnSqlError(const char *location, const QSqlError &error)
{
    qWarning() << location << error;
}

// The location ".\file(line):" of the line it stands on, for statements that have no location of
// their own in the application's log yet; file is the source's name without its extension.
#define CORE_SOURCE_LOCATION(file) ".\\" file "(" QT_STRINGIFY(__LINE__) "):"

#endif // SQLWARNING_P_H
