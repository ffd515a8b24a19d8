// SPDX-License-Identifier: MIT
#include "dryrunvfs.h"

#include "nativefile.h"
#include "walindexlock.h"

#include <QString>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

const char vfsName[] = "dbupdate-dryrun";
// The unit in which written bytes are kept: a page of the usual size.
const sqlite3_int64 blockSize = 4096;
// The kinds of file whose bytes are kept in memory; SQLite's own temporary files, which it makes
// in the temporary directory and deletes on close, are the real file system's.
const int overlaidFiles
    = SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL | SQLITE_OPEN_SUPER_JOURNAL;

sqlite3_vfs *realVfs = nullptr;

// Whether a file could be created in or deleted from the directory of name, as the real file
// system would let the real run do it.
bool directoryWritable(const char *name)
{
    const QByteArray directory = NativeFile::directoryOf(QByteArray(name));
    int writable = 0;
    return realVfs->xAccess(realVfs, directory.constData(), SQLITE_ACCESS_READWRITE, &writable)
        == SQLITE_OK
        && writable;
}

// What the real file system answers when a journal cannot be made because its directory cannot
// be written: Unix's says so, Windows' only that it cannot open the file.
int journalInReadOnlyDirectory()
{
    return std::strncmp(realVfs->zName, "unix", 4) == 0 ? SQLITE_READONLY_DIRECTORY
                                                        : SQLITE_CANTOPEN;
}

// One file as the check sees it: the real file's bytes where the check has not written, its own
// bytes where it has, and its own size once it has written or truncated.
class Overlay
{
public:
    Overlay(const std::string &name, int type) : m_name(name), m_type(type) { }
    ~Overlay() { closeReal(); }
    Q_DISABLE_COPY(Overlay)

    const std::string &name() const { return m_name; }
    bool isMainDatabase() const { return m_type == SQLITE_OPEN_MAIN_DB; }

    // Opens the real file for its bytes and its locks, with the name SQLite gave (the real file
    // system may keep it), never creating it. Read-write when the system allows: locks beyond a
    // shared one need a writable descriptor, and a file that comes back read-only is one that
    // the real run could not write either. No byte is ever written through it.
    int openReal(const char *sqliteName)
    {
        auto *file = static_cast<sqlite3_file *>(sqlite3_malloc(realVfs->szOsFile));
        if (!file)
            return SQLITE_NOMEM;
        std::memset(file, 0, size_t(realVfs->szOsFile));
        int outFlags = 0;
        const int rc
            = realVfs->xOpen(realVfs, sqliteName, file, m_type | SQLITE_OPEN_READWRITE, &outFlags);
        if (rc != SQLITE_OK) {
            if (file->pMethods)
                file->pMethods->xClose(file);
            sqlite3_free(file);
            return rc;
        }
        m_real = file;
        m_writable = (outFlags & SQLITE_OPEN_READONLY) == 0;
        return SQLITE_OK;
    }

    void closeReal()
    {
        if (!m_real)
            return;
        m_real->pMethods->xClose(m_real);
        sqlite3_free(m_real);
        m_real = nullptr;
    }

    // The file as the first opener finds it: the real one, or none.
    int probe(const char *sqliteName)
    {
        const int rc = openReal(sqliteName);
        if (rc == SQLITE_OK) {
            m_exists = m_realBytes = true;
            return SQLITE_OK;
        }
        // A file that is there but cannot be opened fails as it fails the real run.
        int there = 0;
        if (realVfs->xAccess(realVfs, sqliteName, SQLITE_ACCESS_EXISTS, &there) != SQLITE_OK
            || there)
            return rc;
        return SQLITE_OK;
    }

    // A new opener of the file.
    int attach(const char *sqliteName, int flags, int *outFlags)
    {
        if (m_realBytes && !m_real) {
            const int rc = openReal(sqliteName);
            if (rc != SQLITE_OK)
                return rc;
        }
        if (!m_exists) {
            if ((flags & SQLITE_OPEN_CREATE) == 0)
                return SQLITE_CANTOPEN;
            if (!directoryWritable(sqliteName))
                return isMainDatabase() ? SQLITE_CANTOPEN : journalInReadOnlyDirectory();
            m_exists = m_writable = true;
            m_modified = true;
        }
        ++m_opens;
        if (outFlags) {
            *outFlags = flags;
            if ((flags & SQLITE_OPEN_READWRITE) && !m_writable)
                *outFlags = (flags & ~SQLITE_OPEN_READWRITE) | SQLITE_OPEN_READONLY;
        }
        return SQLITE_OK;
    }

