// SPDX-License-Identifier: MIT
#include "nativeprocess.h"

#include <cstdio>
#include <cstdlib>

void NativeProcess::arguments(int argc, char *argv[], QStringList *text, QByteArrayList *native)
{
    // Starts at argv[0], so both lists begin with the program's name; the native bytes stay
    // unconverted.
    for (int i = 0; i < argc; ++i) {
        *text << QString::fromLocal8Bit(argv[i]);
        *native << QByteArray(argv[i]);
    }
}

void NativeProcess::writeError(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

void NativeProcess::abort()
{
    // std::abort raises SIGABRT without running exit handlers or destructors.
    std::abort();
}
