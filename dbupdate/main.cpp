// SPDX-License-Identifier: MIT
// dbupdate [--check] [--backup DIR] [LOG [TRANSLATION...]]: upgrades profile.db, data.db and qc.db
// in the working directory to schema version 2. Exits with 0 when all three are there, 1 when a
// file was left as it was or nothing was done, 2 for a wrong command line; a fatal error ends it
// as a killed process ends (NativeProcess::abort()).
#include "backupcopy.h"
#include "commandline.h"
#include "fileroles.h"
#include "logguard.h"
#include "nativefile.h"
#include "nativeprocess.h"
#include "runlog.h"
#include "translationfile.h"
#include "updatedata.h"
#include "updateprofile.h"
#include "updateqc.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QVector>

#include <cstdio>

namespace {

const char *const databaseFiles[] = { "profile.db", "data.db", "qc.db" };

// True when the whole text reached standard output: a help text lost to a full disk or a closed
// pipe must not pass as shown.
bool printed(const QByteArray &text)
{
    std::fputs(text.constData(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

int usageError(const QString &error)
{
    const QString usage = QString::fromLatin1(CommandLine::usage());
    NativeProcess::writeError(QStringLiteral("dbupdate: %1\n%2Run \"dbupdate --help\" for more.\n")
                                  .arg(error, usage.left(usage.indexOf(QLatin1Char('\n')) + 1)));
    return 2;
}

// The places a translation is looked for: the working directory, its parent, Qt's translations,
// and last the tool's own installed translations beside its program.
QStringList translationDirectories()
{
    return { QStringLiteral("."), QStringLiteral(".."),
             QLibraryInfo::location(QLibraryInfo::TranslationsPath),
             QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                             + QLatin1String(DBUPDATE_INSTALLED_TRANSLATIONS)) };
}

// Every argument is offered as a translation, the log file's too; only for the others is a
// translation that is not there worth a word. False when a translation is there but cannot be
// used: the labels written into profile.db would stay in the wrong language.
bool loadTranslations(QCoreApplication &app, const QStringList &names)
{
    const QStringList directories = translationDirectories();
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names.at(i);
        auto *translation = new TranslationFile(&app);
        const TranslationFile::Status status = translation->load(
            name, directories, i == 0 ? TranslationFile::LogFile : TranslationFile::Translation);
        if (status == TranslationFile::Loaded) {
            QCoreApplication::installTranslator(translation);
            RunLog::note(QStringLiteral("Translation %1 loaded from %2")
                             .arg(name, QDir::toNativeSeparators(translation->path())));
            continue;
        }
        const QString path = QDir::toNativeSeparators(translation->path());
        const QString problem = translation->problem();
        delete translation;
        if (status == TranslationFile::Unusable) {
            RunLog::tell(QStringLiteral("Can't use the translation %1: %2; replace it with the "
                                        "file of the tool's installation. Nothing was changed.")
                             .arg(path, problem));
            return false;
        }
        if (i > 0)
            RunLog::tell(QStringLiteral("No translation %1 in %2; the texts stay untranslated")
                             .arg(name, directories.join(QLatin1String(", "))));
    }
    return true;
}

// Whether the name leads somewhere or is a link, which may lead to a disk that is not there.
bool isThere(const QString &fileName)
{
    const QFileInfo file(fileName);
    return file.exists() || file.isSymLink();
}

// A directory without the application's settings and data is the wrong one: three empty
// databases made there would only hide the mistake.
bool isWorkstationDirectory()
{
    if (isThere(QStringLiteral("profile.db")) || isThere(QStringLiteral("data.db")))
        return true;
    RunLog::tell(QStringLiteral("Not a workstation directory: %1 holds neither profile.db nor "
                                "data.db. Nothing was changed; run the tool in the application's "
                                "working directory.")
                     .arg(QDir::toNativeSeparators(QDir::currentPath())));
    return false;
}

// Two of the names that lead to one file (a symbolic or hard link) would have that file upgraded
// as one of them and then taken for upgraded as the other, whose own steps never run.
bool filesAreDistinct()
{
    QVector<FileIdentity> identities;
    for (const char *file : databaseFiles)
        identities << FileIdentity::of(QByteArray(file));
    for (int i = 0; i < identities.size(); ++i) {
        for (int j = i + 1; j < identities.size(); ++j) {
            if (identities.at(i) != identities.at(j))
                continue;
            RunLog::tell(
                QStringLiteral("%1 and %2 are one and the same file (one name is a link "
                               "to the other); each must be a file of its own. Nothing "
                               "was changed; put the right files in place, then run the "
                               "tool again.")
                    .arg(QLatin1String(databaseFiles[i]), QLatin1String(databaseFiles[j])));
            return false;
        }
    }
    return true;
}

// Runs one upgrader and says how its file came out; false when it did not succeed.
template<typename Upgrader>
bool upgrade(QString *stoppedAt)
{
    Upgrader upgrader;
    const bool upgraded = upgrader.isOpen() && upgrader.update();
    const QString fileName = upgrader.fileName();
    RunLog::tell(fileName + QLatin1String(": ") + upgrader.outcome());
    if (!upgraded)
        *stoppedAt = fileName;
    return upgraded;
}

bool upgradeAll()
{
    QString stoppedAt;
    if (upgrade<UpdateProfile>(&stoppedAt) && upgrade<UpdateData>(&stoppedAt)
        && upgrade<UpdateQc>(&stoppedAt))
        return true;
    bool reached = true;
    for (const char *file : databaseFiles) {
        if (!reached)
            RunLog::tell(
                QLatin1String(file)
                + (UpdateBase::isCheckOnly()
                       ? QStringLiteral(": would be left alone: a real run would stop at %1")
                       : QStringLiteral(": left alone: the run stopped at %1"))
                      .arg(stoppedAt));
        reached = reached && stoppedAt != QLatin1String(file);
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    // Before anything that may send a message: Qt's own handler would lose them where there is
    // no console.
    RunLog::install();
    QStringList arguments;
    QByteArrayList nativeArguments;
    NativeProcess::arguments(argc, argv, &arguments, &nativeArguments);
    const CommandLine commandLine = CommandLine::parse(arguments, nativeArguments);
    switch (commandLine.request) {
    case CommandLine::UsageError:
        return usageError(commandLine.error);
    case CommandLine::Help:
        return printed(CommandLine::usage()) ? 0 : 1;
    case CommandLine::Version:
        return printed("dbupdate " DBUPDATE_VERSION " (schema version 2)\n") ? 0 : 1;
    case CommandLine::Upgrade:
        break;
    }

    const QStringList &positional = commandLine.positional;
    if (!commandLine.backupDirectory.isEmpty()) {
        const QString unusable = BackupCopy::unusableDirectory(commandLine.backupDirectory);
        if (!unusable.isEmpty())
            return usageError(QStringLiteral("The directory %1 for the copies %2.")
                                  .arg(commandLine.backupDirectory, unusable));
    }
    if (!positional.isEmpty()) {
        // Before the application object exists, so that what Qt says while it is made is logged.
        FILE *log = nullptr;
        QString error;
        const QString refusal = openLog(commandLine.logFile, &log, &error);
        if (!refusal.isEmpty())
            return usageError(refusal);
        if (log)
            RunLog::adopt(log, commandLine.logFile);
        else
            NativeProcess::writeError(QStringLiteral("dbupdate: Can't open the log file %1: %2; "
                                                     "the messages go to standard error\n")
                                          .arg(NativeFile::toText(commandLine.logFile), error));
    }
    QCoreApplication app(argc, argv);
    if (!UpdateBase::setCheckOnly(commandLine.checkOnly)) {
        RunLog::tell(QStringLiteral("dbupdate: SQLite did not take the file system of the check; "
                                    "nothing was checked."));
        RunLog::close();
        return 1;
    }
    // qc.db, which schema version 2 does not change, never needs a copy.
    UpdateBase::setBackupDirectory(commandLine.backupDirectory,
                                   { QStringLiteral("profile.db"), QStringLiteral("data.db") });
    RunLog::note(QStringLiteral("dbupdate %1 (schema version 2): %2 of %3 started %4")
                     .arg(QLatin1String(DBUPDATE_VERSION),
                          commandLine.checkOnly ? QLatin1String("check") : QLatin1String("upgrade"),
                          QDir::toNativeSeparators(QDir::currentPath()),
                          QDateTime::currentDateTime()
                              .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                              .toString(Qt::ISODate)));

    const bool upgraded = loadTranslations(app, positional) && isWorkstationDirectory()
        && filesAreDistinct() && FileRoles::areInTheirPlaces() && upgradeAll();
    RunLog::close();
    return upgraded ? 0 : 1;
}
