// SPDX-License-Identifier: MIT
#include <profile.h>

#include "profilefixture.h"

// The library's own hash of settings keys, inline in its private header.
#include <keyhash_p.h>

#include <QDir>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// Runs f on a thread of its own and waits for it.
template<typename F>
void runOnOtherThread(F f)
{
    std::unique_ptr<QThread> thread(QThread::create(f));
    thread->start();
    // wait() blocks until f has returned, so f may capture the caller's locals by reference, as
    // every use below does; the unique_ptr then deletes the finished QThread.
    thread->wait();
}

} // namespace

// Qt Test runs each private slot as a test function in declaration order, with init() before and
// cleanup() after each one; a slot ending in _data supplies the rows for the slot of the same name
// without that suffix.
class tst_Profile : public QObject
{
    Q_OBJECT

private slots:
    // The tests rely on each one starting with profile.db holding a profile table, and data.db and
    // qc.db holding tables, in the current directory; they write to these files with Workspace and
    // read them back.
    void init();
    void cleanup();

    void storedValueWinsOverDefault_data();
    void storedValueWinsOverDefault();
    void absentKeyGivesEachCallsDefault();
    void absentKeyIsRememberedAsAbsent();
    void unsavedValueLivesInThisProcessOnly();
    void savedValueReachesTable_data();
    void savedValueReachesTable();
    void invalidValueWithSaveDeletesRow();
    void removeDropsCacheEntryAndRow();
    void removedKeyIsReadAgain();
    void value2_data();
    void value2();
    void keysWithSqlCharactersMatchOnlyTheirRow_data();
    void keysWithSqlCharactersMatchOnlyTheirRow();
    void keysAreCaseSensitive();
    void keysThatDifferInOneCharacterAreDifferentKeys();
    void keysSharingAHashUnderOneSeedDoNotUnderOthers_data();
    void keysSharingAHashUnderOneSeedDoNotUnderOthers();
    void connections();
    void newerProfileTakesOverConnections();
    void unusableFilesAreReported_data();
    void unusableFilesAreReported();
    void unopenableSettingsFileStillServesDefaults();
    void lookupOnOtherThreadReadsTheTable();
    void writeOnOtherThreadReachesTheTable();
    void otherThreadFollowsNewerProfile();
    void eachProfileAnswersFromItsOwnSettings();
    void connectionsOnOtherThread();
    void connectionsKeepTheirFilesAfterTheDirectoryChanges();
    // Last: the single instance stays for the rest of the process.
    void instanceIsReachableWhileItsBoxesAreUp();
    // This test needs the instance made by the test before it, and a separate probe process whose
    // statics run after its main() has returned.
    void instanceOutlivesTheApplicationsStatics();

private:
    // One fixture serves every test. Its boxes() records each message box a Profile shows, and
    // tests that expect boxes must take them with takeShown() before returning.
    ProfileFixture m_fixture;
};

void tst_Profile::init()
{
    // A failed QVERIFY here fails the test before its body runs.
    QVERIFY(m_fixture.init());
}

// Boxes left untaken at this point make the test fail, so a test that shows a box it does not take
// fails even if its own checks passed.
void tst_Profile::cleanup()
{
    // A box that a test did not ask for is a fault of its own.
    const QList<ShownMessageBox> unexpected = m_fixture.cleanup();
    for (const ShownMessageBox &box : unexpected)
        qWarning() << "unexpected message box:" << box.text;
    // Each stray text is printed first, so the failure shows what was shown.
    QVERIFY(unexpected.isEmpty());
}

void tst_Profile::storedValueWinsOverDefault_data()
{
    // literal is raw SQL that settingInsert puts into the row, so quotes make text, bare digits an
    // integer and x'..' a blob; each expected value has the type the SQLite driver hands back for
    // that storage class.
    QTest::addColumn<QString>("literal");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("text") << QStringLiteral("'市第一医院'")
                          << QVariant(QStringLiteral("市第一医院"));
    // An SQLite integer comes back as qlonglong, not int, so that is what the row expects.
    QTest::newRow("integer") << QStringLiteral("42") << QVariant(qlonglong(42));
    QTest::newRow("real") << QStringLiteral("0.25") << QVariant(0.25);
    QTest::newRow("empty text") << QStringLiteral("''") << QVariant(QStringLiteral(""));
    // The explicit length 2 keeps the leading zero byte, which a plain char* constructor would
    // treat as the end.
    QTest::newRow("blob") << QStringLiteral("x'00ff'") << QVariant(QByteArray("\x00\xff", 2));
}

void tst_Profile::storedValueWinsOverDefault()
{
    QFETCH(QString, literal);
    QFETCH(QVariant, expected);
    QVERIFY(Workspace::execute(QStringLiteral("profile.db"),
                               { Workspace::settingInsert(QStringLiteral("k"), literal) }));

    Profile profile(QStringLiteral("profile.db"));
    // The default given in the call is ignored once a row exists, and leaving it out returns the
    // same stored value.
    QCOMPARE(profile.value(QStringLiteral("k"), QStringLiteral("default")), expected);
    QCOMPARE(profile.value(QStringLiteral("k")), expected);
}

