#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QStringList>

// What the engineer asked for on the command line.
struct CommandLine
{
    enum Request { Upgrade, Help, Version, UsageError };

    Request request = Upgrade;
    bool checkOnly = false;
    // The log file first, then the translations; every one is also offered as a translation.
    QStringList positional;
    // For a usage error: what was wrong, in one sentence.
    QString error;

    static CommandLine parse(const QStringList &arguments);
    static const char *usage();
};

#endif // COMMANDLINE_H
