// SPDX-License-Identifier: MIT
#include "nullmodem.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

// The Unix cable is two raw pseudo-terminals that socat joins and names by links in m_dir. start()
// launches socat and waits for both links to appear. The destructor stops socat if it is still
// running.
NullModem::NullModem() = default;

// socat is stopped only while it runs. terminate() comes first so it can close both terminals;
// kill() follows if it has not ended within five seconds.
NullModem::~NullModem()
{
    if (m_socat.state() == QProcess::NotRunning)
        return;
    m_socat.terminate();
    if (!m_socat.waitForFinished(5000)) {
        m_socat.kill();
        m_socat.waitForFinished(5000);
    }
}

bool NullModem::start()
{
    // Each end is a raw pseudo-terminal without echo, so bytes cross unchanged, and socat links it
    // to the given path in the temporary directory.
    const auto end = [](const QString &link) {
        return QStringLiteral("pty,raw,echo=0,link=%1").arg(link);
    };
    // socat's own error messages go straight to the test's standard error instead of being
    // buffered unread.
    m_socat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_socat.start(QStringLiteral("socat"), { end(firstEnd()), end(secondEnd()) });
    if (!m_socat.waitForStarted(10000)) {
        m_error = QStringLiteral("socat did not start: %1").arg(m_socat.errorString());
        return false;
    }
    // socat makes the links once both terminals exist; the machine may be slow to get there.
    QDeadlineTimer deadline(20000);
    // Polls every 10 ms until both links exist. It fails if 20 seconds pass, or if socat exits
    // first, for example because it could not make a link.
    while (!(QFileInfo::exists(firstEnd()) && QFileInfo::exists(secondEnd()))) {
        if (deadline.hasExpired() || m_socat.state() != QProcess::Running) {
            m_error = QStringLiteral("socat made no pseudo-terminals");
            return false;
        }
        QThread::msleep(10);
    }
    return true;
}

QString NullModem::firstEnd() const
{
    return m_dir.filePath(QStringLiteral("first"));
}

QString NullModem::secondEnd() const
{
    return m_dir.filePath(QStringLiteral("second"));
}