void tst_Profile::absentKeyGivesEachCallsDefault()
{
    Profile profile(QStringLiteral("profile.db"));
    // Each call gets back its own default: 1, then "b", then an invalid QVariant, even though the
    // key is the same.
    QCOMPARE(profile.value(QStringLiteral("patient/sampleType"), 1), QVariant(1));
    QCOMPARE(profile.value(QStringLiteral("patient/sampleType"), QStringLiteral("b")),
             QVariant(QStringLiteral("b")));
    QCOMPARE(profile.value(QStringLiteral("patient/sampleType")), QVariant());
    // A lookup that finds nothing still adds the key to keys().
    QVERIFY(profile.keys().contains(QStringLiteral("patient/sampleType")));
}

void tst_Profile::absentKeyIsRememberedAsAbsent()
{
    Profile profile(QStringLiteral("profile.db"));
    // This lookup finds no row and records the key as absent in this object.
    QCOMPARE(profile.value(QStringLiteral("late"), 0), QVariant(0));
    // Another program writes the row afterwards: the key is known to be absent and stays so.
    QVERIFY(Workspace::execute(
        QStringLiteral("profile.db"),
        { Workspace::settingInsert(QStringLiteral("late"), QStringLiteral("7")) }));
    // The row inserted since then is not read: the recorded absence answers the lookup, so it
    // still gets the default 0.
    QCOMPARE(profile.value(QStringLiteral("late"), 0), QVariant(0));
}

void tst_Profile::unsavedValueLivesInThisProcessOnly()
{
    QVERIFY(Workspace::execute(
        QStringLiteral("profile.db"),
        { Workspace::settingInsert(QStringLiteral("stored"), QStringLiteral("'old'")) }));
    Profile profile(QStringLiteral("profile.db"));
    // With false as the last argument, the value goes only into this object's cache; the row for
    // "stored" keeps 'old'.
    profile.setValue(QStringLiteral("stored"), QStringLiteral("new"), false);
    profile.setValue(QStringLiteral("memory"), 5, false);

    QCOMPARE(profile.value(QStringLiteral("stored")), QVariant(QStringLiteral("new")));
    QCOMPARE(profile.value(QStringLiteral("memory")), QVariant(5));
    QCOMPARE(probeInNewProcess({ QStringLiteral("value"), QStringLiteral("stored") }),
             QStringLiteral("old"));
    QCOMPARE(probeInNewProcess({ QStringLiteral("value"), QStringLiteral("memory") }),
             QStringLiteral("<none>"));
}

void tst_Profile::savedValueReachesTable_data()
{
    // value is what setValue gets, and stored is what the table then holds, as read by
    // Workspace::storedSetting.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("stored");

    QTest::newRow("text") << QVariant(QStringLiteral("血浆")) << QVariant(QStringLiteral("血浆"));
    QTest::newRow("integer") << QVariant(12) << QVariant(qlonglong(12));
    QTest::newRow("real") << QVariant(1.5) << QVariant(1.5);
    QTest::newRow("boolean") << QVariant(true) << QVariant(qlonglong(1));
    // A colour is saved as #rrggbb text; for example, 255, 136, 0 becomes "#ff8800".
    QTest::newRow("colour") << QVariant(QColor(255, 136, 0)) << QVariant(QStringLiteral("#ff8800"));
    // Only red, green and blue reach the table, so alpha 4 is lost and 1, 2, 3 become "#010203".
    QTest::newRow("colour, alpha not stored")
        << QVariant(QColor(1, 2, 3, 4)) << QVariant(QStringLiteral("#010203"));
}

void tst_Profile::savedValueReachesTable()
{
    QFETCH(QVariant, value);
    QFETCH(QVariant, stored);
    Profile profile(QStringLiteral("profile.db"));
    profile.setValue(QStringLiteral("k"), value, true);
    // The cache keeps the value as set, for example the QColor itself, not the form written to the
    // table.
    QCOMPARE(profile.value(QStringLiteral("k")), value);
    QCOMPARE(Workspace::storedSetting(QStringLiteral("k")), stored);

    // A second save replaces the row.
    profile.setValue(QStringLiteral("k"), QStringLiteral("again"), true);
    // rows() returns exactly one row for name 'k', so the second save replaces the row instead of
    // adding one.
    QCOMPARE(Workspace::rows(QStringLiteral("profile.db"),
                             QStringLiteral("select value from profile where name = 'k'")),
             QList<QVariantList>{ { QStringLiteral("again") } });
}

void tst_Profile::invalidValueWithSaveDeletesRow()
{
    QVERIFY(
        Workspace::execute(QStringLiteral("profile.db"),
                           { Workspace::settingInsert(QStringLiteral("k"), QStringLiteral("1")) }));
    Profile profile(QStringLiteral("profile.db"));
    // An invalid value saved with true deletes the row instead of writing a null.
    profile.setValue(QStringLiteral("k"), QVariant(), true);

    // storedSetting returns an invalid QVariant when there is no row.
    QCOMPARE(Workspace::storedSetting(QStringLiteral("k")), QVariant());
    QCOMPARE(profile.value(QStringLiteral("k"), QStringLiteral("default")),
             QVariant(QStringLiteral("default")));
    // The key stays in keys() as absent, which is why the lookup above returns the call's default.
    QVERIFY(profile.keys().contains(QStringLiteral("k")));
}

