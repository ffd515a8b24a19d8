// SPDX-License-Identifier: MIT
// What Serial relies on of its platform layer, the same cases and expected results on every
// platform: natively against the Linux terminal code, under Wine against the Win32 code.

#include "testplatform.h"

#include <serial_p.h>

#include <doctest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The value handle() is expected to report whenever no port is open, on every platform: -1
// converted to a pointer.
void *const invalidHandle = reinterpret_cast<void *>(static_cast<std::intptr_t>(-1));

// Truncates to whole milliseconds, so a wait of 999.9 ms counts as 999; clockSlackMs absorbs this.
long long millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Bytes 0 to 255 in order, NUL and 0xFF included, so any byte the line alters, drops or adds shows
// as a mismatch.
std::string allByteValues()
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    return bytes;
}

// Allocates count bytes, then shrinks the string to what read reported, so a short read returns
// only the bytes that came. This relies on read returning a value from 0 to count.
std::string readFrom(SerialPrivate &port, std::uint32_t count, int &error)
{
    std::string bytes(count, '\0');
    const std::int64_t got = port.read(&bytes[0], count, error);
    bytes.resize(std::size_t(got));
    return bytes;
}

// The size is narrowed to 32 bits; every case here writes at most 64 KiB.
std::int64_t writeTo(SerialPrivate &port, const std::string &bytes, int &error)
{
    return port.write(bytes.data(), std::uint32_t(bytes.size()), error);
}

// Polls every 5 ms for up to 10 s. It requires exact equality, so more bytes than expected also
// end in false after the deadline.
bool waitForWaitingBytes(const SerialPrivate &port, std::int64_t count)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (port.bytesWaiting() != count) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The port under test on the near end of a line, opened at 9600 8N1, and the peer on the far
// end; whatever an earlier case left on the line is gone.
struct Line
{
    LinePeer peer;
    SerialPrivate port;

    // The order matters: the peer must be up before its port name is opened, and the far end is
    // drained before the near input is cleared, so nothing left over from an earlier case reaches
    // either side.
    Line()
    {
        REQUIRE_MESSAGE(peer.error().empty(), peer.error());
        int error = 0;
        REQUIRE(port.open(SerialPrivate::devicePath(peer.portName()), true, true, error));
        REQUIRE(error == 0);
        // The fields are rate, data bits, parity and stop bits. As the row names below show,
        // parity 0 to 4 means none, odd, even, mark and space, and stop bits 0 means one stop bit
        // while 2 means two.
        REQUIRE(port.setSettings({ 9600, 8, 0, 0 }));
        peer.drain(50);
        port.clearInput();
    }

    // Writes into the line until a write comes back short: nobody reads the far end.
    void fill()
    {
        // Zero time-outs everywhere, so each write gives up on a full line instead of waiting for
        // room.
        REQUIRE(port.setTimeouts(0, 0, 0));
        const std::string chunk(256, 'x');
        int error = 0;
        std::int64_t written = std::int64_t(chunk.size());
        // At most 4096 chunks of 256 bytes, 1 MiB. A line that never fills ends the loop with full
        // writes and fails the REQUIRE below instead of looping forever.
        for (int i = 0; i < 4096 && written == std::int64_t(chunk.size()); ++i)
            written = writeTo(port, chunk, error);
        REQUIRE(written < std::int64_t(chunk.size()));
        REQUIRE(error == 0);
    }
};

// Sends one byte every intervalMs from another thread, count times or until it goes.
class Trickle
{
public:
    // The thread starts in the initialiser list and reads m_stop, which is declared before
    // m_thread and so exists by then. It sleeps before each byte, so the first byte arrives one
    // interval after construction, and the letters cycle a to z.
    Trickle(const LinePeer &peer, int intervalMs, int count)
        : m_thread([this, &peer, intervalMs, count] {
            for (int i = 0; i < count && !m_stop; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
                peer.send(std::string(1, char('a' + i % 26)));
            }
        })
    { }
    // The stop flag is read only between bytes, so destruction can wait up to one interval.
    ~Trickle()
    {
        m_stop = true;
        m_thread.join();
    }
    Trickle(const Trickle &) = delete;
    Trickle &operator=(const Trickle &) = delete;

private:
    // This member must stay declared before m_thread, or the thread could read it before it is
    // initialised.
    std::atomic<bool> m_stop{ false };
    std::thread m_thread;
};

