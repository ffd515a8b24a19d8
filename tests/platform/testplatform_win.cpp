// SPDX-License-Identifier: MIT
#include "testplatform.h"

#include <cstdio>
#include <cstdlib>

#include <windows.h>

namespace {

// The set-up names the ports by environment variables; both ends run on Linux pseudo-terminals.
std::u16string portFromEnvironment(const char *variable)
{
    std::u16string name;
    if (const char *value = std::getenv(variable)) {
        for (const char *c = value; *c; ++c)
            name += char16_t(*c);
    }
    return name;
}

// Reads end after readTotal milliseconds, writes after 30 seconds.
bool peerTimeouts(HANDLE handle, DWORD readTotal)
{
    // The fields are, in order: interval 0, read multiplier 0, read total readTotal, write
    // multiplier 0, write total 30000 ms. With interval 0, a ReadFile returns once it has all the
    // bytes asked for or readTotal ms have passed.
    COMMTIMEOUTS timeouts{ 0, 0, readTotal, 0, 30000 };
    return SetCommTimeouts(handle, &timeouts);
}

} // namespace

LinePeer::LinePeer()
    : m_portName(portFromEnvironment("PLATFORM_TEST_PORT")), m_handle(INVALID_HANDLE_VALUE)
{
    const std::u16string peer = portFromEnvironment("PLATFORM_TEST_PEER");
    // m_handle stays INVALID_HANDLE_VALUE, so the destructor closes nothing.
    if (m_portName.empty() || peer.empty()) {
        m_error = "PLATFORM_TEST_PORT and PLATFORM_TEST_PEER name no COM ports";
        return;
    }
    // COM ports are opened by their "\\.\" device path.
    const std::u16string path = u"\\\\.\\" + peer;
    // Share mode 0 keeps any other opener off the peer's port.
    m_handle
        = CreateFileW(reinterpret_cast<const wchar_t *>(path.c_str()), GENERIC_READ | GENERIC_WRITE,
                      0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    DCB line{};
    line.DCBlength = sizeof line;
    if (m_handle == INVALID_HANDLE_VALUE || !GetCommState(m_handle, &line)) {
        m_error = "the peer's COM port does not open: error " + std::to_string(GetLastError());
        return;
    }
    // Fixed at 9600 baud, 8N1, binary, with no CTS, DSR or XON/XOFF flow, so the peer's own output
    // is never held back.
    line.BaudRate = 9600;
    line.ByteSize = 8;
    line.Parity = NOPARITY;
    line.StopBits = ONESTOPBIT;
    line.fBinary = 1;
    line.fOutxCtsFlow = 0;
    line.fOutxDsrFlow = 0;
    line.fOutX = 0;
    line.fInX = 0;
    // On failure the handle stays open, and the destructor still closes it.
    if (!SetCommState(m_handle, &line))
        m_error = "the peer's COM port takes no settings: error " + std::to_string(GetLastError());
}

LinePeer::~LinePeer()
{
    if (m_handle != INVALID_HANDLE_VALUE)
        CloseHandle(m_handle);
}

bool LinePeer::send(const std::string &bytes) const
{
    DWORD done = 0;
    // The timeouts are set again before each write, because receive changes them; the call is true
    // only when every byte was written within 30 seconds.
    return peerTimeouts(m_handle, 0)
        && WriteFile(m_handle, bytes.data(), DWORD(bytes.size()), &done, nullptr)
        && done == bytes.size();
}

std::string LinePeer::receive(std::size_t count, int timeoutMs) const
{
    std::string bytes;
    // Here timeoutMs bounds each ReadFile as a whole. For example, with count 10 and four bytes
    // arriving, the first read returns 4 after timeoutMs, the next returns 0 after timeoutMs more,
    // and the loop ends with 4 bytes.
    if (!peerTimeouts(m_handle, DWORD(timeoutMs)))
        return bytes;
    while (bytes.size() < count) {
        char buffer[4096];
        // At most 4096, which always fits a DWORD.
        const DWORD wanted = DWORD(std::min(sizeof buffer, count - bytes.size()));
        DWORD got = 0;
        if (!ReadFile(m_handle, buffer, wanted, &got, nullptr) || got == 0)
            break;
        bytes.append(buffer, got);
    }
    return bytes;
}

void LinePeer::drain(int quietMs) const
{
    while (!receive(65536, quietMs).empty()) { }
}

bool readLineState(void *handle, LineState &state)
{
    DCB line{};
    line.DCBlength = sizeof line;
    if (!GetCommState(handle, &line))
        return false;
    // The DCB's raw values are copied unchanged, parity and stop bits included.
    state.baudRate = line.BaudRate;
    state.dataBits = line.ByteSize;
    state.parity = line.Parity;
    state.stopBits = line.StopBits;
    state.ctsFlow = line.fOutxCtsFlow;
    state.xonOutput = line.fOutX;
    return true;
}

bool holdOutputByFlowControl(void *handle)
{
    DCB line{};
    line.DCBlength = sizeof line;
    // The state is read and then written back, so only the two flow-control bits change.
    if (!GetCommState(handle, &line))
        return false;
    line.fOutxCtsFlow = 1;
    line.fOutX = 1;
    return SetCommState(handle, &line);
}

namespace Platform {

// CreateFile on a COM port that another opener holds fails with access denied.
const int busyError = ERROR_ACCESS_DENIED;
const int missingError = ERROR_FILE_NOT_FOUND;
const char16_t missingPort[] = u"COM99";

bool skipUnderWine(const char *limitation)
{
    // Wine's ntdll exports its version; Windows' does not.
    static const bool underWine
        = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    if (underWine)
        std::printf("Skipped under Wine: %s\n", limitation);
    return underWine;
}

} // namespace Platform