void tst_Profile::removeDropsCacheEntryAndRow()
{
    QVERIFY(Workspace::execute(
        QStringLiteral("profile.db"),
        { Workspace::settingInsert(QStringLiteral("stored"), QStringLiteral("1")),
          Workspace::settingInsert(QStringLiteral("other"), QStringLiteral("2")) }));
    Profile profile(QStringLiteral("profile.db"));
    profile.setValue(QStringLiteral("memory"), 3, false);

    // A key held only in memory disappears from keys() at once.
    profile.remove(QStringLiteral("memory"));
    QVERIFY(!profile.keys().contains(QStringLiteral("memory")));
    // Removing a key that has a row also deletes that row.
    profile.remove(QStringLiteral("stored"));
    QVERIFY(!profile.keys().contains(QStringLiteral("stored")));

    // Only the untouched "other" row is left; its value 2 was written as a bare number, so it
    // comes back as qlonglong.
    QCOMPARE(Workspace::rows(QStringLiteral("profile.db"),
                             QStringLiteral("select name, value from profile")),
             (QList<QVariantList>{ { QStringLiteral("other"), qlonglong(2) } }));
    // With neither a cache entry nor a row, the default 9 is returned.
    QCOMPARE(profile.value(QStringLiteral("stored"), 9), QVariant(9));
}

void tst_Profile::removedKeyIsReadAgain()
{
    Profile profile(QStringLiteral("profile.db"));
    profile.setValue(QStringLiteral("k"), 3, false);
    QVERIFY(
        Workspace::execute(QStringLiteral("profile.db"),
                           { Workspace::settingInsert(QStringLiteral("k"), QStringLiteral("4")) }));
    // remove() deletes the row too, so the table has nothing left to show.
    profile.remove(QStringLiteral("k"));
    // The externally written 4 was deleted by remove(), so the fresh lookup finds nothing and
    // returns the default 0.
    QCOMPARE(profile.value(QStringLiteral("k"), 0), QVariant(0));
    // That lookup puts the key back into keys() as absent, even though remove() had dropped it.
    QVERIFY(profile.keys().contains(QStringLiteral("k")));
}

void tst_Profile::value2_data()
{
    // rows are the settingInsert statements run before the Profile is made; the table may be
    // empty.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QVariant>("expected");
    // fallbackKnown is whether keys() lists the fallback key after the one value2() call.
    QTest::addColumn<bool>("fallbackKnown");

    const QString a
        = Workspace::settingInsert(QStringLiteral("DD/max_clot_time"), QStringLiteral("300"));
    const QString b
        = Workspace::settingInsert(QStringLiteral("max_clot_time"), QStringLiteral("200"));
    // The first key's row holds 300, so value2 returns it as qlonglong.
    QTest::newRow("first key holds a value")
        << QStringList{ a } << QVariant(qlonglong(300)) << false;
    QTest::newRow("both hold one") << QStringList{ a, b } << QVariant(qlonglong(300)) << true;
    QTest::newRow("only the fallback holds one")
        << QStringList{ b } << QVariant(qlonglong(200)) << true;
    QTest::newRow("neither holds one")
        << QStringList{} << QVariant(QStringLiteral("default")) << true;
}

void tst_Profile::value2()
{
    QFETCH(QStringList, rows);
    QFETCH(QVariant, expected);
    QFETCH(bool, fallbackKnown);
    if (!rows.isEmpty())
        QVERIFY(Workspace::execute(QStringLiteral("profile.db"), rows));

    Profile profile(QStringLiteral("profile.db"));
    // value2 returns the first key's value when there is one, otherwise the fallback's value, and
    // otherwise the default; the rows above cover each case.
    QCOMPARE(profile.value2(QStringLiteral("DD/max_clot_time"), QStringLiteral("max_clot_time"),
                            QStringLiteral("default")),
             expected);
    QVERIFY(profile.keys().contains(QStringLiteral("DD/max_clot_time")));
    // The fallback is looked up only when the first key has no value.
    QCOMPARE(profile.keys().contains(QStringLiteral("max_clot_time")), fallbackKnown);
}

void tst_Profile::keysWithSqlCharactersMatchOnlyTheirRow_data()
{
    // Each key holds quotes, wildcards or slashes; it must be written, read and removed as plain
    // text that matches its own row only.
    QTest::addColumn<QString>("key");
    QTest::newRow("single quote") << QStringLiteral("it's");
    QTest::newRow("always-true injection") << QStringLiteral("x' or '1'='1");
    QTest::newRow("statement injection") << QStringLiteral("x'; drop table profile; --");
    QTest::newRow("double quote") << QStringLiteral("say \"hi\"");
    // % and _ are LIKE wildcards, so a pattern match on this key would also hit other names.
    QTest::newRow("like wildcards") << QStringLiteral("%_");
    QTest::newRow("backslash and slash") << QStringLiteral("a\\b/c");
}