// Frees a transfer that waits longer than any case allows, so that a wrong time-out fails the
// case by its elapsed time instead of hanging the test.
class Rescue
{
public:
    // The predicate form catches a destructor that ran before the wait began, as well as spurious
    // wake-ups. The action runs only if 15 s pass first. Because the actions capture the Line by
    // reference, each case scopes its Rescue to end before the Line does.
    explicit Rescue(std::function<void()> action)
        : m_thread([this, action] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::seconds(15), [this] { return m_over; }))
                action();
        })
    { }
    // Setting the flag under the mutex keeps the waiting thread from checking it between its test
    // and its sleep, which would lose the notification.
    ~Rescue()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_over = true;
        }
        m_done.notify_one();
        m_thread.join();
    }
    Rescue(const Rescue &) = delete;
    Rescue &operator=(const Rescue &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_over = false;
    // Declared last, so the mutex, condition and flag are all built before the thread touches
    // them.
    std::thread m_thread;
};

// The measured times go to the output as well, to compare the platforms by.
void reportTiming(const char *transfer, const char *row, std::size_t bytes, long long ms)
{
    // Prints one line per transfer, whether the case passes or fails.
    std::printf("%s time-out | %s | %zu bytes | %lld ms\n", transfer, row, bytes, ms);
}

// A time-out promises a lower bound; the clocks of the platform and of the test may round a
// few milliseconds apart. The upper bound only tells which limit ended the transfer, with room
// for a busy machine: a wrong meaning is off by seconds, or waits where it should not.
constexpr long long clockSlackMs = 50;
// For example, a read expected at 1010 ms passes anywhere from 960 ms to 3510 ms.
constexpr long long busyMachineMs = 2500;

} // namespace

// Every call is made on a port that was never opened; clearInput and close must simply return.
TEST_CASE("a port that is not open refuses everything and reports nothing waiting")
{
    SerialPrivate port;
    CHECK(!port.isOpen());
    CHECK(port.handle() == invalidHandle);
    CHECK(!port.setSettings({ 9600, 8, 0, 0 }));
    CHECK(!port.setTimeouts(50, 500, 1000));
    CHECK(port.bytesWaiting() == 0);
    port.clearInput();
    port.close();
    CHECK(!port.isOpen());
    CHECK(port.handle() == invalidHandle);
}

// Closing a closed port must leave it closed with the invalid handle, and the same object must
// open again afterwards.
TEST_CASE("open, close and open again")
{
    LinePeer peer;
    REQUIRE_MESSAGE(peer.error().empty(), peer.error());
    const std::u16string path = SerialPrivate::devicePath(peer.portName());
    SerialPrivate port;
    int error = 0;
    REQUIRE(port.open(path, true, true, error));
    CHECK(error == 0);
    CHECK(port.isOpen());
    CHECK(port.handle() != invalidHandle);

    port.close();
    CHECK(!port.isOpen());
    CHECK(port.handle() == invalidHandle);
    port.close();
    CHECK(port.handle() == invalidHandle);

    REQUIRE(port.open(path, true, true, error));
    CHECK(port.isOpen());
}

TEST_CASE("a port opened for reading or writing only")
{
    struct Row
    {
        const char *name;
        bool read;
        bool write;
    };
    const Row rows[] = { { "reading", true, false },
                         { "writing", false, true },
                         { "reading and writing", true, true } };
    for (const Row &row : rows) {
        SUBCASE(row.name)
        {
            LinePeer peer;
            REQUIRE_MESSAGE(peer.error().empty(), peer.error());
            SerialPrivate port;
            int error = 0;
            REQUIRE(
                port.open(SerialPrivate::devicePath(peer.portName()), row.read, row.write, error));
            // The 5 s totals turn a direction that does not work into a short transfer instead of
            // a hang.
            REQUIRE(port.setTimeouts(0, 5000, 5000));
            if (row.write) {
                CHECK(writeTo(port, "out", error) == 3);
                CHECK(peer.receive(3, 5000) == "out");
            }
            if (row.read) {
                REQUIRE(peer.send("in"));
                CHECK(readFrom(port, 2, error) == "in");
            }
            CHECK(error == 0);
        }
    }
}

// The second opener must fail with the platform's busy code and leave its own object unopened.
TEST_CASE("a port in use refuses a second opener"
          * doctest::skip(Platform::skipUnderWine(
              "exclusive use of a COM port: Wine checks sharing modes only for regular files and "
              "directories, so a second CreateFile of an open port succeeds")))
{
    Line line;
    SerialPrivate second;
    int error = 0;
    CHECK(!second.open(SerialPrivate::devicePath(line.peer.portName()), true, true, error));
    CHECK(error == Platform::busyError);
    CHECK(!second.isOpen());
    CHECK(second.handle() == invalidHandle);

    // The first opener keeps a working port.
    error = 0;
    CHECK(writeTo(line.port, "still", error) == 5);
    CHECK(line.peer.receive(5, 5000) == "still");
}