    // An opener gone; true when it was the last.
    bool detach()
    {
        if (--m_opens > 0)
            return false;
        closeReal();
        return true;
    }

    bool exists() const { return m_exists; }
    bool writable() const { return m_exists && m_writable; }
    bool hasRealBytes() const { return m_realBytes; }
    int opens() const { return m_opens; }
    sqlite3_file *real() const { return m_real; }

    // Gone for the check; the real file stays.
    void remove()
    {
        m_exists = m_realBytes = false;
        m_modified = true;
        m_size = m_realLimit = 0;
        m_blocks.clear();
        if (m_opens == 0)
            closeReal();
    }

    int read(void *buffer, int amount, sqlite3_int64 offset)
    {
        auto *out = static_cast<char *>(buffer);
        if (!m_modified) {
            if (m_real)
                return m_real->pMethods->xRead(m_real, buffer, amount, offset);
            std::memset(out, 0, size_t(amount));
            return SQLITE_IOERR_SHORT_READ;
        }
        sqlite3_int64 at = offset;
        for (int left = amount; left > 0;) {
            const sqlite3_int64 index = at / blockSize;
            const int within = int(at % blockSize);
            const int chunk = int(std::min<sqlite3_int64>(left, blockSize - within));
            const auto found = m_blocks.find(index);
            if (found != m_blocks.end()) {
                std::memcpy(out, found->second.get() + within, size_t(chunk));
            } else {
                const int fromReal = int(std::clamp<sqlite3_int64>(m_realLimit - at, 0, chunk));
                if (fromReal > 0) {
                    const int rc = m_real->pMethods->xRead(m_real, out, fromReal, at);
                    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
                        return rc;
                }
                std::memset(out + fromReal, 0, size_t(chunk - fromReal));
            }
            out += chunk;
            at += chunk;
            left -= chunk;
        }
        if (offset + amount <= m_size)
            return SQLITE_OK;
        // SQLite wants the bytes past the end zeroed on a short read.
        const sqlite3_int64 valid = std::max<sqlite3_int64>(m_size - offset, 0);
        std::memset(static_cast<char *>(buffer) + valid, 0, size_t(amount - valid));
        return SQLITE_IOERR_SHORT_READ;
    }

    int write(const void *data, int amount, sqlite3_int64 offset)
    {
        int rc = startModifying();
        const auto *in = static_cast<const char *>(data);
        sqlite3_int64 at = offset;
        for (int left = amount; rc == SQLITE_OK && left > 0;) {
            const int within = int(at % blockSize);
            const int chunk = int(std::min<sqlite3_int64>(left, blockSize - within));
            char *block = blockAt(at / blockSize, &rc);
            if (block)
                std::memcpy(block + within, in, size_t(chunk));
            in += chunk;
            at += chunk;
            left -= chunk;
        }
        if (rc == SQLITE_OK)
            m_size = std::max(m_size, offset + amount);
        return rc == SQLITE_OK ? SQLITE_OK : SQLITE_IOERR_WRITE;
    }

    int truncate(sqlite3_int64 size)
    {
        const int rc = startModifying();
        if (rc != SQLITE_OK)
            return SQLITE_IOERR_TRUNCATE;
        if (size < m_size) {
            m_realLimit = std::min(m_realLimit, size);
            for (auto block = m_blocks.begin(); block != m_blocks.end();) {
                if (block->first * blockSize >= size)
                    block = m_blocks.erase(block);
                else
                    ++block;
            }
            // What follows the new end must read as zeros if the file grows again.
            const auto last = m_blocks.find(size / blockSize);
            if (last != m_blocks.end())
                std::memset(last->second.get() + size % blockSize, 0,
                            size_t(blockSize - size % blockSize));
        }
        m_size = size;
        return SQLITE_OK;
    }

    int size(sqlite3_int64 *size)
    {
        if (!m_modified && m_real)
            return m_real->pMethods->xFileSize(m_real, size);
        *size = m_modified ? m_size : 0;
        return SQLITE_OK;
    }

