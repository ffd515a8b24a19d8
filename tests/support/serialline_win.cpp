// SPDX-License-Identifier: MIT
#include "serialline.h"

#include <QtGlobal>

#include <qt_windows.h>

namespace {

HANDLE openPort(const QString &name)
{
    const QString path = QLatin1String("\\\\.\\") + name;
    return CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()),
                       GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// 9600 8N1, binary, without flow control either way, DTR and RTS on: whatever an earlier case
// set is undone.
bool setPlainLine(HANDLE port)
{
    DCB line{};
    line.DCBlength = sizeof line;
    if (!GetCommState(port, &line))
        return false;
    line.BaudRate = CBR_9600;
    line.ByteSize = 8;
    line.Parity = NOPARITY;
    line.StopBits = ONESTOPBIT;
    line.fBinary = 1;
    line.fParity = 0;
    line.fOutxCtsFlow = 0;
    line.fOutxDsrFlow = 0;
    line.fDtrControl = DTR_CONTROL_ENABLE;
    line.fDsrSensitivity = 0;
    line.fOutX = 0;
    line.fInX = 0;
    line.fErrorChar = 0;
    line.fNull = 0;
    line.fRtsControl = RTS_CONTROL_ENABLE;
    line.fAbortOnError = 0;
    return SetCommState(port, &line);
}

// Reads end readTotal milliseconds after they begin, writes after 30 seconds.
bool setTimeouts(HANDLE port, DWORD readTotal)
{
    COMMTIMEOUTS timeouts{ 0, 0, readTotal, 0, 30000 };
    return SetCommTimeouts(port, &timeouts);
}

// Drops whatever the port receives until it has been quiet for quietMs: bytes an earlier case
// left on their way through the line arrive only as it is read.
bool drain(HANDLE port, DWORD quietMs)
{
    if (!setTimeouts(port, quietMs))
        return false;
    char buffer[65536];
    DWORD got = 0;
    do {
        if (!ReadFile(port, buffer, sizeof buffer, &got, nullptr))
            return false;
    } while (got > 0);
    return PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
}

QString lastError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), qt_error_string(int(GetLastError())));
}

} // namespace

SerialLine::SerialLine()
    : m_portName(qEnvironmentVariable("CORE_TEST_SERIAL_PORT")), m_peer(INVALID_HANDLE_VALUE)
{
    const QString peerName = qEnvironmentVariable("CORE_TEST_SERIAL_PEER");
    if (m_portName.isEmpty() || peerName.isEmpty()) {
        m_error = QStringLiteral("CORE_TEST_SERIAL_PORT and CORE_TEST_SERIAL_PEER name no COM "
                                 "ports: the test session joins two as the test's line");
        return;
    }
    m_peer = openPort(peerName);
    if (m_peer == INVALID_HANDLE_VALUE || !setPlainLine(m_peer)) {
        m_error = lastError("the far end of the line does not open as a COM port");
        return;
    }
    // The near end is the device's, opened here only to set and empty it.
    const HANDLE port = openPort(m_portName);
    if (port == INVALID_HANDLE_VALUE) {
        m_error = lastError("the near end of the line does not open");
        return;
    }
    const bool ready = setPlainLine(port) && drain(port, 50) && drain(m_peer, 50);
    if (!ready)
        m_error = lastError("the line cannot be set or emptied");
    CloseHandle(port);
}

SerialLine::~SerialLine()
{
    if (m_peer != INVALID_HANDLE_VALUE)
        CloseHandle(m_peer);
}

bool SerialLine::hangUp()
{
    return false;
}

bool SerialLine::send(const QByteArray &bytes) const
{
    DWORD done = 0;
    return setTimeouts(m_peer, 0)
        && WriteFile(m_peer, bytes.constData(), DWORD(bytes.size()), &done, nullptr)
        && done == DWORD(bytes.size());
}

QByteArray SerialLine::receive(int count, int timeoutMs) const
{
    QByteArray bytes;
    if (!setTimeouts(m_peer, DWORD(timeoutMs)))
        return bytes;
    while (bytes.size() < count) {
        char buffer[4096];
        const DWORD wanted = DWORD(qMin<qsizetype>(sizeof buffer, count - bytes.size()));
        DWORD got = 0;
        if (!ReadFile(m_peer, buffer, wanted, &got, nullptr) || got == 0)
            break;
        bytes.append(buffer, int(got));
    }
    return bytes;
}
