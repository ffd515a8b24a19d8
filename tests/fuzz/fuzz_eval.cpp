// SPDX-License-Identifier: MIT
// Expressions come from a laboratory's configuration: any text must give a value or none, within
// the time limit, and never take the process down (an abort, a crash, a stack overflow or a hang
// past libFuzzer's -timeout).
#include <cgglobal.h>

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

// eval's warnings of refused and stopped scripts are what it should say; only worse is shown.
void showCriticalOnly(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The script engine needs the application object; it lives as long as the process.
    static QCoreApplication application(*argc, *argv);
    qInstallMessageHandler(showCriticalOnly);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    eval(text);
    return 0;
}
