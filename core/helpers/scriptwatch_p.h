// SPDX-License-Identifier: MIT
#ifndef SCRIPTWATCH_P_H
#define SCRIPTWATCH_P_H

#include <QDeadlineTimer>

class QJSEngine;

// While it lives, a watch interrupts its script engine (QJSEngine::setInterrupted) when the time
// it was given is up. Every watch of the process is kept by one watchdog thread, started by the
// first watch and ended when the library is unloaded: a watch costs a lock, and a wake-up of that
// thread when its time ends before every other watch's (always, when it is the only one).
class ScriptWatch
{
public:
    // Watches engine for msecs from now.
    ScriptWatch(QJSEngine &engine, int msecs);
    // Stops watching. When the time was up first, the engine is left interrupted.
    ~ScriptWatch();

    // False when the watchdog thread could not be started: nothing then stops the engine.
    bool isWatched() const { return m_watched; }

    // Whether the time given has run out.
    bool hasExpired() const { return m_deadline.hasExpired(); }

    // Interrupts the engine of every watch now, as when their time is up.
    static void interruptAll();

private:
    Q_DISABLE_COPY(ScriptWatch)
    friend class ScriptWatchdog;

    QJSEngine &m_engine;
    const QDeadlineTimer m_deadline;
    bool m_watched = false;
    // The watchdog's list, the earliest deadline first; guarded by its lock.
    ScriptWatch *m_previous = nullptr;
    ScriptWatch *m_next = nullptr;
    bool m_listed = false;
};

#endif // SCRIPTWATCH_P_H
