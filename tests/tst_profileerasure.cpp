// SPDX-License-Identifier: MIT
// A setting that is removed or replaced leaves nothing of its value in profile.db: its row's bytes
// are erased from the file, not only unlinked, whatever SQLite the platform has (Debian's erases
// by default, the one Qt's installer bundles does not), on every thread's connection.
#include <profile.h>

#include "profilefixture.h"
#include "workspace.h"

#include <QFile>
#include <QSqlDatabase>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

const QString key = QStringLiteral("hospital/secret");
const QString secret = QStringLiteral("secret-value-5d2f91c7");

int occurrences(const QString &fileName, const QString &text)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().count(text.toUtf8())) : -1;
}

} // namespace

class tst_ProfileErasure : public QObject
{
    Q_OBJECT

public:
    enum Change { Remove, RemoveOnOtherThread, Replace, SetNoValue };
    Q_ENUM(Change)

private slots:
    void init();
    void cleanup();

    void changedSettingLeavesNoTraceInTheFile_data();
    void changedSettingLeavesNoTraceInTheFile();

private:
    ProfileFixture m_fixture;
};

void tst_ProfileErasure::init()
{
    QVERIFY(m_fixture.init());
    QVERIFY(Workspace::execute(
        QStringLiteral("profile.db"),
        { Workspace::settingInsert(key, QLatin1Char('\'') + secret + QLatin1Char('\'')) }));
}

void tst_ProfileErasure::cleanup()
{
    // The library keeps its connections open for the process; Windows lets no open file go with
    // the workspace.
    for (const char *name : { "profile", "data", "qc" })
        QSqlDatabase::database(QLatin1String(name), false).close();
    QVERIFY(m_fixture.cleanup().isEmpty());
}

void tst_ProfileErasure::changedSettingLeavesNoTraceInTheFile_data()
{
    QTest::addColumn<Change>("change");
    QTest::newRow("removed") << Remove;
    QTest::newRow("removed on another thread") << RemoveOnOtherThread;
    QTest::newRow("replaced by a saved value") << Replace;
    QTest::newRow("set to no value and saved") << SetNoValue;
}

void tst_ProfileErasure::changedSettingLeavesNoTraceInTheFile()
{
    QFETCH(Change, change);
    // The row deleted by a connection that does not erase stays readable in the file: a count of
    // nought below shows that the library's connection erased it.
    QVERIFY(QFile::copy(QStringLiteral("profile.db"), QStringLiteral("unerased.db")));
    QVERIFY(Workspace::execute(
        QStringLiteral("unerased.db"),
        { QStringLiteral("pragma secure_delete = off"), QStringLiteral("delete from profile") }));
    QCOMPARE(occurrences(QStringLiteral("unerased.db"), secret), 1);

    Profile profile(QStringLiteral("profile.db"));
    QCOMPARE(profile.value(key), QVariant(secret));
    switch (change) {
    case Remove:
        profile.remove(key);
        break;
    case RemoveOnOtherThread: {
        const std::unique_ptr<QThread> thread(QThread::create([&profile] { profile.remove(key); }));
        thread->start();
        thread->wait();
        break;
    }
    case Replace:
        profile.setValue(key, QStringLiteral("another value"), true);
        break;
    case SetNoValue:
        profile.setValue(key, QVariant(), true);
        break;
    }
    QCOMPARE(Workspace::storedSetting(key),
             change == Replace ? QVariant(QStringLiteral("another value")) : QVariant());
    QCOMPARE(occurrences(QStringLiteral("profile.db"), secret), 0);
}

QTEST_MAIN(tst_ProfileErasure)

#include "tst_profileerasure.moc"
