// SPDX-License-Identifier: MIT
// Another program of the workstation working on the same SQLite file, in a process of its own, as
// the application, a service tool or an engineer's repair would:
//   sqlitepeer lock FILE read|write|exclusive
//                      takes the lock (a read transaction, "begin immediate" or "begin
//                      exclusive"), prints "ready" and keeps it until its standard input ends
//   sqlitepeer pulse FILE ON_MS OFF_MS
//                      takes an exclusive lock for ON_MS, leaves the file free for OFF_MS, and
//                      again, as a program storing one thing after another; prints "ready" once
//                      it has held the first lock, and goes on until its standard input ends
//   sqlitepeer restore FILE COPY
//                      writes COPY's bytes over FILE in place, under an exclusive lock and with
//                      a new change counter, as a repair puts back the copy of a file that was
//                      damaged; prints "ready"
//   sqlitepeer measure FILE COUNT
//                      makes COUNT ordinary writes to the table "profile" (a row each, in a
//                      transaction of its own) and prints how long the file was locked for
//                      them: "median N us, longest N us"
//   sqlitepeer interrupt FILE
//                      dies in the middle of a transaction large enough to spill into FILE, as a
//                      program that is killed, and leaves its journal beside it; prints "ready"
//                      first
//   sqlitepeer commit-in-wal FILE STATEMENT...
//                      switches FILE to WAL mode and commits the statements there, then dies as
//                      a killed program, before any checkpoint: the committed frames stay in
//                      FILE-wal, with its -shm; prints "ready" first
// Exit code 0 when it did what it was asked, 1 when it could not, 2 for wrong arguments.
#include "testsystem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

bool run(QSqlQuery &query, const QString &statement)
{
    if (query.exec(statement))
        return true;
    std::fprintf(stderr, "sqlitepeer: %s: %s\n", qPrintable(statement),
                 qPrintable(query.lastError().text()));
    return false;
}

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void waitForEndOfInput()
{
    while (std::fgetc(stdin) != EOF) { }
}

int lock(QSqlQuery &query, const QString &kind)
{
    const QString begin = kind == QLatin1String("exclusive") ? QStringLiteral("begin exclusive")
        : kind == QLatin1String("write")                     ? QStringLiteral("begin immediate")
                                                             : QStringLiteral("begin");
    if (!run(query, begin) || !run(query, QStringLiteral("select count(*) from sqlite_master"))
        || !query.next())
        return 1;
    say("ready");
    waitForEndOfInput();
    return run(query, QStringLiteral("rollback")) ? 0 : 1;
}

int pulse(QSqlQuery &query, int onMs, int offMs)
{
    std::atomic<bool> ended{ false };
    std::thread input([&ended] {
        waitForEndOfInput();
        ended = true;
    });
    bool first = true;
    bool ok = true;
    while (ok && !ended) {
        ok = run(query, QStringLiteral("begin exclusive"));
        QThread::msleep(ulong(onMs));
        ok = ok && run(query, QStringLiteral("rollback"));
        if (ok && first)
            say("ready");
        first = false;
        QThread::msleep(ulong(offMs));
    }
    input.join();
    return ok ? 0 : 1;
}

int restore(QSqlQuery &query, const QString &fileName, const QString &copyName)
{
    QFile copy(copyName);
    QFile file(fileName);
    if (!copy.open(QIODevice::ReadOnly) || !run(query, QStringLiteral("begin exclusive")))
        return 1;
    QByteArray bytes = copy.readAll();
    if (!file.open(QIODevice::ReadWrite) || bytes.size() < 100)
        return 1;
    // A new file change counter, as a commit writes it, so that other connections see that the
    // file has changed and read it again instead of using the pages they hold.
    const quint32 counter = qMax(qFromBigEndian<quint32>(file.read(100).constData() + 24),
                                 qFromBigEndian<quint32>(bytes.constData() + 24))
        + 1;
    qToBigEndian(counter, bytes.data() + 24);
    qToBigEndian(counter, bytes.data() + 92);
    const bool written = file.seek(0) && file.write(bytes) == bytes.size()
        && file.resize(bytes.size()) && file.flush();
    file.close();
    if (!run(query, QStringLiteral("rollback")) || !written)
        return 1;
    say("ready");
    return 0;
}

