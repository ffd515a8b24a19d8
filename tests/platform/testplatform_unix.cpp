// SPDX-License-Identifier: MIT
#include "testplatform.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

LinePeer::LinePeer()
{
    int slave = -1;
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    // Raw mode passes the bytes unaltered. name receives the slave's absolute path, and devicePath
    // keeps absolute paths unchanged.
    if (::openpty(&m_master, &slave, name, &raw, nullptr) != 0) {
        m_master = -1;
        m_error = "no pseudo-terminal";
        return;
    }
    // Only the port under test keeps the slave side open.
    ::close(slave);
    // The path is ASCII, so it is widened one unit at a time.
    for (const char *c = name; *c; ++c)
        m_portName += char16_t(*c);
}

LinePeer::~LinePeer()
{
    if (m_master >= 0)
        ::close(m_master);
}

bool LinePeer::send(const std::string &bytes) const
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Partial writes loop on. After EINTR, count is -1 and adds nothing, so the same bytes are
        // tried again.
        const ssize_t count = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno != EINTR)
            return false;
        done += count > 0 ? std::size_t(count) : 0;
    }
    return true;
}

std::string LinePeer::receive(std::size_t count, int timeoutMs) const
{
    std::string bytes;
    while (bytes.size() < count) {
        pollfd entry{ m_master, POLLIN, 0 };
        // The timeout starts again for each read, so it bounds quiet time, not the whole call.
        if (::poll(&entry, 1, timeoutMs) <= 0)
            break;
        char buffer[4096];
        // Never reads past count, so bytes that follow are left for the next call.
        const std::size_t wanted = std::min(sizeof buffer, count - bytes.size());
        const ssize_t got = ::read(m_master, buffer, wanted);
        if (got <= 0)
            break;
        bytes.append(buffer, std::size_t(got));
    }
    return bytes;
}

void LinePeer::drain(int quietMs) const
{
    // Stops after the first receive that sees quietMs without a byte.
    while (!receive(65536, quietMs).empty()) { }
}

namespace Platform {

const int busyError = EBUSY;
const int missingError = ENOENT;
const char16_t missingPort[] = u"ttyNoSuchPort7";

// A native build never runs under Wine.
bool skipUnderWine(const char *)
{
    return false;
}

} // namespace Platform
