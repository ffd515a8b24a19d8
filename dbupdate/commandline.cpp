// SPDX-License-Identifier: MIT
#include "commandline.h"

#include "nativefile.h"

#include <QCommandLineParser>

namespace {

// Parses one argument list, first element the program name as QCommandLineParser expects, into a
// CommandLine; parse() calls it twice on the same arguments, as text and as Latin-1 bytes, and the
// two runs must put the same argument first among the positionals.
CommandLine read(const QStringList &arguments)
{
    // No option that is not named here may pass as a log file name or start an upgrade.
    QCommandLineParser parser;
    // A single dash before a word makes a long option, so "-check" is read as "--check" and
    // "-backup DIR" as "--backup DIR".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{ QStringLiteral("h"), QStringLiteral("help") });
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption check(QStringLiteral("check"));
    // The value name "DIR" makes --backup take a value, either as the next argument or after "=".
    const QCommandLineOption backup(QStringLiteral("backup"), QString(), QStringLiteral("DIR"));
    parser.addOptions({ help, version, check, backup });

    CommandLine commandLine;
    // Fails on an unknown option, or on "--backup" given last with no value after it; the usage
    // error then carries the parser's own sentence.
    if (!parser.parse(arguments)) {
        commandLine.request = CommandLine::UsageError;
        commandLine.error = parser.errorText();
        return commandLine;
    }
    // Help wins when both --help and --version are given; the remaining options are still read.
    if (parser.isSet(help))
        commandLine.request = CommandLine::Help;
    else if (parser.isSet(version))
        commandLine.request = CommandLine::Version;
    commandLine.checkOnly = parser.isSet(check);
    if (parser.isSet(backup)) {
        commandLine.backupDirectory = parser.value(backup);
        // An empty directory, as in "--backup=", is refused only for an upgrade; with --help or
        // --version it is kept and does not matter.
        if (commandLine.backupDirectory.isEmpty() && commandLine.request == CommandLine::Upgrade) {
            commandLine.request = CommandLine::UsageError;
            commandLine.error = QStringLiteral("--backup needs the directory for the copies.");
        }
    }
    // Everything after "--" counts as positional, even when it starts with "-".
    commandLine.positional = parser.positionalArguments();
    return commandLine;
}

} // namespace

// Keeps the text reading for everything, and takes only the log's name from the native bytes.
CommandLine CommandLine::parse(const QStringList &arguments, const QByteArrayList &nativeArguments)
{
    CommandLine commandLine = read(arguments);
    // Without a log, logFile stays empty and the native arguments are never read.
    if (commandLine.positional.isEmpty())
        return commandLine;
    // The same arguments read once more byte for byte (Latin-1 maps every byte to a character and
    // back), so that the log's name is the one the engineer gave, whatever the locale made of it.
    QStringList bytes;
    // Each byte becomes the character with the same code, so the byte 0xE9 becomes U+00E9 and the
    // option names, all ASCII, read as they do in the text.
    for (const QByteArray &argument : nativeArguments)
        bytes << QString::fromLatin1(argument);
    // value(0) gives an empty string if this reading finds no positional.
    const QStringList rawPositional = read(bytes).positional;
    // toLatin1() turns each character back into its own byte, so U+00E9 gives 0xE9 again.
    commandLine.logFile = NativeFile::fromArgument(rawPositional.value(0).toLatin1(),
                                                   commandLine.positional.first());
    return commandLine;
}

// The text is a string literal and lives as long as the program.
const char *CommandLine::usage()
{
    return "Usage: dbupdate [--check] [--backup DIR] [LOG [TRANSLATION...]]\n"
           "\n"
           "Upgrades profile.db, data.db and qc.db in the working directory to schema\n"
           "version 2, one after the other; run it there while the application is stopped.\n"
           "Each file is upgraded completely or left as it was. A directory that holds\n"
           "neither profile.db nor data.db is not the workstation's and is left alone.\n"
           "\n"
           "  LOG           file the messages are appended to (standard error without\n"
           "                it); never a database, a journal or a translation\n"
           "  TRANSLATION   translation to load, e.g. dbupdate_en for dbupdate_en.qm,\n"
           "                looked for in \".\", \"..\", Qt's translations directory and\n"
           "                the tool's own installed translations\n"
           "  --check       do the whole upgrade of each file on a copy in memory: tells\n"
           "                what a real run would do, and why it would leave a file as it\n"
           "                was, and writes nothing\n"
           "  --backup DIR  before a file is changed, keep a copy of it in DIR (an existing\n"
           "                directory), checked before the upgrade starts\n"
           "  -h, --help    show this text and change nothing\n"
           "  --version     show the version and change nothing\n"
           "  --            what follows is LOG and TRANSLATION, even if it starts with -\n"
           "\n"
           "At the end one line per file says how it came out, on standard error and in\n"
           "the log.\n"
           "\n"
           "Exit code: 0 when all three files are at schema version 2 (with --check: when\n"
           "a real run would bring them there); 1 when a file was (or would be) left as\n"
           "it was, the files after it left alone, or nothing was done (not a workstation\n"
           "directory, two names for one file, an unusable translation); 2 for a wrong\n"
           "command line. A fatal error (a line \"Fatal: ...\") ends the run as a killed\n"
           "one ends: with exit code 3 on Windows, by the signal SIGABRT elsewhere.\n";
}
