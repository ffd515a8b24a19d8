// SPDX-License-Identifier: MIT
#include "settingsreader_p.h"

namespace {

// Set when the thread's reader has been destroyed; plain, so that it outlives the reader.
thread_local bool readerGone = false;

} // namespace

// Destroys the thread's reader when the thread ends. It is reached only when the reader is
// made, so that every later read finds the plain pointer SettingsReader::current instead.
struct SettingsReaderOwner
{
    SettingsReaderOwner() = default;
    ~SettingsReaderOwner()
    {
        SettingsReader::current = nullptr;
        readerGone = true;
    }
    Q_DISABLE_COPY(SettingsReaderOwner)

    SettingsReader reader;
};

SettingsReader *SettingsReader::make()
{
    if (readerGone)
        return nullptr;
    static thread_local SettingsReaderOwner owner;
    current = &owner.reader;
    return current;
}
