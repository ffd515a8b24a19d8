// SPDX-License-Identifier: MIT
#include "childprocess.h"

#include <QProcess>
#include <QTest>
#include <QtDebug>

bool startChildProcess(QProcess &process, const QString &program, const QStringList &arguments)
{
    QString why;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        process.start(program, arguments);
        // Generous, since a start under load is slow: only a start that never comes is a failure.
        if (process.waitForStarted(60000))
            return true;
        why = process.errorString();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        if (attempt == 1) {
            qWarning().noquote() << QStringLiteral("could not start %1 (%2), a failure of the "
                                                   "system, not of the program; trying once more")
                                        .arg(program, why);
        }
    }
    QTest::qFail(qPrintable(QStringLiteral("could not start %1 twice: %2").arg(program, why)),
                 __FILE__, __LINE__);
    return false;
}
