// SPDX-License-Identifier: MIT
#include "runlog.h"

#include "nativefile.h"

#include <QString>
#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace RunLog {

namespace {

FILE *logFile = nullptr;
QString logName;

void printError(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// The log took no more: the engineer learns it once, and the run goes on as one without a log.
void giveUp(int error)
{
    qInstallMessageHandler(nullptr);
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

void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    const char *prefix = nullptr;
    switch (type) {
    case QtDebugMsg:
        prefix = "Debug: ";
        break;
    case QtWarningMsg:
        prefix = "Warning: ";
        break;
    case QtCriticalMsg:
        prefix = "Critical: ";
        break;
    case QtFatalMsg:
        prefix = "Fatal: ";
        break;
    default:
        return;
    }
    if (!writeLine(prefix, message))
        printError(message); // where the messages of a run without a log go
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

bool open(const QByteArray &nativeName, QString *error)
{
    logFile = NativeFile::open(nativeName, "a");
    if (!logFile) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    logName = NativeFile::toText(nativeName);
    qInstallMessageHandler(messageHandler);
    return true;
}

bool isOpen()
{
    return logFile != nullptr;
}

void close()
{
    if (!logFile)
        return;
    // Whatever Qt reports while shutting down goes to standard error, not to a closed file.
    qInstallMessageHandler(nullptr);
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