void tst_Profile::keysWithSqlCharactersMatchOnlyTheirRow()
{
    QFETCH(QString, key);
    const QString neighbour = QStringLiteral("neighbour");
    QVERIFY(Workspace::execute(QStringLiteral("profile.db"),
                               { Workspace::settingInsert(neighbour, QStringLiteral("'n'")) }));

    {
        // This object is destroyed at the closing brace, so the lookup further down is made by a
        // new object with an empty cache.
        Profile profile(QStringLiteral("profile.db"));
        QCOMPARE(profile.value(key, QStringLiteral("absent")), QVariant(QStringLiteral("absent")));
        profile.setValue(key, QStringLiteral("mine"), true);
    }
    // The key's row holds "mine" and the neighbour's row still holds "n": the write touched no
    // other row, and the table still exists.
    QCOMPARE(Workspace::storedSetting(key), QVariant(QStringLiteral("mine")));
    QCOMPARE(Workspace::storedSetting(neighbour), QVariant(QStringLiteral("n")));

    // A fresh object misses the key in no cache: its lookup goes to the table.
    Profile profile(QStringLiteral("profile.db"));
    // The neighbour row is deleted after the object is made, so the count of 0 checked below can
    // only come from remove() deleting the key's own row.
    QVERIFY(Workspace::execute(QStringLiteral("profile.db"),
                               { QStringLiteral("delete from profile where name = 'neighbour'") }));
    QCOMPARE(profile.value(key), QVariant(QStringLiteral("mine")));
    profile.remove(key);
    // A count of 0 means remove() deleted the key's row and the profile table is still there to be
    // counted.
    QCOMPARE(Workspace::rows(QStringLiteral("profile.db"),
                             QStringLiteral("select count(*) from profile")),
             QList<QVariantList>{ { qlonglong(0) } });
}

void tst_Profile::keysAreCaseSensitive()
{
    QVERIFY(Workspace::execute(
        QStringLiteral("profile.db"),
        { Workspace::settingInsert(QStringLiteral("Hospital"), QStringLiteral("'A'")) }));
    Profile profile(QStringLiteral("profile.db"));
    // The stored "Hospital" does not answer for "hospital", which gets the default.
    QCOMPARE(profile.value(QStringLiteral("hospital"), QStringLiteral("none")),
             QVariant(QStringLiteral("none")));
    QCOMPARE(profile.value(QStringLiteral("Hospital")), QVariant(QStringLiteral("A")));
}

void tst_Profile::keysThatDifferInOneCharacterAreDifferentKeys()
{
    // Keys of every length from one character up, each stored; and for each, keys of the same
    // length that differ from it in the first, a middle or the last character, none stored.
    const QString base = QStringLiteral("patient/样本类型/0123456789abcdefghij");
    QStringList rows;
    QStringList absent;
    // There are 33 lengths: 8 characters in "patient/", 4 in the CJK part, 1 slash and 20 digits
    // and letters; each prefix is stored with its own length as an integer value.
    for (int length = 1; length <= base.size(); ++length) {
        rows << Workspace::settingInsert(base.left(length), QString::number(length));
        // For length 1 all three positions are 0, and for length 2 they are 0, 1 and 1, so some
        // absent keys appear twice; looking them up twice is harmless.
        for (const int at : { 0, length / 2, length - 1 }) {
            QString other = base.left(length);
            // Raising one code unit by one keeps the length; for example, "pat" gives "qat", "pbt"
            // and "pau", none of which is a stored prefix.
            other[at] = QChar(other.at(at).unicode() + 1);
            absent << other;
        }
    }
    QVERIFY(Workspace::execute(QStringLiteral("profile.db"), rows));

    Profile profile(QStringLiteral("profile.db"));
    // Twice: the second round finds the absent keys remembered as such.
    for (int round = 0; round < 2; ++round) {
        for (int length = 1; length <= base.size(); ++length)
            QCOMPARE(profile.value(base.left(length), -1), QVariant(qlonglong(length)));
        // The default -1 is an int, so an absent key compares equal to QVariant(-1) and not to a
        // qlonglong.
        for (const QString &key : qAsConst(absent))
            QCOMPARE(profile.value(key, -1), QVariant(-1));
    }
}

void tst_Profile::keysSharingAHashUnderOneSeedDoNotUnderOthers_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    // Two keys of one length that share their hash under one seed, found by trying keys in turn
    // as someone making such keys would.
    constexpr quint64 seed = 0x243f6a8885a308d3;
    QHash<uint, QString> tried;
    // The loop has no upper bound and ends only when two keys give the same hash under the fixed
    // seed; the hash is kept as uint in the QHash.
    for (int i = 0;; ++i) {
        // Zero-padding to eight digits gives every key the same length, for example
        // "patient/setting00000042/x".
        const QString key = QStringLiteral("patient/setting%1/x").arg(i, 8, 10, QLatin1Char('0'));
        const auto found = tried.constFind(KeyHash::of(key, seed));
        if (found != tried.constEnd()) {
            // The earlier key comes first, and the key that matched its hash comes second.
            QTest::newRow("a pair found under one seed") << *found << key;
            break;
        }
        tried.insert(KeyHash::of(key, seed), key);
    }
    // Blocks of sixteen bytes that trade places.
    const QString block1 = QStringLiteral("patient/sample/x");
    const QString block2 = QStringLiteral("assay/PT/limit/y");
    const QString tail = QStringLiteral("z");
    // A hash that combined the blocks without regard to their position would give both keys the
    // same value.
    QTest::newRow("blocks in the other order") << QString(block1).append(block2).append(tail)
                                               << QString(block2).append(block1).append(tail);
}

