#include "commandline.h"

#include <QCommandLineParser>

CommandLine CommandLine::parse(const QStringList &arguments)
{
    // No option that is not named here may pass as a log file name or start an upgrade.
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{ QStringLiteral("h"), QStringLiteral("help") });
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption check(QStringLiteral("check"));
    parser.addOptions({ help, version, check });

    CommandLine commandLine;
    if (!parser.parse(arguments)) {
        commandLine.request = UsageError;
        commandLine.error = parser.errorText();
        return commandLine;
    }
    if (parser.isSet(help))
        commandLine.request = Help;
    else if (parser.isSet(version))
        commandLine.request = Version;
    commandLine.checkOnly = parser.isSet(check);
    commandLine.positional = parser.positionalArguments();
    return commandLine;
}

const char *CommandLine::usage()
{
    return "Usage: dbupdate [--check] [LOG [TRANSLATION...]]\n"
           "\n"
           "Upgrades profile.db, data.db and qc.db in the working directory to schema\n"
           "version 2, one after the other; run it there while the application is stopped.\n"
           "Each file is upgraded completely or left as it was. A directory that holds\n"
           "neither profile.db nor data.db is not the workstation's and is left alone.\n"
           "\n"
           "  LOG          file the messages are appended to (standard error without it)\n"
           "  TRANSLATION  translation to load, e.g. dbupdate_en for dbupdate_en.qm,\n"
           "               looked for in \".\", \"..\", Qt's translations directory and\n"
           "               the tool's own installed translations\n"
           "  --check      do the whole upgrade of each file and roll it back: tells what\n"
           "               a real run would do, and why it would leave a file as it was,\n"
           "               and changes nothing\n"
           "  -h, --help   show this text and change nothing\n"
           "  --version    show the version and change nothing\n"
           "  --           what follows is LOG and TRANSLATION, even if it starts with -\n"
           "\n"
           "At the end one line per file says how it came out, on standard error and in\n"
           "the log.\n"
           "\n"
           "Exit code: 0 when all three files are at schema version 2 (with --check: when\n"
           "a real run would bring them there); 1 when a file was (or would be) left as\n"
           "it was, the files after it left alone, or nothing was done (not a workstation\n"
           "directory, an unusable translation); 2 for a wrong command line.\n";
}
