// SPDX-License-Identifier: MIT
#ifndef RUNLOG_H
#define RUNLOG_H

class QByteArray;
class QString;

// Where the run's messages go: the log file named on the command line, written by the tool's
// message handler, or standard error through Qt's own output when there is none. The lines the
// engineer must see whatever the log (how each file came out, why nothing was done) go to
// standard error and into the log. A log that stops taking lines (a full disk) is said once on
// standard error, and the messages go there from then on.
namespace RunLog {

// Opens the log (a native file name) for appending and installs the handler; false, with the
// system's reason in *error, when it cannot be opened.
bool open(const QByteArray &nativeName, QString *error);
bool isOpen();
// Closes the log, with the handler taken out first.
void close();

// A line for the log only ("Info: " and line); nothing without a log.
void note(const QString &line);
// A line on standard error, and into the log as with note().
void tell(const QString &line);

} // namespace RunLog

#endif // RUNLOG_H
