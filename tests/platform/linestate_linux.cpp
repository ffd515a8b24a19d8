// SPDX-License-Identifier: MIT
#include "testplatform.h"

// The kernel's own termios, which reports any rate as a number; its header clashes with the C
// library's <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace {

int parityCode(tcflag_t flags)
{
    if (!(flags & PARENB))
        return 0;
    if (flags & CMSPAR)
        return flags & PARODD ? 3 : 4;
    return flags & PARODD ? 1 : 2;
}

} // namespace

bool readLineState(void *handle, LineState &state)
{
    termios2 line{};
    if (::ioctl(int(reinterpret_cast<std::intptr_t>(handle)), TCGETS2, &line) != 0)
        return false;
    const tcflag_t size = line.c_cflag & CSIZE;
    state.baudRate = line.c_ospeed;
    state.dataBits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
    state.parity = parityCode(line.c_cflag);
    // One stop bit more than one is 1.5 with 5 data bits, 2 otherwise.
    state.stopBits = !(line.c_cflag & CSTOPB) ? 0 : size == CS5 ? 1 : 2;
    state.ctsFlow = line.c_cflag & CRTSCTS;
    state.xonOutput = line.c_iflag & IXON;
    return true;
}

bool holdOutputByFlowControl(void *handle)
{
    const int fd = int(reinterpret_cast<std::intptr_t>(handle));
    termios2 line{};
    if (::ioctl(fd, TCGETS2, &line) != 0)
        return false;
    line.c_cflag |= CRTSCTS;
    line.c_iflag |= IXON;
    return ::ioctl(fd, TCSETS2, &line) == 0;
}
