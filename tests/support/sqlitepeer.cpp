// SPDX-License-Identifier: MIT
#include "sqlitepeer.h"

#include "childprocess.h"

#include <QtDebug>

SqlitePeer::SqlitePeer(const QStringList &arguments)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!startChildProcess(m_process, QStringLiteral(SQLITEPEER), arguments))
        return;
    // Waits until a whole line is there, up to 10 seconds per wait; the loop also stops once no
    // more data arrives.
    while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) { }
    // Only a first line that reads exactly "ready" after trimming counts; anything else, or no
    // line, leaves m_ready false.
    m_ready = m_process.canReadLine() && m_process.readLine().trimmed() == "ready";
    if (!m_ready)
        qWarning() << "sqlitepeer" << arguments << "not ready:" << m_process.errorString();
}

SqlitePeer::~SqlitePeer()
{
    finish();
}

bool SqlitePeer::finish()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Closing standard input is what tells the peer to end; one still running after 10 seconds
        // is killed.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        // Waits again, up to Qt's default 30 seconds, so that a killed peer's exit status can be
        // read.
        m_process.waitForFinished();
    }
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

QStringList SqlitePeer::lock(const QString &fileName, const QString &kind)
{
    return { QStringLiteral("lock"), fileName, kind };
}

QString runSqlitePeer(const QStringList &arguments)
{
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!startChildProcess(peer, QStringLiteral(SQLITEPEER), arguments))
        return QString();
    // Closing input at once lets a peer that waits on it run through. A failure gives the same
    // empty text as an empty first line.
    peer.closeWriteChannel();
    if (!peer.waitForFinished(60000) || peer.exitStatus() != QProcess::NormalExit
        || peer.exitCode() != 0)
        return QString();
    // Only the first line of output is returned; any later lines are ignored.
    return QString::fromUtf8(peer.readLine()).trimmed();
}