    // The WAL index of a database in WAL mode: the check's own, built by SQLite from the WAL
    // file, which other programs' shared memory never sees. The real run opens the real one
    // first, and must create it when it is not there.
    int mapSharedMemory(int region, int regionSize, bool extend, void volatile **address)
    {
        if (!m_sharedMemoryOpen) {
            int there = 0;
            const std::string name = sharedMemoryName();
            if (realVfs->xAccess(realVfs, name.c_str(), SQLITE_ACCESS_EXISTS, &there) != SQLITE_OK
                || (!there && !directoryWritable(name.c_str())))
                return SQLITE_CANTOPEN;
            m_sharedMemoryOpen = true;
        }
        if (size_t(region) >= m_sharedMemory.size()) {
            if (!extend) {
                *address = nullptr;
                return SQLITE_OK;
            }
            while (size_t(region) >= m_sharedMemory.size())
                m_sharedMemory.emplace_back(new char[size_t(regionSize)]());
        }
        *address = m_sharedMemory[size_t(region)].get();
        return SQLITE_OK;
    }

    void unmapSharedMemory()
    {
        m_sharedMemory.clear();
        m_sharedMemoryOpen = false;
    }

    // A lock on the check's WAL index, which other programs hold in the real one too: the write
    // lock of a program in a write transaction keeps the real run from writing, and must keep the
    // check from it. While SQLite builds the check's own index from the WAL file it takes locks
    // that the real run, which finds the real index built, never asks for.
    int lockSharedMemory(int first, int count, bool exclusive)
    {
        return indexBuilt()
                && WalIndexLock::isHeldByAnother(QByteArray::fromStdString(sharedMemoryName()),
                                                 first, count, exclusive)
            ? SQLITE_BUSY
            : SQLITE_OK;
    }

private:
    std::string sharedMemoryName() const { return m_name + "-shm"; }

    // The index header's isInit byte, which SQLite sets once it has built the index.
    bool indexBuilt() const { return !m_sharedMemory.empty() && m_sharedMemory[0][12] != 0; }

    // From the first write or truncation on, the size is the overlay's own.
    int startModifying()
    {
        if (m_modified)
            return SQLITE_OK;
        sqlite3_int64 size = 0;
        if (m_real) {
            const int rc = m_real->pMethods->xFileSize(m_real, &size);
            if (rc != SQLITE_OK)
                return rc;
        }
        m_size = m_realLimit = size;
        m_modified = true;
        return SQLITE_OK;
    }

    // The block to write into, with the real bytes it covers read in first.
    char *blockAt(sqlite3_int64 index, int *rc)
    {
        std::unique_ptr<char[]> &block = m_blocks[index];
        if (block)
            return block.get();
        block.reset(new char[size_t(blockSize)]());
        const sqlite3_int64 start = index * blockSize;
        const int fromReal = int(std::clamp<sqlite3_int64>(m_realLimit - start, 0, blockSize));
        if (fromReal > 0) {
            const int read = m_real->pMethods->xRead(m_real, block.get(), fromReal, start);
            if (read != SQLITE_OK && read != SQLITE_IOERR_SHORT_READ) {
                m_blocks.erase(index);
                *rc = read;
                return nullptr;
            }
        }
        return block.get();
    }

    std::string m_name;
    int m_type;
    sqlite3_file *m_real = nullptr;
    int m_opens = 0;
    bool m_exists = false;
    bool m_realBytes = false;
    bool m_writable = false;
    bool m_modified = false;
    sqlite3_int64 m_size = 0;
    sqlite3_int64 m_realLimit = 0;
    std::unordered_map<sqlite3_int64, std::unique_ptr<char[]>> m_blocks;
    std::vector<std::unique_ptr<char[]>> m_sharedMemory;
    bool m_sharedMemoryOpen = false;
};

// Every file the check has opened or deleted, by the full name SQLite gives it.
std::map<std::string, std::unique_ptr<Overlay>> &overlays()
{
    static std::map<std::string, std::unique_ptr<Overlay>> files;
    return files;
}

Overlay *overlayNamed(const char *name)
{
    const auto found = overlays().find(name);
    return found == overlays().end() ? nullptr : found->second.get();
}

struct OverlayFile
{
    sqlite3_file base;
    Overlay *overlay;
};

Overlay *of(sqlite3_file *file)
{
    return reinterpret_cast<OverlayFile *>(file)->overlay;
}

