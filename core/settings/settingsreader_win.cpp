// SPDX-License-Identifier: MIT
#include "settingsreader_p.h"

#include <qt_windows.h>

// mingw-w64 keeps thread-local variables in blocks that a thread's end may free before it runs
// the destructors of thread-local objects, so a reader held by one would be destroyed in freed
// memory. The reader lives on the heap instead, and a fiber-local slot's callback destroys it
// once the thread's own destructors, which may still read settings, have run.
struct SettingsReaderOwner
{
    static void WINAPI destroy(void *reader) { delete static_cast<SettingsReader *>(reader); }

    SettingsReaderOwner() : slot(::FlsAlloc(destroy)) { }
    // The library is unloaded: the readers of the threads still running go with it.
    ~SettingsReaderOwner()
    {
        if (slot != FLS_OUT_OF_INDEXES)
            ::FlsFree(slot);
    }
    Q_DISABLE_COPY(SettingsReaderOwner)

    const DWORD slot;
};

namespace {

SettingsReaderOwner owner;

} // namespace

SettingsReader *SettingsReader::make()
{
    if (owner.slot == FLS_OUT_OF_INDEXES)
        return nullptr;
    // Found again by a thread whose thread-local variables were freed and made anew as it ends.
    auto *reader = static_cast<SettingsReader *>(::FlsGetValue(owner.slot));
    if (!reader) {
        reader = new SettingsReader;
        if (!::FlsSetValue(owner.slot, reader)) {
            delete reader;
            return nullptr;
        }
    }
    current = reader;
    return current;
}
