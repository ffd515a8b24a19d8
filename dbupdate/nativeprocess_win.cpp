// SPDX-License-Identifier: MIT
#include "nativeprocess.h"

#include <qt_windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The exit code of the C run-time's abort(), which a run that ended on a fatal error had before.
const UINT fatalExitCode = 3;

} // namespace

void NativeProcess::arguments(int, char *[], QStringList *text, QByteArrayList *native)
{
    int count = 0;
    wchar_t **arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    for (int i = 0; arguments && i < count; ++i) {
        *text << QString::fromWCharArray(arguments[i]);
        *native << text->last().toUtf8();
    }
    ::LocalFree(arguments);
}

void NativeProcess::writeError(const QString &text)
{
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (error && error != INVALID_HANDLE_VALUE && ::GetConsoleMode(error, &mode)) {
        const auto *characters = reinterpret_cast<const wchar_t *>(text.utf16());
        DWORD left = DWORD(text.size());
        DWORD written = 0;
        while (left > 0 && ::WriteConsoleW(error, characters, left, &written, nullptr)
               && written > 0) {
            characters += written;
            left -= written;
        }
        return;
    }
    std::fputs(text.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

void NativeProcess::abort()
{
    // Not even the DLLs learn that the process ends: Qt's would close the connections, and SQLite
    // roll the file back, which a process that is killed never does.
    ::TerminateProcess(::GetCurrentProcess(), fatalExitCode);
    std::_Exit(int(fatalExitCode)); // TerminateProcess does not return to the process it ends
}