int fileClose(sqlite3_file *file)
{
    Overlay *overlay = of(file);
    if (overlay->detach() && overlay->isMainDatabase()) {
        // The database's check is over: its bytes and those of its journals go.
        const std::string name = overlay->name();
        for (const char *suffix : { "", "-journal", "-wal" }) {
            const auto found = overlays().find(name + suffix);
            if (found != overlays().end() && found->second->opens() == 0)
                overlays().erase(found);
        }
    }
    return SQLITE_OK;
}

int fileRead(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    return of(file)->read(buffer, amount, offset);
}

int fileWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    return of(file)->write(data, amount, offset);
}

int fileTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    return of(file)->truncate(size);
}

int fileSync(sqlite3_file *, int)
{
    return SQLITE_OK;
}

int fileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    return of(file)->size(size);
}

// Locks are the real file's, so that the check waits for and is refused by other programs as
// the real run is; a file that is not there has none to meet.
int changeLock(sqlite3_file *file, int level,
               int (*sqlite3_io_methods::*change)(sqlite3_file *, int))
{
    sqlite3_file *real = of(file)->real();
    return real ? (real->pMethods->*change)(real, level) : SQLITE_OK;
}

int fileLock(sqlite3_file *file, int level)
{
    return changeLock(file, level, &sqlite3_io_methods::xLock);
}

int fileUnlock(sqlite3_file *file, int level)
{
    return changeLock(file, level, &sqlite3_io_methods::xUnlock);
}

int fileCheckReservedLock(sqlite3_file *file, int *reserved)
{
    sqlite3_file *real = of(file)->real();
    if (real)
        return real->pMethods->xCheckReservedLock(real, reserved);
    *reserved = 0;
    return SQLITE_OK;
}

// None is passed on: a size hint or a chunk size would grow the real file, a memory map would
// read past the overlay.
int fileControl(sqlite3_file *, int, void *)
{
    return SQLITE_NOTFOUND;
}

int fileSectorSize(sqlite3_file *file)
{
    sqlite3_file *real = of(file)->real();
    return real ? real->pMethods->xSectorSize(real) : int(blockSize);
}

int fileDeviceCharacteristics(sqlite3_file *file)
{
    sqlite3_file *real = of(file)->real();
    // Batch-atomic writes would be asked for through file controls that are not passed on.
    return real ? real->pMethods->xDeviceCharacteristics(real) & ~SQLITE_IOCAP_BATCH_ATOMIC : 0;
}

int fileShmMap(sqlite3_file *file, int region, int regionSize, int extend, void volatile **address)
{
    return of(file)->mapSharedMemory(region, regionSize, extend != 0, address);
}

int fileShmLock(sqlite3_file *file, int first, int count, int flags)
{
    if ((flags & SQLITE_SHM_LOCK) == 0)
        return SQLITE_OK;
    return of(file)->lockSharedMemory(first, count, (flags & SQLITE_SHM_EXCLUSIVE) != 0);
}

void fileShmBarrier(sqlite3_file *)
{
    // A lock taken and given back orders memory as SQLite asks of a barrier, in a form the thread
    // sanitizer follows, as SQLite's own Unix file system does it.
    static std::mutex barrier;
    const std::lock_guard<std::mutex> ordered(barrier);
}

int fileShmUnmap(sqlite3_file *file, int deleteFlag)
{
    if (deleteFlag)
        of(file)->unmapSharedMemory();
    return SQLITE_OK;
}

const sqlite3_io_methods overlayMethods = {
    2, // no memory-mapped reads
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileUnlock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    fileShmMap,
    fileShmLock,
    fileShmBarrier,
    fileShmUnmap,
    nullptr,
    nullptr,
};

int vfsOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    const int type = flags & overlaidFiles;
    if (!name || type == 0 || (flags & SQLITE_OPEN_DELETEONCLOSE))
        return realVfs->xOpen(realVfs, name, file, flags, outFlags);

    Overlay *overlay = overlayNamed(name);
    if (!overlay) {
        auto fresh = std::make_unique<Overlay>(name, type);
        const int rc = fresh->probe(name);
        if (rc != SQLITE_OK)
            return rc;
        overlay = overlays().emplace(name, std::move(fresh)).first->second.get();
    }
    const int rc = overlay->attach(name, flags, outFlags);
    if (rc != SQLITE_OK)
        return rc;
    auto *overlayFile = reinterpret_cast<OverlayFile *>(file);
    overlayFile->overlay = overlay;
    overlayFile->base.pMethods = &overlayMethods;
    return SQLITE_OK;
}