// Keys that collide under one seed collide under no other: nobody who does not know the
// process's seed can make keys that share a hash, and so slow every lookup of the table down.
void tst_Profile::keysSharingAHashUnderOneSeedDoNotUnderOthers()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    // Equal lengths mean that only the characters themselves can set the two hashes apart.
    QCOMPARE(first.size(), second.size());
    int shared = 0;
    for (quint64 seed = 1; seed <= 1000; ++seed) {
        // Unsigned multiplication wraps modulo 2^64, which spreads the thousand seeds over the
        // whole 64-bit range.
        const quint64 drawn = seed * 0x9e3779b97f4a7c15;
        if (KeyHash::of(first, drawn) == KeyHash::of(second, drawn))
            ++shared;
    }
    // Any seed, out of the thousand, under which the pair still matched would fail the test.
    QCOMPARE(shared, 0);
}

void tst_Profile::connections()
{
    Profile profile(QStringLiteral("other.db"));
    // The settings connection is named "profile" and opens the path passed in.
    const QSqlDatabase settings = profile.database();
    QCOMPARE(settings.connectionName(), QStringLiteral("profile"));
    QCOMPARE(settings.databaseName(), QStringLiteral("other.db"));
    // The data and qc connections always use the fixed names data.db and qc.db, whatever path the
    // settings file was given.
    QCOMPARE(profile.dataDatabase().connectionName(), QStringLiteral("data"));
    QCOMPARE(profile.dataDatabase().databaseName(), QStringLiteral("data.db"));
    QCOMPARE(profile.qcDatabase().connectionName(), QStringLiteral("qc"));
    QCOMPARE(profile.qcDatabase().databaseName(), QStringLiteral("qc.db"));
    QVERIFY(profile.database().isOpen() && profile.dataDatabase().isOpen()
            && profile.qcDatabase().isOpen());
    // Opening other.db created it as an empty file without tables, which is what the single box
    // reports.
    QVERIFY(QFileInfo::exists(QStringLiteral("other.db")));
    // other.db was made empty, which is worth a word to the user.
    const QList<ShownMessageBox> shown = m_fixture.boxes().takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, QStringLiteral("错误的配置文件 other.db"));
}

void tst_Profile::newerProfileTakesOverConnections()
{
    // The table makes second.db a usable settings file, so making the second Profile shows no box,
    // and cleanup would fail on any box shown.
    QVERIFY(Workspace::execute(
        QStringLiteral("second.db"),
        { QStringLiteral("create table profile (name text primary key, value)") }));
    Profile first(QStringLiteral("profile.db"));
    first.setValue(QStringLiteral("k"), 1, false);
    Profile second(QStringLiteral("second.db"));

    // The newer object reuses the connection names, so the first object's database() now opens
    // second.db.
    QCOMPARE(first.database().databaseName(), QStringLiteral("second.db"));
    // Each object keeps its own cache; writes go to the newest connection.
    QCOMPARE(first.value(QStringLiteral("k")), QVariant(1));
    QCOMPARE(second.value(QStringLiteral("k")), QVariant());
    // The write lands in second.db, the file of the newest connection, and the first object's own
    // file keeps no row.
    first.setValue(QStringLiteral("k"), 2, true);
    QCOMPARE(Workspace::storedSetting(QStringLiteral("k"), QStringLiteral("second.db")),
             QVariant(qlonglong(2)));
    QCOMPARE(Workspace::storedSetting(QStringLiteral("k")), QVariant());
}

void tst_Profile::unusableFilesAreReported_data()
{
    QTest::addColumn<QString>("settingsPath");
    QTest::addColumn<QStringList>("prepare");
    // expectedTexts are the box texts in the order shown; an entry ending in a line break is only
    // a prefix, checked in the test itself.
    QTest::addColumn<QStringList>("expectedTexts");

    const QString openFailure = QStringLiteral("无法加载配置文件 %1\n");
    QTest::newRow("settings file in a missing directory")
        << QStringLiteral("missing/profile.db") << QStringList()
        << QStringList{ openFailure.arg(QStringLiteral("missing/profile.db")),
                        QStringLiteral("错误的配置文件 missing/profile.db") };
    QTest::newRow("settings file that is a directory")
        << QStringLiteral("folder.db") << QStringList{ QStringLiteral("mkdir folder.db") }
        << QStringList{ openFailure.arg(QStringLiteral("folder.db")),
                        QStringLiteral("错误的配置文件 folder.db") };
    // The file opens but holds 4096 bytes of 'x' instead of a database, so only the bad-file box
    // appears.
    QTest::newRow("settings file that is not a database")
        << QStringLiteral("text.db") << QStringList{ QStringLiteral("write text.db") }
        << QStringList{ QStringLiteral("错误的配置文件 text.db") };
    QTest::newRow("settings file without tables")
        << QStringLiteral("new.db") << QStringList()
        << QStringList{ QStringLiteral("错误的配置文件 new.db") };
    // Failing to open a data file gives a text without a line break, so it is compared exactly.
    QTest::newRow("data.db is a directory")
        << QStringLiteral("profile.db")
        << QStringList{ QStringLiteral("replace data.db by a directory") }
        << QStringList{ QStringLiteral("无法打开数据库文件 data.db"),
                        QStringLiteral("错误的数据库文件 data.db") };
    // The removed qc.db is created empty on open, so only the bad-database box appears.
    QTest::newRow("qc.db without tables")
        << QStringLiteral("profile.db") << QStringList{ QStringLiteral("remove qc.db") }
        << QStringList{ QStringLiteral("错误的数据库文件 qc.db") };
    // Each removed file is created empty, giving one box per file: settings first, then data, then
    // qc.
    QTest::newRow("all files missing")
        << QStringLiteral("profile.db")
        << QStringList{ QStringLiteral("remove profile.db"), QStringLiteral("remove data.db"),
                        QStringLiteral("remove qc.db") }
        << QStringList{ QStringLiteral("错误的配置文件 profile.db"),
                        QStringLiteral("错误的数据库文件 data.db"),
                        QStringLiteral("错误的数据库文件 qc.db") };
}

