// SPDX-License-Identifier: MIT
#include "serial_p.h"

// The platform-independent part of the private class, without Qt, so that it builds for every
// platform's own test of the interface as well.

bool SerialPrivate::LineSettings::isValid() const
{
    return baudRate > 0 && dataBits >= 5 && dataBits <= 8 && parity >= 0 && parity <= 4
        && stopBits >= 0 && stopBits <= 2;
}

std::u16string SerialPrivate::devicePath(const std::u16string &name)
{
    // An empty name stays empty, so that it fails like a missing port instead of opening the
    // device directory.
    if (name.empty())
        return name;
    for (const char16_t *const *start = pathStarts; *start; ++start) {
        if (name.compare(0, std::char_traits<char16_t>::length(*start), *start) == 0)
            return name;
    }
    return deviceNamespace + name;
}
