// SPDX-License-Identifier: MIT
#ifndef SQLITEPEER_H
#define SQLITEPEER_H

#include <QProcess>
#include <QStringList>

// tests/sqlitepeer.cpp running beside the test, a program of this project, so that it can be
// started wherever the test runs: another program locking, writing or repairing an SQLite file.
class SqlitePeer
{
public:
    // Starts the peer with arguments and returns once it has said "ready", or has ended or
    // failed without (see isReady()).
    explicit SqlitePeer(const QStringList &arguments);
    // Ends the peer's work and waits for it.
    ~SqlitePeer();
    Q_DISABLE_COPY(SqlitePeer)

    bool isReady() const { return m_ready; }
    // Ends the peer's standard input, which ends a lock or a pulse, and waits for it to end;
    // true when it ended with exit code 0.
    bool finish();

    // The peer holding a lock on fileName: "read", "write" or "exclusive".
    static QStringList lock(const QString &fileName, const QString &kind);

private:
    QProcess m_process;
    bool m_ready = false;
};

// Runs the peer to its end; its first line of output, or an empty text when it failed.
QString runSqlitePeer(const QStringList &arguments);

#endif // SQLITEPEER_H
