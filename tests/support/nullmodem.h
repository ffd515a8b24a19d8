// SPDX-License-Identifier: MIT
#ifndef NULLMODEM_H
#define NULLMODEM_H

#include <QString>

#ifndef Q_OS_WIN
#include <QProcess>
#include <QTemporaryDir>
#endif

// Two serial ports joined by a null-modem cable: what one end sends, the other receives.
//
// On Unix they are two pseudo-terminals joined by socat, whose ends are symbolic links in a
// temporary directory; socat stops when the object goes. On Windows they are the pair of COM
// ports that the test session joins, named by CORE_TEST_SERIAL_PORT and CORE_TEST_SERIAL_PEER:
// the same ports as the SerialLine there, so only one of the two may be held at a time.
class NullModem
{
public:
    NullModem();
    ~NullModem();
    Q_DISABLE_COPY(NullModem)

    // Makes the cable ready; false (with the reason in errorString()) when its ends do not
    // appear.
    bool start();
    QString errorString() const { return m_error; }

    QString firstEnd() const;
    QString secondEnd() const;

private:
    QString m_error;
#ifdef Q_OS_WIN
    QString m_firstEnd;
    QString m_secondEnd;
#else
    QTemporaryDir m_dir;
    QProcess m_socat;
#endif
};

#endif // NULLMODEM_H