void tst_Profile::unusableFilesAreReported()
{
    QFETCH(QString, settingsPath);
    QFETCH(QStringList, prepare);
    QFETCH(QStringList, expectedTexts);

    QDir here;
    for (const QString &step : prepare) {
        // The second space-separated word is the file name; for example, "replace data.db by a
        // directory" gives "data.db".
        const QString file = step.section(QLatin1Char(' '), 1, 1);
        if (step.startsWith(QLatin1String("mkdir")))
            QVERIFY(here.mkdir(file));
        else if (step.startsWith(QLatin1String("write"))) {
            QFile text(file);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write(QByteArray(4096, 'x'));
        } else if (step.startsWith(QLatin1String("replace"))) {
            // The fixture's data.db must be removed before a directory of the same name can be
            // made.
            QVERIFY(here.remove(file) && here.mkdir(file));
        } else {
            // Any other step, that is "remove", deletes the file and fails the test if it was not
            // there.
            QVERIFY(here.remove(file));
        }
    }

    Profile profile(settingsPath);
    const QList<ShownMessageBox> shown = m_fixture.boxes().takeShown();
    QStringList texts;
    for (const ShownMessageBox &box : shown) {
        // Every box is a warning with only an Ok button.
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        texts << box.text;
    }
    // Comparing the counts first keeps the loop below from reading past the end of either list.
    QCOMPARE(texts.size(), expectedTexts.size());
    for (int i = 0; i < texts.size(); ++i) {
        // The open failure carries the driver's own text after the line break.
        if (expectedTexts[i].endsWith(QLatin1Char('\n'))) {
            QVERIFY2(texts[i].startsWith(expectedTexts[i]), qPrintable(texts[i]));
            // The text must be longer than the prefix, so some driver text follows the line break.
            QVERIFY2(texts[i].size() > expectedTexts[i].size(), qPrintable(texts[i]));
        } else {
            QCOMPARE(texts[i], expectedTexts[i]);
        }
    }
}

void tst_Profile::unopenableSettingsFileStillServesDefaults()
{
    // The two boxes are the open failure and the bad settings file.
    Profile profile(QStringLiteral("missing/profile.db"));
    QCOMPARE(m_fixture.boxes().takeShown().size(), 2);
    QCOMPARE(profile.value(QStringLiteral("k"), 5), QVariant(5));
    // The save cannot reach a table, yet the value is kept in the cache and read back as 6.
    profile.setValue(QStringLiteral("k"), 6, true);
    QCOMPARE(profile.value(QStringLiteral("k"), 5), QVariant(6));
    QCOMPARE(profile.hospital(QStringLiteral("H")), QStringLiteral("H"));
    // A failed open or save does not create the missing directory.
    QVERIFY(!QFileInfo::exists(QStringLiteral("missing")));
}

void tst_Profile::lookupOnOtherThreadReadsTheTable()
{
    QVERIFY(
        Workspace::execute(QStringLiteral("profile.db"), { QStringLiteral("create table t (x)") }));
    // The row for "late" is inserted only after the object is made, so it can come only from a
    // table read made at lookup time.
    Profile profile(QStringLiteral("profile.db"));
    QVERIFY(Workspace::execute(
        QStringLiteral("profile.db"),
        { Workspace::settingInsert(QStringLiteral("late"), QStringLiteral("'from table'")) }));

    QVariant seen;
    // The other thread's lookup reads the row from the table instead of returning the default.
    runOnOtherThread(
        [&] { seen = profile.value(QStringLiteral("late"), QStringLiteral("default")); });
    QCOMPARE(seen, QVariant(QStringLiteral("from table")));
    // The value found on the other thread also answers this thread, without a default.
    QCOMPARE(profile.value(QStringLiteral("late")), QVariant(QStringLiteral("from table")));
}

void tst_Profile::writeOnOtherThreadReachesTheTable()
{
    // Only the row for "written" may remain: "deleted" is cleared by saving an invalid value, and
    // "removed" by remove().
    Profile profile(QStringLiteral("profile.db"));
    runOnOtherThread([&] {
        profile.setValue(QStringLiteral("written"), QStringLiteral("w"), true);
        profile.setValue(QStringLiteral("deleted"), QStringLiteral("d"), true);
        profile.setValue(QStringLiteral("deleted"), QVariant(), true);
        profile.setValue(QStringLiteral("removed"), QStringLiteral("r"), true);
        profile.remove(QStringLiteral("removed"));
    });
    QCOMPARE(Workspace::rows(QStringLiteral("profile.db"),
                             QStringLiteral("select name, value from profile")),
             (QList<QVariantList>{ { QStringLiteral("written"), QStringLiteral("w") } }));
}

