// SPDX-License-Identifier: MIT
#ifndef RUNLOG_H
#define RUNLOG_H

#include <cstdio>

class QByteArray;
class QString;

// Where the run's messages go: the log file named on the command line, or standard error when
// there is none, both written by the tool's message handler. Standard error takes them as Qt's own
// handler would on a console, also where Qt's would send them to the debugger (a Windows process
// without a console: started by a program, the task scheduler). The lines the engineer must see
// whatever the log (how each file came out, why nothing was done) go to standard error and into
// the log. A log that stops taking lines (a full disk) is said once on standard error, and the
// messages go there from then on.
namespace RunLog {

// Installs the handler, for the rest of the process: before anything can send a message.
void install();
// Takes file, open for appending, as the log of that native name; the log closes it.
void adopt(FILE *file, const QByteArray &nativeName);
// Closes the log; the messages go to standard error again.
void close();

// A line for the log only ("Info: " and line); nothing without a log.
void note(const QString &line);
// A line on standard error, and into the log as with note().
void tell(const QString &line);

} // namespace RunLog

#endif // RUNLOG_H
