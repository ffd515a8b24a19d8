// SPDX-License-Identifier: MIT
#ifndef CHILDPROCESS_H
#define CHILDPROCESS_H

#include <QStringList>

QT_BEGIN_NAMESPACE
class QProcess;
QT_END_NAMESPACE

// Starts program as QProcess::start() does and waits until it runs. A system under load (Wine
// most often) sometimes cannot start a process at all; that is the harness's failure, not the
// program's, so it is said in those words and tried once more. When the second start fails too,
// the current test fails as "could not start" and false is returned: the caller reports no
// outcome of a program that never ran. Only the start is tried again, never what the program did.
bool startChildProcess(QProcess &process, const QString &program, const QStringList &arguments);

#endif // CHILDPROCESS_H
