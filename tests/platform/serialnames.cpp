// SPDX-License-Identifier: MIT
// How port names become device paths, and, on Win32, the list of ports the registry holds.

#include "testplatform.h"

#include <serial_p.h>

#include <doctest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Converts each UTF-16 unit to a char one by one, which keeps the ASCII port names and paths of
// these tests readable when doctest prints or compares them.
std::string narrow(const std::u16string &text)
{
    return std::string(text.begin(), text.end());
}

} // namespace

TEST_CASE("port names and device paths")
{
    struct Row
    {
        const char16_t *name;
        const char16_t *path;
    };
#ifdef _WIN32
    // A bare COM name, with one to three digits, gets the "\\.\" prefix. A name already in
    // device-path form passes unchanged, with either slash style. An empty name gives an empty
    // path.
    const Row rows[] = {
        { u"COM7", u"\\\\.\\COM7" },     { u"COM12", u"\\\\.\\COM12" },
        { u"COM123", u"\\\\.\\COM123" }, { u"\\\\.\\COM7", u"\\\\.\\COM7" },
        { u"//./COM7", u"//./COM7" },    { u"", u"" },
    };
#else
    // A name relative to /dev, even one with a subdirectory such as pts/3, gets "/dev/" in front.
    // An absolute path passes unchanged, even one outside /dev, and an empty name gives an empty
    // path.
    const Row rows[] = {
        { u"ttyS0", u"/dev/ttyS0" },
        { u"pts/3", u"/dev/pts/3" },
        { u"/dev/ttyUSB0", u"/dev/ttyUSB0" },
        { u"/tmp/link", u"/tmp/link" },
        { u"", u"" },
    };
#endif
    for (const Row &row : rows) {
        // The loop has no subcases, so this INFO is what tells which row a failing CHECK belongs
        // to.
        INFO(narrow(row.name));
        // Compared as narrow strings, so that a mismatch prints text rather than char16_t values.
        CHECK(narrow(SerialPrivate::devicePath(row.name)) == narrow(row.path));
    }
}

#ifdef _WIN32

namespace {

// The COM ports the set-up registered with Wine, each on a pseudo-terminal.
std::vector<std::u16string> registeredPorts()
{
    std::vector<std::u16string> ports;
    // The variable is split on whitespace. When it is unset, the list is empty, and the test cases
    // stop on their REQUIRE.
    std::istringstream names(std::getenv("PLATFORM_TEST_PORTS") ? std::getenv("PLATFORM_TEST_PORTS")
                                                                : "");
    for (std::string name; names >> name;)
        ports.emplace_back(name.begin(), name.end());
    return ports;
}

// An exact, case-sensitive match against the whole name.
bool listed(const std::vector<std::u16string> &list, const std::u16string &name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Puts a space after every name, the last one included. The result only feeds INFO output.
std::string joined(const std::vector<std::u16string> &list)
{
    std::string text;
    for (const std::u16string &name : list)
        text += narrow(name) + ' ';
    return text;
}

// A value of its own in the key the port list is read from, removed again when it goes.
class SerialCommValue
{
public:
    // m_ok is true only when the key opens for KEY_SET_VALUE and the value is written. Only the
    // name pointer is kept, so the name must outlive the object, as the string literal used here
    // does.
    SerialCommValue(const wchar_t *name, DWORD type, const void *data, DWORD size) : m_name(name)
    {
        m_ok = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0,
                             KEY_SET_VALUE, &m_key)
                == ERROR_SUCCESS
            && RegSetValueExW(m_key, name, 0, type, static_cast<const BYTE *>(data), size)
                == ERROR_SUCCESS;
    }
    ~SerialCommValue()
    {
        // Runs whenever the key opened, even if writing failed. RegDeleteValueW's result is
        // ignored.
        if (m_key) {
            RegDeleteValueW(m_key, m_name);
            RegCloseKey(m_key);
        }
    }
    // A copy would delete the value and close the key a second time.
    SerialCommValue(const SerialCommValue &) = delete;
    SerialCommValue &operator=(const SerialCommValue &) = delete;

    bool isValid() const { return m_ok; }

private:
    const wchar_t *m_name;
    HKEY m_key = nullptr;
    bool m_ok = false;
};

} // namespace

TEST_CASE("each registered port opens by its name")
{
    const std::vector<std::u16string> ports = registeredPorts();
    REQUIRE_MESSAGE(!ports.empty(), "PLATFORM_TEST_PORTS names no COM ports");
    for (const std::u16string &name : ports) {
        INFO(narrow(name));
        SerialPrivate port;
        int error = 0;
        CHECK(port.open(SerialPrivate::devicePath(name), true, true, error));
        CHECK(error == 0);
    }
}

TEST_CASE("the port list holds the registered ports")
{
    // Wine fills HARDWARE\DEVICEMAP\SERIALCOMM from the ports registered with it when it starts.
    const std::vector<std::u16string> ports = registeredPorts();
    REQUIRE(!ports.empty());
    // Extra entries are allowed; each registered port must appear at least once.
    const std::vector<std::u16string> list = SerialPrivate::enumDevices();
    INFO("listed: " << joined(list));
    for (const std::u16string &name : ports)
        CHECK(listed(list, name));
}

TEST_CASE("port list values as drivers store them")
{
    // Each row adds a value longer than any other, so that its size sets the data buffer's.
    struct Row
    {
        const char *name;
        DWORD type;
        std::u16string data;
        DWORD size; // in bytes
        const char16_t *port; // as listed; nullptr: not listed
    };
    // The explicit length keeps the trailing null: 8 units, 16 bytes.
    const std::u16string terminated(u"COM1234\0", 8);
    // Sizes traced: 16 is "COM1234" with its null; 15 cuts the null's high byte; 14 stops right
    // after the text; 26 is all 13 units of "COM1234\0spare". REG_BINARY data is not text, so
    // nothing is listed for it.
    const Row rows[] = {
        { "terminated", REG_SZ, terminated, 16, u"COM1234" },
        { "an odd byte count", REG_SZ, terminated, 15, u"COM1234" },
        { "no terminating null", REG_SZ, u"COM1234", 14, u"COM1234" },
        { "more text after the null", REG_SZ, std::u16string(u"COM1234\0spare", 13), 26,
          u"COM1234" },
        { "not text", REG_BINARY, terminated, 16, nullptr },
    };
    for (const Row &row : rows) {
        SUBCASE(row.name)
        {
            // Taken first so that the checks compare against whatever the key already held.
            const std::vector<std::u16string> before = SerialPrivate::enumDevices();
            // Every subcase uses the same value name; the destructor removes it when the subcase
            // ends, so each run of the test case starts from the same key.
            SerialCommValue value(L"\\Device\\ContractTestSerial", row.type, row.data.data(),
                                  row.size);
            REQUIRE(value.isValid());
            const std::vector<std::u16string> list = SerialPrivate::enumDevices();
            INFO("listed: " << joined(list));
            for (const std::u16string &name : before)
                CHECK(listed(list, name));
            if (row.port) {
                // Exactly one more entry shows the value gave a single name, so "spare" was not
                // listed as well.
                CHECK(list.size() == before.size() + 1);
                CHECK(listed(list, row.port));
            } else {
                CHECK(list.size() == before.size());
            }
        }
    }
}

#endif
