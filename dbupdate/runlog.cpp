#include "runlog.h"

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace RunLog {

namespace {

FILE *logFile = nullptr;

void writeLine(const char *prefix, const QString &message)
{
    std::fprintf(logFile, "%s%s\n", prefix, message.toUtf8().constData());
    // Each line is flushed as it is written: when the process aborts, the log still holds the
    // line that says why and everything before it.
    std::fflush(logFile);
}

void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    switch (type) {
    case QtDebugMsg:
        writeLine("Debug: ", message);
        break;
    case QtWarningMsg:
        writeLine("Warning: ", message);
        break;
    case QtCriticalMsg:
        writeLine("Critical: ", message);
        break;
    case QtFatalMsg:
        writeLine("Fatal: ", message);
        std::abort();
    default:
        break;
    }
}

} // namespace

bool open(const QString &path, QString *error)
{
    logFile = std::fopen(QFile::encodeName(path).constData(), "a");
    if (!logFile) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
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
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    note(line);
}

} // namespace RunLog
