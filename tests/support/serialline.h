// SPDX-License-Identifier: MIT
#ifndef SERIALLINE_H
#define SERIALLINE_H

#include <QByteArray>
#include <QString>

// The test's own serial line, empty when it is made: the device under test opens the near end
// by portName(), and the test talks through the far end, as a device at the other end of a
// cable would.
//
// On Unix the line is a pseudo-terminal of its own, whose master side the test keeps. On
// Windows it is the pair of COM ports that the test session joins as a null modem, the near one
// named by the environment's CORE_TEST_SERIAL_PORT and the far one by CORE_TEST_SERIAL_PEER; the
// line is shared by every case, so it is brought to 9600 8N1 without flow control and emptied at
// both ends whenever one is made.
class SerialLine
{
public:
    SerialLine();
    ~SerialLine();
    Q_DISABLE_COPY(SerialLine)

    // False, with the reason in errorString(), when the line cannot be used.
    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    // The name by which the device under test opens the near end.
    QString portName() const { return m_portName; }

    bool send(const QByteArray &bytes) const;
    // Reads from the far end until count bytes arrived or timeoutMs passed without any.
    QByteArray receive(int count, int timeoutMs = 10000) const;
    // Hangs up the line, so that the near end's next read fails. False where the test cannot:
    // on Windows the line's ports stay joined for the whole session.
    bool hangUp();

private:
    QString m_portName;
    QString m_error;
#ifdef Q_OS_WIN
    void *m_peer;
#else
    int m_master = -1;
#endif
};

#endif // SERIALLINE_H