// A journal or WAL file deleted for the check; the real one stays, but only where the real run
// could delete it: a journal that cannot be removed after it was played back fails the real run.
int vfsDelete(sqlite3_vfs *, const char *name, int)
{
    Overlay *overlay = overlayNamed(name);
    int there = 0;
    if (overlay) {
        there = overlay->exists();
    } else if (realVfs->xAccess(realVfs, name, SQLITE_ACCESS_EXISTS, &there) != SQLITE_OK) {
        return SQLITE_IOERR_DELETE;
    }
    if (!there)
        return SQLITE_IOERR_DELETE_NOENT;
    if ((!overlay || overlay->hasRealBytes()) && !directoryWritable(name))
        return SQLITE_IOERR_DELETE;
    if (!overlay)
        overlay = overlays().emplace(name, std::make_unique<Overlay>(name, 0)).first->second.get();
    overlay->remove();
    return SQLITE_OK;
}

int vfsAccess(sqlite3_vfs *, const char *name, int flags, int *result)
{
    const Overlay *overlay = overlayNamed(name);
    if (!overlay)
        return realVfs->xAccess(realVfs, name, flags, result);
    *result = flags == SQLITE_ACCESS_READWRITE ? overlay->writable() : overlay->exists();
    return SQLITE_OK;
}

int vfsFullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return realVfs->xFullPathname(realVfs, name, size, out);
}

void *vfsDlOpen(sqlite3_vfs *, const char *name)
{
    return realVfs->xDlOpen(realVfs, name);
}

void vfsDlError(sqlite3_vfs *, int size, char *message)
{
    realVfs->xDlError(realVfs, size, message);
}

void (*vfsDlSym(sqlite3_vfs *, void *library, const char *symbol))(void)
{
    return realVfs->xDlSym(realVfs, library, symbol);
}

void vfsDlClose(sqlite3_vfs *, void *library)
{
    realVfs->xDlClose(realVfs, library);
}

int vfsRandomness(sqlite3_vfs *, int size, char *out)
{
    return realVfs->xRandomness(realVfs, size, out);
}

int vfsSleep(sqlite3_vfs *, int microseconds)
{
    return realVfs->xSleep(realVfs, microseconds);
}

int vfsCurrentTime(sqlite3_vfs *, double *time)
{
    return realVfs->xCurrentTime(realVfs, time);
}

int vfsGetLastError(sqlite3_vfs *, int size, char *message)
{
    return realVfs->xGetLastError(realVfs, size, message);
}

int vfsCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *time)
{
    if (realVfs->iVersion >= 2 && realVfs->xCurrentTimeInt64)
        return realVfs->xCurrentTimeInt64(realVfs, time);
    double days = 0;
    const int rc = realVfs->xCurrentTime(realVfs, &days);
    *time = sqlite3_int64(days * 86400000.0);
    return rc;
}

} // namespace

bool DryRunVfs::install()
{
    static sqlite3_vfs vfs;
    if (sqlite3_vfs_find(vfsName))
        return true;
    realVfs = sqlite3_vfs_find(nullptr);
    if (!realVfs)
        return false;
    vfs.iVersion = 2;
    // Big enough for a real file too: SQLite's temporary files are opened in place.
    vfs.szOsFile = std::max<int>(sizeof(OverlayFile), realVfs->szOsFile);
    vfs.mxPathname = realVfs->mxPathname;
    vfs.zName = vfsName;
    vfs.xOpen = vfsOpen;
    vfs.xDelete = vfsDelete;
    vfs.xAccess = vfsAccess;
    vfs.xFullPathname = vfsFullPathname;
    vfs.xDlOpen = vfsDlOpen;
    vfs.xDlError = vfsDlError;
    vfs.xDlSym = vfsDlSym;
    vfs.xDlClose = vfsDlClose;
    vfs.xRandomness = vfsRandomness;
    vfs.xSleep = vfsSleep;
    vfs.xCurrentTime = vfsCurrentTime;
    vfs.xGetLastError = vfsGetLastError;
    vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
}

QString DryRunVfs::uri(const QString &fileName)
{
    return QLatin1String("file:")
        + QString::fromLatin1(QUrl::toPercentEncoding(fileName, QByteArrayLiteral("/")))
        + QLatin1String("?vfs=") + QLatin1String(vfsName);
}
