// SPDX-License-Identifier: MIT
#include "scriptwatch_p.h"

#include <QJSEngine>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <memory>

// The thread that interrupts the engines whose time is up. It sleeps until the earliest deadline
// of its list, and without one until a watch is added.
class ScriptWatchdog
{
public:
    ScriptWatchdog() = default;
    ~ScriptWatchdog();
    Q_DISABLE_COPY(ScriptWatchdog)

    // Lists watch, starting the thread if it does not run yet; false if it cannot be started.
    bool add(ScriptWatch &watch);
    void remove(ScriptWatch &watch);
    void interruptAll();

private:
    void run();
    void unlink(ScriptWatch &watch);

    // Both left to the system when the thread was ended before this destructor ran, as Windows
    // ends every other thread of a process that exits: the condition would warn of the waiter, and
    // the mutex of the lock the thread held when it was ended while it woke.
    std::unique_ptr<QMutex> m_mutex = std::make_unique<QMutex>();
    std::unique_ptr<QWaitCondition> m_listChanged = std::make_unique<QWaitCondition>();
    ScriptWatch *m_first = nullptr;
    ScriptWatch *m_last = nullptr;
    bool m_stopping = false;
    std::unique_ptr<QThread> m_thread;
};

namespace {

// Made when the library is loaded and destroyed when it is unloaded, so that it outlives the
// static objects of the programs and libraries that use the library, whose destructors may still
// call eval().
ScriptWatchdog watchdog;

} // namespace

ScriptWatchdog::~ScriptWatchdog()
{
    if (!m_thread)
        return;
    if (m_thread->wait(QDeadlineTimer(0))) {
        static_cast<void>(m_listChanged.release());
        static_cast<void>(m_mutex.release());
        return;
    }
    {
        QMutexLocker locker(m_mutex.get());
        m_stopping = true;
        m_listChanged->wakeOne();
    }
    m_thread->wait();
}

bool ScriptWatchdog::add(ScriptWatch &watch)
{
    QMutexLocker locker(m_mutex.get());
    if (!m_thread)
        m_thread.reset(QThread::create([this] { run(); }));
    if (!m_thread->isRunning())
        m_thread->start();
    if (!m_thread->isRunning())
        return false;
    // Watches given the same time, as eval() gives them, end in the order they began: the place
    // of a new one is found at the end of the list.
    ScriptWatch *before = m_last;
    while (before && watch.m_deadline < before->m_deadline)
        before = before->m_previous;
    ScriptWatch *after = before ? before->m_next : m_first;
    watch.m_previous = before;
    watch.m_next = after;
    (before ? before->m_next : m_first) = &watch;
    (after ? after->m_previous : m_last) = &watch;
    watch.m_listed = true;
    if (m_first == &watch)
        m_listChanged->wakeOne();
    return true;
}

void ScriptWatchdog::remove(ScriptWatch &watch)
{
    QMutexLocker locker(m_mutex.get());
    if (watch.m_listed)
        unlink(watch);
}

void ScriptWatchdog::interruptAll()
{
    QMutexLocker locker(m_mutex.get());
    for (; m_first; unlink(*m_first))
        m_first->m_engine.setInterrupted(true);
}

void ScriptWatchdog::unlink(ScriptWatch &watch)
{
    (watch.m_previous ? watch.m_previous->m_next : m_first) = watch.m_next;
    (watch.m_next ? watch.m_next->m_previous : m_last) = watch.m_previous;
    watch.m_listed = false;
}

void ScriptWatchdog::run()
{
    QMutexLocker locker(m_mutex.get());
    while (!m_stopping) {
        if (!m_first) {
            m_listChanged->wait(m_mutex.get());
        } else if (!m_first->m_deadline.hasExpired()) {
            // Woken early when a watch with an earlier deadline is added; a watch removed in the
            // meantime only makes this wake-up find nothing to do.
            m_listChanged->wait(m_mutex.get(), m_first->m_deadline);
        } else {
            // The watch's owner removes it under this lock before its engine goes, so the engine
            // is still there.
            m_first->m_engine.setInterrupted(true);
            unlink(*m_first);
        }
    }
}

ScriptWatch::ScriptWatch(QJSEngine &engine, int msecs) : m_engine(engine), m_deadline(msecs)
{
    m_watched = watchdog.add(*this);
}

ScriptWatch::~ScriptWatch()
{
    watchdog.remove(*this);
}

void ScriptWatch::interruptAll()
{
    watchdog.interruptAll();
}
