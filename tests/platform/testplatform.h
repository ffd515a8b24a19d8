// SPDX-License-Identifier: MIT
#ifndef TESTPLATFORM_H
#define TESTPLATFORM_H

#include <cstddef>
#include <ostream>
#include <string>

// What the contract test of the platform layer needs of the platform it runs on, one
// implementation file per platform, like the layer itself.

// The far end of the serial line under test, driven by the test itself, as a device on the other
// end of a cable would be. Natively it is the master side of a pseudo-terminal whose slave side
// is the port under test. Under Wine it is a second COM port on the other pseudo-terminal of a
// socat pair (a Windows program cannot reach a master side), set up by tools/test-win32.sh.
class LinePeer
{
public:
    LinePeer();
    ~LinePeer();
    LinePeer(const LinePeer &) = delete;
    LinePeer &operator=(const LinePeer &) = delete;

    // Why the line cannot be used; empty when it can.
    const std::string &error() const { return m_error; }
    // The name by which the port under test is opened.
    const std::u16string &portName() const { return m_portName; }

    bool send(const std::string &bytes) const;
    // Reads until count bytes have come or timeoutMs passed without a byte.
    std::string receive(std::size_t count, int timeoutMs) const;
    // Reads and drops whatever comes until the line has been quiet for quietMs.
    void drain(int quietMs) const;

private:
    std::string m_error;
    std::u16string m_portName;
#ifdef _WIN32
    void *m_handle;
#else
    int m_master = -1;
#endif
};

// What a port's line is set to, as the platform reports it through the port's handle, in the
// codes of Serial::Parity and Serial::StopBits.
struct LineState
{
    long long baudRate;
    int dataBits;
    int parity;
    int stopBits;
    bool ctsFlow; // output held by CTS
    bool xonOutput; // output held by XON/XOFF

    bool operator==(const LineState &other) const
    {
        return baudRate == other.baudRate && dataBits == other.dataBits && parity == other.parity
            && stopBits == other.stopBits && ctsFlow == other.ctsFlow
            && xonOutput == other.xonOutput;
    }
};

inline std::ostream &operator<<(std::ostream &stream, const LineState &state)
{
    return stream << state.baudRate << " baud, " << state.dataBits << " data bits, parity "
                  << state.parity << ", stop bits " << state.stopBits
                  << (state.ctsFlow ? ", CTS flow" : "") << (state.xonOutput ? ", XON/XOFF" : "");
}

bool readLineState(void *handle, LineState &state);
// Turns on CTS and XON/XOFF flow control of output, as another program may have left the line.
bool holdOutputByFlowControl(void *handle);

// Where the platforms differ in what the same contract looks like.
namespace Platform {

// The system's error for a port that another opener holds, and for one that does not exist.
extern const int busyError;
extern const int missingError;
extern const char16_t missingPort[];

// Skips a case under Wine, where it relies on a way in which Wine departs from Windows: true
// there, after naming the limitation in the output.
bool skipUnderWine(const char *limitation);

} // namespace Platform

#endif // TESTPLATFORM_H