TEST_CASE("a closed port can be opened by the next opener")
{
    LinePeer peer;
    REQUIRE_MESSAGE(peer.error().empty(), peer.error());
    const std::u16string path = SerialPrivate::devicePath(peer.portName());
    int error = 0;
    SerialPrivate first;
    REQUIRE(first.open(path, true, true, error));
    first.close();
    SerialPrivate second;
    CHECK(second.open(path, true, true, error));
    CHECK(error == 0);
}

TEST_CASE("a port that does not exist")
{
    SerialPrivate port;
    int error = 0;
    // Platform::missingPort names a port that does not exist; the error code expected for it is
    // platform-specific.
    CHECK(!port.open(SerialPrivate::devicePath(Platform::missingPort), true, true, error));
    CHECK(error == Platform::missingError);
    CHECK(!port.isOpen());
    CHECK(port.handle() == invalidHandle);

    error = 0;
    // An empty name only has to fail with some error, whatever its code.
    CHECK(!port.open(SerialPrivate::devicePath(u""), true, true, error));
    CHECK(error != 0);
    CHECK(!port.isOpen());
}

TEST_CASE("settings the line takes, with output flow control turned off")
{
    // A pseudo-terminal frames nothing: the kernel keeps it at 8 data bits without parity
    // whatever it is told, so size and parity read back as that; everything else as set.
    struct Row
    {
        const char *name;
        SerialPrivate::LineSettings settings;
        LineState expected;
    };
    // For example, "38400 7E1 on 8 bits" is sent as 7 data bits with even parity but is expected
    // back as 38400, 8 bits, no parity, one stop bit.
    const Row rows[] = {
        { "9600 8N1", { 9600, 8, 0, 0 }, { 9600, 8, 0, 0, false, false } },
        { "50 8O1", { 50, 8, 1, 0 }, { 50, 8, 0, 0, false, false } },
        { "19200 8E2", { 19200, 8, 2, 2 }, { 19200, 8, 0, 2, false, false } },
        { "115200 8M1", { 115200, 8, 3, 0 }, { 115200, 8, 0, 0, false, false } },
        { "230400 8S2", { 230400, 8, 4, 2 }, { 230400, 8, 0, 2, false, false } },
        { "4000000 8N2", { 4000000, 8, 0, 2 }, { 4000000, 8, 0, 2, false, false } },
        { "38400 7E1 on 8 bits", { 38400, 7, 2, 0 }, { 38400, 8, 0, 0, false, false } },
    };
    for (const Row &row : rows) {
        SUBCASE(row.name)
        {
            Line line;
            // Turns on CTS and XON output flow first, so the false flags expected in each row
            // prove that setSettings itself turned them off.
            REQUIRE(holdOutputByFlowControl(line.port.handle()));
            CHECK(line.port.setSettings(row.settings));
            LineState state{};
            REQUIRE(readLineState(line.port.handle(), state));
            CHECK(state == row.expected);
        }
    }
}

TEST_CASE("a rate without a standard code"
          * doctest::skip(Platform::skipUnderWine(
              "rates other than the standard ones: Wine 8.0 sets them through a serial driver's "
              "custom divisor, which a pseudo-terminal does not have, runs the line at 38400 and "
              "reports success")))
{
    Line line;
    // 31250 has no standard rate code, so it must reach the line as that exact number.
    CHECK(line.port.setSettings({ 31250, 8, 0, 0 }));
    LineState state{};
    REQUIRE(readLineState(line.port.handle(), state));
    CHECK(state == LineState{ 31250, 8, 0, 0, false, false });
}

