// SPDX-License-Identifier: MIT
#ifndef PROFILEFIXTURE_H
#define PROFILEFIXTURE_H

#include "messageboxwatcher.h"
#include "workspace.h"

#include <memory>

// The per-test set-up of the settings tests: a fresh workspace holding the three database
// files, and a watcher answering every message box so that none blocks a test.
class ProfileFixture
{
public:
    // False when the workspace could not be made.
    bool init();
    // Ends the workspace and the watcher; returns the boxes that were shown and not taken.
    QList<ShownMessageBox> cleanup();

    MessageBoxWatcher &boxes() { return *m_boxes; }

private:
    std::unique_ptr<Workspace> m_workspace;
    std::unique_ptr<MessageBoxWatcher> m_boxes;
};

// What a new process prints for the probe's arguments ("value KEY" or a named getter's name),
// run in the current directory.
QString probeInNewProcess(const QStringList &arguments);

// How a run of the probe ended: its exit code, its output and the warnings it wrote, their lines
// ended by "\n" alone on every platform.
struct ProbeRun
{
    int exitCode = -1;
    QString output;
    QString errors;
};

// Runs the probe in the current directory.
ProbeRun runProbe(const QStringList &arguments);

// Runs the probe in the current directory as a user who may not write the files that their
// permissions protect. The superuser writes any file, so then the probe runs as nobody, from a
// copy of it and of the library in the current directory, which is opened to everyone.
ProbeRun probeAsUnprivilegedUser(const QStringList &arguments);

#endif // PROFILEFIXTURE_H