int measure(QSqlQuery &query, int count)
{
    std::vector<qint64> held;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!run(query, QStringLiteral("begin immediate"))
            || !run(query,
                    QStringLiteral("insert or replace into profile (name, value) values "
                                   "('sqlitepeer/%1', 'a value of some length, as a text is')")
                        .arg(i % 16))
            || !run(query, QStringLiteral("commit")))
            return 1;
        held.push_back(timer.nsecsElapsed() / 1000);
    }
    std::sort(held.begin(), held.end());
    std::printf("median %lld us, longest %lld us\n", static_cast<long long>(held[held.size() / 2]),
                static_cast<long long>(held.back()));
    return 0;
}

// Keeps nothing of the pages in memory, so that the transaction's changes reach the file, and its
// journal, as they are made.
int interrupt(QSqlQuery &query)
{
    if (!run(query, QStringLiteral("pragma cache_size = 1")) || !run(query, QStringLiteral("begin"))
        || !run(query, QStringLiteral("create table filler(x)"))
        || !query.prepare(QStringLiteral("insert into filler values (?)")))
        return 1;
    query.addBindValue(QString(3000, QLatin1Char('x')));
    for (int row = 0; row < 50; ++row) {
        if (!query.exec())
            return 1;
    }
    say("ready");
    TestSystem::endAsIfKilled();
}

int commitInWal(QSqlQuery &query, const QStringList &statements)
{
    if (!run(query, QStringLiteral("pragma journal_mode = wal")) || !query.next()
        || query.value(0).toString() != QLatin1String("wal")
        || !run(query, QStringLiteral("pragma wal_autocheckpoint = 0"))
        || !run(query, QStringLiteral("begin")))
        return 1;
    for (const QString &statement : statements) {
        if (!run(query, statement))
            return 1;
    }
    if (!run(query, QStringLiteral("commit")))
        return 1;
    say("ready");
    TestSystem::endAsIfKilled();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString command = args.value(0);
    const bool known = (command == QLatin1String("lock") && args.size() == 3)
        || (command == QLatin1String("pulse") && args.size() == 4)
        || (command == QLatin1String("restore") && args.size() == 3)
        || (command == QLatin1String("measure") && args.size() == 3)
        || (command == QLatin1String("interrupt") && args.size() == 2)
        || (command == QLatin1String("commit-in-wal") && args.size() >= 3);
    if (!known) {
        std::fprintf(stderr,
                     "usage: sqlitepeer lock FILE read|write|exclusive | pulse FILE ON_MS OFF_MS"
                     " | restore FILE COPY | measure FILE COUNT | interrupt FILE"
                     " | commit-in-wal FILE STATEMENT...\n");
        return 2;
    }
    int result = 1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        db.setDatabaseName(args.at(1));
        if (db.open()) {
            QSqlQuery query(db);
            if (command == QLatin1String("lock"))
                result = lock(query, args.at(2));
            else if (command == QLatin1String("pulse"))
                result = pulse(query, args.at(2).toInt(), args.at(3).toInt());
            else if (command == QLatin1String("restore"))
                result = restore(query, args.at(1), args.at(2));
            else if (command == QLatin1String("measure"))
                result = measure(query, qMax(1, args.at(2).toInt()));
            else if (command == QLatin1String("interrupt"))
                result = interrupt(query);
            else
                result = commitInWal(query, args.mid(2));
        } else {
            std::fprintf(stderr, "sqlitepeer: %s: %s\n", qPrintable(args.at(1)),
                         qPrintable(db.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    return result;
}