TEST_CASE("invalid settings are refused and change nothing")
{
    // The rate differs from the line's, so that a setting applied before the refusal shows; the
    // values past 255 are valid in their low 8 bits.
    struct Row
    {
        const char *name;
        SerialPrivate::LineSettings settings;
    };
    // 264 is 256 plus 8, parity 256 is 256 plus 0, and stop bits 258 is 256 plus 2. Each is valid
    // in its low byte, so a refusal shows the full value is checked.
    const Row rows[] = {
        { "rate 0", { 0, 8, 0, 0 } },
        { "negative rate", { -9600, 8, 0, 0 } },
        { "4 data bits", { 9600, 4, 0, 0 } },
        { "9 data bits", { 9600, 9, 0, 0 } },
        { "264 data bits", { 9600, 264, 0, 0 } },
        { "parity 5", { 9600, 8, 5, 0 } },
        { "parity -1", { 9600, 8, -1, 0 } },
        { "parity 256", { 9600, 8, 256, 0 } },
        { "stop bits 3", { 9600, 8, 0, 3 } },
        { "stop bits -1", { 9600, 8, 0, -1 } },
        { "stop bits 258", { 9600, 8, 0, 258 } },
    };
    for (const Row &row : rows) {
        SUBCASE(row.name)
        {
            Line line;
            // 19200 8N2 with flow control on differs from every row, so any field applied before
            // the refusal shows in the after state.
            REQUIRE(line.port.setSettings({ 19200, 8, 0, 2 }));
            REQUIRE(holdOutputByFlowControl(line.port.handle()));
            LineState before{};
            REQUIRE(readLineState(line.port.handle(), before));

            CHECK(!line.port.setSettings(row.settings));
            LineState after{};
            REQUIRE(readLineState(line.port.handle(), after));
            CHECK(after == before);
        }
    }
}

TEST_CASE("every byte value passes both ways unchanged")
{
    Line line;
    REQUIRE(line.port.setTimeouts(200, 10000, 10000));
    const std::string bytes = allByteValues();
    int error = 0;
    CHECK(writeTo(line.port, bytes, error) == 256);
    CHECK(line.peer.receive(bytes.size(), 5000) == bytes);
    REQUIRE(line.peer.send(bytes));
    CHECK(readFrom(line.port, 256, error) == bytes);
    CHECK(error == 0);
}

TEST_CASE("64 KiB pass both ways unchanged")
{
    Line line;
    REQUIRE(line.port.setTimeouts(1000, 30000, 30000));
    // The value is i*7 plus i/256, masked to 8 bits. For example, i=0 gives 0 and i=256 gives 1793
    // & 0xff = 1, so each 256-byte block differs and a dropped or repeated block does not compare
    // equal.
    std::string bytes(64 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7 + i / 256) & 0xff);

    // More than the line holds: each side reads while the other writes.
    int writeError = 0;
    std::int64_t written = 0;
    // The port writes on its own thread while the peer receives here; the reverse direction below
    // swaps the roles.
    std::thread writer([&] { written = writeTo(line.port, bytes, writeError); });
    const std::string received = line.peer.receive(bytes.size(), 10000);
    writer.join();
    CHECK(written == std::int64_t(bytes.size()));
    CHECK(writeError == 0);
    CHECK(received == bytes);

    bool sent = false;
    std::thread sender([&] { sent = line.peer.send(bytes); });
    int readError = 0;
    const std::string read = readFrom(line.port, std::uint32_t(bytes.size()), readError);
    sender.join();
    CHECK(sent);
    CHECK(readError == 0);
    CHECK(read == bytes);
}

TEST_CASE("bytes waiting, and clearing the input")
{
    Line line;
    // "stale bytes" is the 11 bytes that are waited for.
    REQUIRE(line.peer.send("stale bytes"));
    REQUIRE(waitForWaitingBytes(line.port, 11));
    line.port.clearInput();
    CHECK(line.port.bytesWaiting() == 0);

    REQUIRE(line.peer.send("fresh"));
    REQUIRE(waitForWaitingBytes(line.port, 5));
    // A 5 s total read time-out, so a bytesWaiting that lied would fail the read instead of
    // hanging it.
    REQUIRE(line.port.setTimeouts(0, 5000, 0));
    int error = 0;
    CHECK(readFrom(line.port, 5, error) == "fresh");
    CHECK(line.port.bytesWaiting() == 0);
}

// Line sets no time-outs, so the read runs with the port as open left it, and it must keep waiting
// until all 5 bytes have arrived.
TEST_CASE("a port without time-outs waits for the whole count")
{
    Line line;
    REQUIRE(line.peer.send("ab"));
    const Clock::time_point start = Clock::now();
    std::thread late([&line] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        line.peer.send("cde");
    });
    int error = 0;
    const std::string got = readFrom(line.port, 5, error);
    const long long elapsed = millisecondsSince(start);
    late.join();
    CHECK(got == "abcde");
    // Only a lower bound is checked: "cde" is sent after 1000 ms, so an earlier return would have
    // been short.
    CHECK(elapsed >= 1000 - clockSlackMs);
}

