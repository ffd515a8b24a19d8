// SPDX-License-Identifier: MIT
#ifndef LOCKHOLDER_H
#define LOCKHOLDER_H

#include <QProcess>
#include <QString>

// Another program holding a lock on an SQLite file for the holder's lifetime: python3's sqlite3
// module in a process of its own, as an application or a service tool would hold it.
class LockHolder
{
public:
    enum Kind {
        // A read transaction: others may read, and write, but not commit.
        ReadLock,
        // "begin immediate": others may still read, but wait to write.
        WriteLock,
        // "begin exclusive": others wait to read and to write.
        ExclusiveLock,
    };

    // Returns once the lock is held, or has failed to be taken (see isHolding()).
    LockHolder(const QString &fileName, Kind kind);
    // Releases the lock.
    ~LockHolder();
    Q_DISABLE_COPY(LockHolder)

    bool isHolding() const { return m_holding; }
    // Ends the transaction without a change and waits for the program to end.
    void release();

private:
    QProcess m_process;
    bool m_holding = false;
};

#endif // LOCKHOLDER_H
