// SPDX-License-Identifier: MIT
#include "profilefixture.h"

#include "childprocess.h"
#include "testsystem.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtDebug>

// Each call makes a new workspace and watcher, dropping any earlier ones. The watcher exists even
// when false is returned, so boxes() and cleanup() still work after a failed init().
bool ProfileFixture::init()
{
    m_workspace.reset(new Workspace);
    m_boxes.reset(new MessageBoxWatcher);
    return m_workspace->isValid() && m_workspace->createDatabaseFiles();
}

// Needs init() first, since m_boxes is dereferenced. The boxes are taken before the watcher is
// destroyed, and the watcher is destroyed before the workspace.
QList<ShownMessageBox> ProfileFixture::cleanup()
{
    const QList<ShownMessageBox> untaken = m_boxes->takeShown();
    m_boxes.reset();
    m_workspace.reset();
    return untaken;
}

namespace {

// A probe that cannot start, runs past waitForFinished's default 30 seconds, or crashes gives a
// default ProbeRun: exit code -1 and empty texts. Otherwise the output is trimmed and both streams
// have "\n" line ends.
ProbeRun run(QProcess &probe, const QString &program, const QStringList &arguments)
{
    ProbeRun run;
    if (!startChildProcess(probe, program, arguments) || !probe.waitForFinished()
        || probe.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = probe.exitCode();
    run.output
        = QString::fromUtf8(TestSystem::withLineFeeds(probe.readAllStandardOutput())).trimmed();
    run.errors = QString::fromUtf8(TestSystem::withLineFeeds(probe.readAllStandardError()));
    return run;
}

} // namespace

QString probeInNewProcess(const QStringList &arguments)
{
    const ProbeRun probe = runProbe(arguments);
    // Any nonzero exit code, including the -1 of a run that never finished, yields the marker text
    // instead of the output.
    return probe.exitCode == 0 ? probe.output : QStringLiteral("<probe failed>");
}

ProbeRun runProbe(const QStringList &arguments)
{
    QProcess probe;
    return run(probe, QStringLiteral(PROFILEPROBE), arguments);
}

ProbeRun probeAsUnprivilegedUser(const QStringList &arguments)
{
    QString program = QStringLiteral(PROFILEPROBE);
    QStringList command = arguments;
    QProcess probe;
    // Only the superuser needs this: for any other user, permissions already stop the writes.
    if (TestSystem::writesReadOnlyFiles()) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        const QDir here;
        // Copies left by an earlier run are reused rather than copied again.
        const QString copy = here.absoluteFilePath(QStringLiteral(".profileprobe"));
        const QString library = here.absoluteFilePath(QStringLiteral(CORE_LIBRARY_SONAME));
        // The directory is opened read-write to everyone so that the user nobody can reach the
        // copies in it.
        if (setpriv.isEmpty() || (!QFile::exists(copy) && !QFile::copy(program, copy))
            || (!QFile::exists(library) && !QFile::copy(QStringLiteral(CORE_LIBRARY_FILE), library))
            || !TestSystem::setAccess(here.absolutePath(), TestSystem::Access::ReadWrite)) {
            qWarning() << "cannot prepare a run as nobody in" << here.absolutePath();
            return ProbeRun();
        }
        // setpriv switches to user and group 65534 and drops supplementary groups, then runs the
        // copy with the caller's arguments.
        command = QStringList{ QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups"), copy }
            + arguments;
        program = setpriv;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Lets the dynamic loader find the library copy placed beside the probe copy.
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), here.absolutePath());
        probe.setProcessEnvironment(environment);
    }
    return run(probe, program, command);
}
