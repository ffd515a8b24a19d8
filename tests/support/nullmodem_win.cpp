// SPDX-License-Identifier: MIT
#include "nullmodem.h"

// On Windows nothing is opened or started: the two ends are just the COM port names that start()
// reads from the environment.
NullModem::NullModem() = default;

NullModem::~NullModem() = default;

bool NullModem::start()
{
    m_firstEnd = qEnvironmentVariable("CORE_TEST_SERIAL_PORT");
    m_secondEnd = qEnvironmentVariable("CORE_TEST_SERIAL_PEER");
    // An unset variable reads as empty, so either one missing or blank fails.
    if (m_firstEnd.isEmpty() || m_secondEnd.isEmpty()) {
        m_error = QStringLiteral("CORE_TEST_SERIAL_PORT and CORE_TEST_SERIAL_PEER name no COM "
                                 "ports: the test session joins two as a null modem");
        return false;
    }
    return true;
}

QString NullModem::firstEnd() const
{
    return m_firstEnd;
}

QString NullModem::secondEnd() const
{
    return m_secondEnd;
}
