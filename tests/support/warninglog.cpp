// SPDX-License-Identifier: MIT
#include "warninglog.h"

#include <QMutex>
#include <QtGlobal>

namespace {

// Guards the recorded texts, since the handler runs on whichever thread writes a warning while
// warnings() may read them from another.
QMutex mutex;
QStringList recorded;
QtMessageHandler previous = nullptr;

void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Every message that is not a warning goes on to the handler that was installed before this
    // log.
    if (type != QtWarningMsg) {
        previous(type, context, message);
        return;
    }
    QMutexLocker locker(&mutex);
    recorded << message;
}

} // namespace

WarningLog::WarningLog()
{
    // The texts are kept at file level, so a new log first drops those of the one before it.
    recorded.clear();
    // The replaced handler is kept both for passing on other messages and for putting back in the
    // destructor.
    previous = qInstallMessageHandler(record);
}

WarningLog::~WarningLog()
{
    qInstallMessageHandler(previous);
}

QStringList WarningLog::warnings() const
{
    QMutexLocker locker(&mutex);
    return recorded;
}