void tst_Profile::otherThreadFollowsNewerProfile()
{
    QVERIFY(Workspace::execute(
        QStringLiteral("second.db"),
        { QStringLiteral("create table profile (name text primary key, value)") }));
    Profile first(QStringLiteral("profile.db"));
    // One thread that stays alive for both calls, unlike runOnOtherThread, which starts a fresh
    // thread each time.
    std::unique_ptr<QThread> worker(new QThread);
    QObject context;
    // Functors queued to context run on the worker, and BlockingQueuedConnection makes this thread
    // wait until each has finished.
    context.moveToThread(worker.get());
    worker->start();
    auto onWorker = [&](auto f) {
        QMetaObject::invokeMethod(&context, f, Qt::BlockingQueuedConnection);
    };

    // The first save is made while profile.db is still the newest file, so it goes there.
    onWorker([&] { first.setValue(QStringLiteral("k"), 1, true); });
    Profile second(QStringLiteral("second.db"));
    // The same thread, whose clone still points at the first file, must now write to the second.
    onWorker([&] { first.setValue(QStringLiteral("k"), 2, true); });
    // Destroying a QThread that is still running is fatal in Qt, so the worker is stopped and
    // joined before the unique_ptr deletes it.
    worker->quit();
    worker->wait();

    // profile.db keeps 1 from the first save, and second.db gets 2 from the second save on the
    // same thread.
    QCOMPARE(Workspace::storedSetting(QStringLiteral("k")), QVariant(qlonglong(1)));
    QCOMPARE(Workspace::storedSetting(QStringLiteral("k"), QStringLiteral("second.db")),
             QVariant(qlonglong(2)));
}

void tst_Profile::eachProfileAnswersFromItsOwnSettings()
{
    // Both files hold a row for "k" with different text, so any answer read from the wrong file
    // shows up.
    QVERIFY(Workspace::execute(
        QStringLiteral("second.db"),
        { QStringLiteral("create table profile (name text primary key, value)"),
          Workspace::settingInsert(QStringLiteral("k"), QStringLiteral("'second'")) }));
    QVERIFY(Workspace::execute(
        QStringLiteral("profile.db"),
        { Workspace::settingInsert(QStringLiteral("k"), QStringLiteral("'first'")) }));
    QStringList seen;
    {
        // One thread reading two stores in turn.
        Profile first(QStringLiteral("profile.db"));
        // The second object takes over the connection names before either lookup, yet each
        // object's lookups still return its own file's row, as seen below.
        Profile second(QStringLiteral("second.db"));
        for (int i = 0; i < 2; ++i)
            seen << first.value(QStringLiteral("k")).toString()
                 << second.value(QStringLiteral("k")).toString();
    }
    // Each store made, read and destroyed in the place of the one before, as far as the
    // allocator goes.
    for (const QString &file : { QStringLiteral("profile.db"), QStringLiteral("second.db") }) {
        // Each iteration's object may take the address of the one destroyed before it, so an
        // answer kept by address would return the wrong file's row.
        Profile profile(file);
        seen << profile.value(QStringLiteral("k")).toString();
    }
    // Two rounds from the pair, then one answer from each object made in turn.
    QCOMPARE(seen,
             (QStringList{ QStringLiteral("first"), QStringLiteral("second"),
                           QStringLiteral("first"), QStringLiteral("second"),
                           QStringLiteral("first"), QStringLiteral("second") }));
}

void tst_Profile::connectionsOnOtherThread()
{
    // The patient row gives the data connection something to return on the other thread.
    QVERIFY(Workspace::execute(QStringLiteral("data.db"),
                               { QStringLiteral("insert into patient values (1, '0001')") }));
    Profile profile(QStringLiteral("profile.db"));
    QStringList seen;
    // Here the thread runs after the Profile was made, and database(), dataDatabase() and
    // qcDatabase() are called from it.
    runOnOtherThread([&] {
        for (const QSqlDatabase &db :
             { profile.database(), profile.dataDatabase(), profile.qcDatabase() }) {
            QSqlQuery query(db);
            query.exec(QStringLiteral("select count(*) from sqlite_master"));
            // Each line is the connection's file name, then isOpen() and next() printed as 1 for
            // true.
            seen << QStringLiteral("%1 %2 %3")
                        .arg(db.databaseName())
                        .arg(db.isOpen())
                        .arg(query.next());
        }
        QSqlQuery patient(profile.dataDatabase());
        seen << (patient.exec(QStringLiteral("select sampleNo from patient")) && patient.next()
                     ? patient.value(0).toString()
                     : patient.lastError().text());
    });
    // Another thread's connections open the files as they were resolved when the Profile was
    // made, and say so.
    const QDir here;
    QCOMPARE(
        seen,
        (QStringList{ here.absoluteFilePath(QStringLiteral("profile.db")) + QStringLiteral(" 1 1"),
                      here.absoluteFilePath(QStringLiteral("data.db")) + QStringLiteral(" 1 1"),
                      here.absoluteFilePath(QStringLiteral("qc.db")) + QStringLiteral(" 1 1"),
                      QStringLiteral("0001") }));
}

