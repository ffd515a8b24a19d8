// SPDX-License-Identifier: MIT
#include "runlog.h"

#include "nativefile.h"
#include "nativeprocess.h"

#include <QString>
#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace RunLog {

namespace {

FILE *logFile = nullptr;
QString logName;

void printError(const QString &line)
{
    NativeProcess::writeError(line + QLatin1Char('\n'));
}

// The log took no more: the engineer learns it once, and the run goes on as one without a log.
void giveUp(int error)
{
    std::fclose(logFile);
    logFile = nullptr;
    printError(QStringLiteral("dbupdate: Can't write the log file %1: %2; the messages go to "
                              "standard error")
                   .arg(logName, QString::fromLocal8Bit(std::strerror(error))));
}

// False when the line did not reach the file.
bool writeLine(const char *prefix, const QString &message)
{
    // Each line is flushed as it is written: when the process aborts, the log still holds the
    // line that says why and everything before it.
    if (std::fprintf(logFile, "%s%s\n", prefix, message.toUtf8().constData()) >= 0
        && std::fflush(logFile) == 0)
        return true;
    giveUp(errno);
    return false;
}

// The line's prefix in the log; null for the kinds of message the log does not take.
const char *logPrefix(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "Debug: ";
    case QtWarningMsg:
        return "Warning: ";
    case QtCriticalMsg:
        return "Critical: ";
    case QtFatalMsg:
        return "Fatal: ";
    default:
        return nullptr;
    }
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const char *prefix = logPrefix(type);
    if (logFile && !prefix)
        return;
    // Without a log, as Qt's own handler would write it where there is a console.
    if (!logFile || !writeLine(prefix, message))
        printError(qFormatLogMessage(type, context, message));
    if (type == QtFatalMsg)
        NativeProcess::abort();
}

} // namespace

void install()
{
    qInstallMessageHandler(messageHandler);
}

void adopt(FILE *file, const QByteArray &nativeName)
{
    logFile = file;
    logName = NativeFile::toText(nativeName);
}

void close()
{
    if (!logFile)
        return;
    // Whatever Qt reports while shutting down goes to standard error, not to a closed file.
    std::fclose(logFile);
    logFile = nullptr;
}

void note(const QString &line)
{
    if (logFile)
        writeLine("Info: ", line);
}

void tell(const QString &line)
{
    printError(line);
    note(line);
}

} // namespace RunLog