TEST_CASE("read time-outs")
{
    struct Row
    {
        const char *name;
        std::uint32_t interval;
        std::uint32_t total;
        const char *sentBefore;
        // The rows' expectations count one millisecond per requested byte plus the total. For
        // example, 10 requested with total 1000 gives 1010, 2000 with 500 gives 2500, and a
        // 20-byte trickle every 20 ms gives 400.
        int trickleMs; // one byte every trickleMs after the read began
        int trickleCount;
        std::uint32_t requested;
        // The byte bounds allow a range where timing decides the count, as with 1 to 1999 for the
        // endless trickle.
        std::size_t minimumBytes;
        std::size_t maximumBytes;
        long long expectedMs;
    };
    const Row rows[] = {
        { "nothing arrives: n + total", 0, 1000, "", 0, 0, 10, 0, 0, 1010 },
        { "nothing arrives, an interval: it waits for a first byte", 100, 1000, "", 0, 0, 10, 0, 0,
          1010 },
        { "nothing arrives, all zero: n", 0, 0, "", 0, 0, 10, 0, 0, 10 },
        { "nothing arrives, a large count: n + total", 0, 500, "", 0, 0, 2000, 0, 0, 2500 },
        { "bytes there, then silence: the interval", 200, 20000, "abc", 0, 0, 10, 3, 3, 200 },
        { "a late first byte, then silence: the interval after it", 100, 20000, "", 1000, 1, 10, 1,
          1, 1100 },
        { "a trickle within the interval: the whole count", 1000, 30000, "", 20, 20, 20, 20, 20,
          400 },
        { "an endless trickle within the interval: n + total", 1000, 1000, "", 20, 1000, 2000, 1,
          1999, 3000 },
        { "enough there already: at once", 0, 20000, "abcdef", 0, 0, 4, 4, 4, 0 },
    };
    for (const Row &row : rows) {
        SUBCASE(row.name)
        {
            Line line;
            REQUIRE(line.port.setTimeouts(row.interval, row.total, 0));
            const std::string before = row.sentBefore;
            REQUIRE(line.peer.send(before));
            // The bytes sent before are already buffered when the clock starts, so they cannot be
            // mistaken for a late first byte.
            REQUIRE(waitForWaitingBytes(line.port, std::int64_t(before.size())));

            int error = 0;
            std::string got;
            long long elapsed = 0;
            {
                // Sends the whole requested count, enough to end any read still waiting after 15
                // s.
                Rescue rescue([&line, &row] { line.peer.send(std::string(row.requested, 'r')); });
                const Clock::time_point start = Clock::now();
                // A count of 0 when trickleMs is 0 keeps the thread from sending at all.
                Trickle trickle(line.peer, row.trickleMs, row.trickleMs > 0 ? row.trickleCount : 0);
                got = readFrom(line.port, row.requested, error);
                elapsed = millisecondsSince(start);
            }

            reportTiming("read", row.name, got.size(), elapsed);
            INFO("got " << got.size() << " bytes in " << elapsed << " ms");
            CHECK(got.size() >= row.minimumBytes);
            CHECK(got.size() <= row.maximumBytes);
            // Whatever was read must begin with the bytes sent before the read.
            CHECK(got.substr(0, before.size()) == before.substr(0, got.size()));
            CHECK(elapsed >= row.expectedMs - clockSlackMs);
            CHECK(elapsed <= row.expectedMs + busyMachineMs);
            CHECK(error == 0);
        }
    }
}

TEST_CASE("write time-outs")
{
    struct Row
    {
        const char *name;
        std::uint32_t total;
        std::uint32_t requested;
        long long expectedMs;
    };
    const Row rows[] = {
        { "a full line: n + total", 1000, 100, 1100 },
        { "a full line, total 0: n", 0, 1500, 1500 },
    };
    for (const Row &row : rows) {
        SUBCASE(row.name)
        {
            Line line;
            // fill leaves zero time-outs behind, so the row's total is set after it.
            line.fill();
            REQUIRE(line.port.setTimeouts(0, 0, row.total));

            int error = 0;
            std::int64_t written = 0;
            long long elapsed = 0;
            {
                // Draining the far end makes room and lets a write that waits too long finish.
                Rescue rescue([&line] { line.peer.drain(1000); });
                const Clock::time_point start = Clock::now();
                written = writeTo(line.port, std::string(row.requested, 'y'), error);
                elapsed = millisecondsSince(start);
            }

            reportTiming("write", row.name, std::size_t(written), elapsed);
            INFO("wrote " << written << " bytes in " << elapsed << " ms");
            CHECK(written >= 0);
            // The line stays full for the whole expected time, so the write must come back short,
            // though it may have placed some bytes.
            CHECK(written < std::int64_t(row.requested));
            CHECK(elapsed >= row.expectedMs - clockSlackMs);
            CHECK(elapsed <= row.expectedMs + busyMachineMs);
            CHECK(error == 0);
        }
    }
}
