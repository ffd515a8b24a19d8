// SPDX-License-Identifier: MIT
#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QByteArrayList>
#include <QStringList>

// What the engineer asked for on the command line.
struct CommandLine
{
    enum Request { Upgrade, Help, Version, UsageError };

    Request request = Upgrade;
    bool checkOnly = false;
    // Where a copy of each file is kept before it is changed; empty for none.
    QString backupDirectory;
    // The log file first, then the translations; every one is also offered as a translation.
    QStringList positional;
    // The log file as the system is given it (a native name): the argument's own bytes on Unix,
    // also when they are no text in the locale. Empty without a log.
    QByteArray logFile;
    // For a usage error: what was wrong, in one sentence.
    QString error;

    // The arguments as text, and as the native names of NativeProcess::arguments().
    static CommandLine parse(const QStringList &arguments, const QByteArrayList &nativeArguments);
    static const char *usage();
};

#endif // COMMANDLINE_H
