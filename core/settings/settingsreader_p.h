// SPDX-License-Identifier: MIT
#ifndef SETTINGSREADER_P_H
#define SETTINGSREADER_P_H

#include "keyhash_p.h"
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

// What one thread reads the settings from: copies of its own of the cells it has read, of every
// Profile it reads, each found by the table and the key and holding the stamp of the cell's
// content it was made from. A hit searches the thread's copies only, and checks the cell's stamp.
// A value returned from the cell itself would share its reference count with every other thread
// reading that key, and counting up and down on one cache line from two cores costs more than
// the whole lookup.
//
// The thread holds copies of what it has read and what is still there: copies of cells that
// their tables have let go of (a key removed, a Profile destroyed) are dropped at the thread's
// first read after LetGoCells says that enough of them have gathered, and when the copies outgrow
// their array.
class SettingsReader
{
public:
    struct Copy
    {
        // A text is kept as the text itself: a variant made from it costs one copy of the text,
        // where a copy of a variant first looks up how to copy its type.
        enum Kind : quint8 { Unknown, Text, Other, NoValue, Failed };
        quint64 table = 0;
        // Held while the copy is; nullptr in a free slot.
        SettingsCell *cell = nullptr;
        uint hash = 0;
        Kind kind = Unknown;
        quint64 stamp = 0;
        QString text;
        QVariant other;
    };

    // The calling thread's reader, or nullptr once the thread has started to end and its reader
    // is gone (a thread-local object's destructor that reads settings).
    static SettingsReader *forCurrentThread() { return Q_LIKELY(current) ? current : make(); }

    // The thread's copy of key's cell in table, current: made again from the cell, under the
    // lock the caller passes, when the cell has changed since. nullptr when the table has no cell
    // for key.
    Q_ALWAYS_INLINE const Copy *copyOf(const SettingsTable &table, const QString &key,
                                       QReadWriteLock &lock)
    {
        if (Q_UNLIKELY(m_generation != LetGoCells::generation.load(std::memory_order_relaxed)))
            dropCopiesLetGo();
        const uint hash = KeyHash::of(key, m_seed);
        Copy *copy = find(table.id, key, hash);
        if (Q_UNLIKELY(!copy))
            return adopt(table, key, hash, lock);
        if (Q_UNLIKELY(copy->stamp != copy->cell->stamp.load(std::memory_order_acquire)))
            return refresh(*copy, table, key, lock);
        return copy;
    }

private:
    SettingsReader();
    ~SettingsReader();
    Q_DISABLE_COPY(SettingsReader)
    friend struct SettingsReaderOwner;

    static SettingsReader *make();

    // The copy of key's cell in the table numbered table, or nullptr when the thread has none.
    // The table is compared first: a copy is used only when its table is the caller's, which
    // lives.
    Q_ALWAYS_INLINE Copy *find(quint64 table, const QString &key, uint hash)
    {
        for (size_t c = slotOf(table, hash);; c = (c + 1) & m_mask) {
            Copy &copy = m_copies[c];
            if (!copy.cell)
                return nullptr;
            if (copy.table == table && copy.hash == hash && copy.cell->holds(key))
                return &copy;
        }
    }
    size_t slotOf(quint64 table, uint hash) const
    {
        return size_t(hash ^ (table * 0x9e3779b97f4a7c15 >> 32)) & m_mask;
    }
    // A copy, made now, of key's cell in table; nullptr when the table has none.
    const Copy *adopt(const SettingsTable &table, const QString &key, uint hash,
                      QReadWriteLock &lock);
    // The copy made again from its cell, or from the key's new cell when its table has let the
    // old one go; nullptr when the table has no cell for key.
    const Copy *refresh(Copy &copy, const SettingsTable &table, const QString &key,
                        QReadWriteLock &lock);
    static void fill(Copy &copy);
    // Drops the copies of cells let go of, and places the others in an array of slots that
    // holds them at most half full: the same size, or twice or half as many slots.
    void dropCopiesLetGo();
    void rebuild(size_t count);
    size_t freeSlot(quint64 table, uint hash) const;

    // Constant-initialised in every file that sees it, so reaching it needs no initialisation
    // check; the reader itself is made on the thread's first read and destroyed with the thread.
    inline static thread_local SettingsReader *current CORE_INITIAL_EXEC_TLS = nullptr;

    // Open addressing, at most half the slots in use.
    std::vector<Copy> m_copies;
    size_t m_mask;
    size_t m_used = 0;
    const quint64 m_seed;
    quint32 m_generation;
};

#endif // SETTINGSREADER_P_H
