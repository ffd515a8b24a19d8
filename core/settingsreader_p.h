#ifndef SETTINGSREADER_P_H
#define SETTINGSREADER_P_H

#include "readwritelocker_p.h"
#include "settingstable_p.h"

#include <QString>
#include <QVariant>

#include <vector>

// A thread-local variable of the library reached at a fixed offset from the thread pointer, where
// the default for a shared library is a call to __tls_get_addr() on every access. The library is
// linked by the application; opened later by dlopen(), it still fits into the room the C library
// keeps for such variables.
#ifdef __ELF__
#define CORE_INITIAL_EXEC_TLS __attribute__((tls_model("initial-exec")))
#else
#define CORE_INITIAL_EXEC_TLS
#endif

// What one thread reads the settings from: copies of its own of the cells it has read, each with
// the stamp of the cell's content it was made from, of every Profile the thread reads. A value
// returned from the cell itself would share its reference count with every other thread reading
// that key, and counting up and down on one cache line from two cores costs more than the whole
// lookup. The thread holds copies of what it has read and nothing else.
class SettingsReader
{
public:
    struct Copy
    {
        // A text is kept as the text itself: a variant made from it costs one copy of the text,
        // where a copy of a variant first looks up how to copy its type.
        enum Kind : quint8 { Unknown, Text, Other, NoValue, Failed };
        const SettingsCell *cell = nullptr;
        quint64 stamp = 0;
        Kind kind = Unknown;
        QString text;
        QVariant other;
    };

    // The calling thread's reader, or nullptr once the thread has started to end and its reader
    // is gone (a thread-local object's destructor that reads settings).
    static SettingsReader *forCurrentThread() { return Q_LIKELY(current) ? current : make(); }

    // The thread's copy of cell, current: made again from the cell, under the lock the caller
    // passes, when the cell has changed since.
    const Copy &copyOf(const SettingsCell &cell, QReadWriteLock &lock)
    {
        Copy &copy = entryOf(&cell);
        if (Q_UNLIKELY(copy.stamp != cell.stamp.load(std::memory_order_acquire))) {
            SharedLocker locker(lock);
            refresh(copy, cell);
        }
        return copy;
    }

private:
    SettingsReader();
    ~SettingsReader() = default;
    Q_DISABLE_COPY(SettingsReader)
    friend struct SettingsReaderOwner;

    static SettingsReader *make();

    Copy &entryOf(const SettingsCell *cell)
    {
        for (size_t c = slotOf(cell);; c = (c + 1) & m_mask) {
            Copy &copy = m_copies[c];
            if (copy.cell == cell)
                return copy;
            if (!copy.cell)
                return claim(c, cell);
        }
    }
    size_t slotOf(const SettingsCell *cell) const
    {
        return size_t((quint64(quintptr(cell)) * 0x9e3779b97f4a7c15) >> 32) & m_mask;
    }
    Copy &claim(size_t slot, const SettingsCell *cell);
    static void refresh(Copy &copy, const SettingsCell &cell);

    // Constant-initialised in every file that sees it, so reaching it needs no initialisation
    // check; the reader itself is made on the thread's first read and destroyed with the thread.
    inline static thread_local SettingsReader *current CORE_INITIAL_EXEC_TLS = nullptr;

    // Open addressing by the cell's address, at most half the slots in use. The copies of the
    // cells of a Profile that is gone stay until the thread ends; they are never read again, since
    // a cell made later at the same address has a stamp of its own.
    std::vector<Copy> m_copies;
    size_t m_mask;
    size_t m_used = 0;
};

#endif // SETTINGSREADER_P_H
