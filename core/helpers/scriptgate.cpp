// SPDX-License-Identifier: MIT
#include "scriptgate_p.h"

#include "scriptwatch_p.h"

#include <QCoreApplication>
#include <QReadWriteLock>

namespace {

// Made when the library is loaded, before any application object.
QReadWriteLock gate;
bool applicationLives = false; // guarded by gate

// The first thing ~QCoreApplication does, while QCoreApplication::instance() still answers.
void closeGate()
{
    ScriptWatch::interruptAll();
    QWriteLocker locker(&gate);
    applicationLives = false;
}

// Run at the end of the construction of every application object.
void openGate()
{
    {
        QWriteLocker locker(&gate);
        applicationLives = true;
    }
    qAddPostRoutine(closeGate);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(openGate)

ScriptPass::ScriptPass()
{
    gate.lockForRead();
    m_open = applicationLives && QCoreApplication::instance();
}

ScriptPass::~ScriptPass()
{
    gate.unlock();
}
