// SPDX-License-Identifier: MIT
#include "serialline.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

SerialLine::SerialLine()
{
    int slave = -1;
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    // The terminal is made raw at creation, so bytes pass without line editing or echo; name
    // receives the slave's path.
    if (openpty(&m_master, &slave, name, &raw, nullptr) != 0) {
        m_master = -1;
        m_error = QStringLiteral("no pseudo-terminal");
        return;
    }
    // Only the device under test keeps the slave side open.
    ::close(slave);
    m_portName = QFile::decodeName(name);
}

SerialLine::~SerialLine()
{
    hangUp();
}

// Closing the master makes the slave's next read fail. Setting -1 makes a later call, such as the
// destructor's, do nothing. This always succeeds on Unix.
bool SerialLine::hangUp()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
    return true;
}

bool SerialLine::send(const QByteArray &bytes) const
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // Loops over partial writes; a write interrupted by a signal (EINTR) is retried, and any
        // other error fails.
        const ssize_t count = ::write(m_master, bytes.constData() + done, bytes.size() - done);
        if (count < 0 && errno != EINTR)
            return false;
        done += qMax<ssize_t>(count, 0);
    }
    return true;
}

QByteArray SerialLine::receive(int count, int timeoutMs) const
{
    QByteArray bytes;
    while (bytes.size() < count) {
        pollfd entry{ m_master, POLLIN, 0 };
        // The wait restarts on every pass, so timeoutMs bounds silence, not the whole call. A
        // time-out or poll error returns whatever has arrived so far.
        if (::poll(&entry, 1, timeoutMs) <= 0)
            break;
        char buffer[4096];
        const ssize_t got
            = ::read(m_master, buffer, qMin<qsizetype>(sizeof buffer, count - bytes.size()));
        if (got <= 0)
            break;
        bytes.append(buffer, int(got));
    }
    return bytes;
}
