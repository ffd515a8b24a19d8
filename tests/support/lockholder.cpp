// SPDX-License-Identifier: MIT
#include "lockholder.h"

#include <QtDebug>

namespace {

// Takes the lock (a read takes it in a deferred transaction), says so, keeps it until its standard
// input ends, then rolls back.
const char script[] = "import sqlite3, sys\n"
                      "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                      "db.execute('begin ' + sys.argv[2])\n"
                      "db.execute('select count(*) from sqlite_master').fetchall()\n"
                      "print('locked', flush=True)\n"
                      "sys.stdin.read()\n"
                      "db.execute('rollback')\n";

} // namespace

LockHolder::LockHolder(const QString &fileName, Kind kind)
{
    const QString mode = kind == ExclusiveLock ? QStringLiteral("exclusive")
        : kind == WriteLock                    ? QStringLiteral("immediate")
                                               : QStringLiteral("deferred");
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("python3"),
                    { QStringLiteral("-c"), QString::fromLatin1(script), fileName, mode });
    while (m_process.waitForReadyRead(10000)) {
        if (m_process.canReadLine()) {
            m_holding = m_process.readLine().trimmed() == "locked";
            break;
        }
    }
    if (!m_holding)
        qWarning() << "could not lock" << fileName << m_process.errorString();
}

LockHolder::~LockHolder()
{
    release();
}

void LockHolder::release()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(10000))
        m_process.kill();
    m_process.waitForFinished();
    m_holding = false;
}