// The application changes its current directory after the Profile was made; a thread started
// then reads a setting the store has not seen yet and uses the data connection. Everything is
// read from the Profile's own files, on that thread and afterwards on this one, and nothing is
// created in the new directory.
void tst_Profile::connectionsKeepTheirFilesAfterTheDirectoryChanges()
{
    QVERIFY(Workspace::execute(QStringLiteral("data.db"),
                               { QStringLiteral("insert into patient values (1, '0001')") }));
    // The row for "late" is added after the object is made, so the other thread must read it from
    // the table.
    Profile profile(QStringLiteral("profile.db"));
    QVERIFY(Workspace::execute(
        QStringLiteral("profile.db"),
        { Workspace::settingInsert(QStringLiteral("late"), QStringLiteral("'from table'")) }));
    // The directory is saved so it can be restored after the change below.
    const QString home = QDir::currentPath();
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    // From here on, relative names would resolve inside the temporary directory.
    QVERIFY(QDir::setCurrent(elsewhere.path()));

    QStringList seen;
    // On the new thread the lookup finds "late", and each connection's first table is the
    // fixture's, not that of a new empty file.
    runOnOtherThread([&] {
        seen << profile.value(QStringLiteral("late"), QStringLiteral("default")).toString();
        for (const QSqlDatabase &db : { profile.dataDatabase(), profile.qcDatabase() }) {
            QSqlQuery query(db);
            // An empty file opened in the new directory would have no tables, so next() would fail
            // and the error text would be recorded instead of a table name.
            seen << (query.exec(QStringLiteral("select name from sqlite_master where type = "
                                               "'table'"))
                             && query.next()
                         ? query.value(0).toString()
                         : query.lastError().text());
        }
    });
    // This thread reads the same value, and its connection keeps the relative name it was given,
    // unlike the absolute names seen on other threads.
    seen << profile.value(QStringLiteral("late"), QStringLiteral("default")).toString()
         << profile.database().databaseName();
    // The new directory is listed before returning home; hidden entries count too, so no file of
    // any kind may have been created there.
    const QStringList created
        = QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // The directory is restored before the checks, because a failing QCOMPARE returns at once and
    // would leave the process in the temporary directory.
    QVERIFY(QDir::setCurrent(home));

    QCOMPARE(seen,
             (QStringList{ QStringLiteral("from table"), QStringLiteral("patient"),
                           QStringLiteral("qcFile"), QStringLiteral("from table"),
                           QStringLiteral("profile.db") }));
    QCOMPARE(created, QStringList());
}

void tst_Profile::instanceIsReachableWhileItsBoxesAreUp()
{
    // With a directory in place of profile.db, making the instance shows two boxes, during each of
    // which the callback below runs.
    QVERIFY(QDir().remove(QStringLiteral("profile.db")));
    QVERIFY(QDir().mkdir(QStringLiteral("profile.db")));
    // An application's timer or paint handler, run by the box's event loop, asks for the
    // instance that is still being made: it must get that one, not start making another.
    QList<Profile *> seen;
    // The callback calls instance() again while the first call is still building the object.
    m_fixture.boxes().setWhileShown([&] {
        Profile &profile = Profile::instance();
        profile.value(QStringLiteral("k"));
        seen << &profile;
    });
    Profile &instance = Profile::instance();
    // Later calls return the same object that the first call built.
    QCOMPARE(&Profile::instance(), &instance);
    QCOMPARE(instance.database().databaseName(), QStringLiteral("profile.db"));

    const QList<ShownMessageBox> shown = m_fixture.boxes().takeShown();
    // Two boxes, the open failure and the bad settings file, and one callback run for each.
    QCOMPARE(shown.size(), 2);
    QVERIFY(shown[0].text.startsWith(QStringLiteral("无法加载配置文件 profile.db\n")));
    QCOMPARE(seen, (QList<Profile *>{ &instance, &instance }));
    // The callback captures this test's locals, so it is cleared before they go out of scope.
    m_fixture.boxes().setWhileShown(nullptr);
}

// A static object of the application, made before the first Profile::instance(), uses the
// settings in its destructor, after main() has returned (run under AddressSanitizer too). It reads
// them as they stood and changes them for the rest of the process; the table it can no longer
// write, since Qt closes the database connections with the application object, and it is told so.
void tst_Profile::instanceOutlivesTheApplicationsStatics()
{
    // The probe must read "stored" from this row before it changes anything.
    QVERIFY(Workspace::execute(
        QStringLiteral("profile.db"),
        { Workspace::settingInsert(QStringLiteral("hospital"), QStringLiteral("'stored'")) }));
    // runProbe starts a separate process with these arguments and collects its exit code, stdout
    // and stderr.
    const ProbeRun run = runProbe(
        { QStringLiteral("at-exit"), QStringLiteral("hospital"), QStringLiteral("at exit") });
    QCOMPARE(run.exitCode, 0);
    // In main(), then at exit before and after the write.
    QCOMPARE(run.output, QStringLiteral("stored\nstored\nat exit"));
    // The pattern is anchored at both ends of the trimmed stderr, so the failed write must be the
    // only thing printed, and any other warning or sanitizer report makes the test fail.
    static const QRegularExpression failedWrite(QStringLiteral(
        R"re(^\.\\profile\(\d+\): QSqlError\("", "Driver not loaded", "Driver not loaded"\)$)re"));
    QVERIFY2(failedWrite.match(run.errors.trimmed()).hasMatch(), qPrintable(run.errors));
    // The write made at exit never reached the table, so the row still holds "stored".
    QCOMPARE(Workspace::storedSetting(QStringLiteral("hospital")),
             QVariant(QStringLiteral("stored")));
}

// QTEST_MAIN provides main(), makes the application object and runs every slot; the moc include is
// needed because the Q_OBJECT class is declared in this file.
QTEST_MAIN(tst_Profile)
#include "tst_profile.moc"
