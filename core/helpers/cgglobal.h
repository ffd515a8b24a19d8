// SPDX-License-Identifier: MIT
#ifndef CGGLOBAL_H
#define CGGLOBAL_H

#include <core_export.h>

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QVariant>

class QDate;
class QSqlRecord;

/// \file cgglobal.h
/// The shared enumerations and the library's free functions and small scoped classes.
///
/// The library's free functions live in the global namespace, beside the C library's. They are
/// overloads told apart by their parameter lists: sleep(int) next to the C library's
/// sleep(unsigned) and round(double, int, char) next to its round(double), so none of them may
/// gain default arguments that would make a one-argument call ambiguous.
///
/// Threading: fraction(), eval(), round(), dilutionList() and sleep() may be called from any
/// thread. The message boxes and WaitCursor belong to the GUI thread. samplePrefix() reads a
/// named setting and nextSampleNo() uses the data.db connection, both of Profile::instance().

/// The enumerations the library shares with the application.
namespace cg {

/// The kind of a sample; it decides the prefix of its sample number.
enum SampleType : int {
    RoutineSample = 0, ///< A routine sample: no prefix.
    StatimSample = 1, ///< An urgent sample: the prefix statim_sample_prefix.
    QcSample = 2, ///< A quality-control sample: the prefix qc_sample_prefix.
};

/// Bits of an analysis result's flags. The library reads those named here; the application's
/// other bits pass through unchanged.
enum ResultFlag : int {
    DilutedResult = 0x2, ///< Measured diluted: mark dilution_result_flag.
    BelowReportLimit = 0x4, ///< Below the reportable range: mark lower_report_limit_flag.
    /// Above the reportable range: mark upper_report_limit_flag, shown only without
    /// BelowReportLimit.
    AboveReportLimit = 0x8,
    BelowMarkLimit = 0x10, ///< Below the reference range: mark lower_mark_limit_flag.
    /// Above the reference range: mark upper_mark_limit_flag, shown only without BelowMarkLimit.
    AboveMarkLimit = 0x20,
    /// Read and written by AnalysisResult::isManualTest() and AnalysisResult::setManualTest();
    /// shows no mark.
    ManualTest = 0x1000,
    ManualInput = 0x8000, ///< Entered by hand: mark manual_input_flag.
};

} // namespace cg

/// A modal information box showing \a text with \a buttons, titled with the application name
/// and parented to the active modal widget or window; returns the button clicked. Without a
/// QApplication, or off its thread, the text goes to Qt's message handler as a warning and
/// \a defaultButton is returned.
CORE_EXPORT QMessageBox::StandardButton information(const QString &text,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton defaultButton);
/// A modal question box, as information() shows one.
CORE_EXPORT QMessageBox::StandardButton question(const QString &text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton);
/// A modal warning box, as information() shows one.
CORE_EXPORT QMessageBox::StandardButton warning(const QString &text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton);
/// A modal critical box, as information() shows one.
CORE_EXPORT QMessageBox::StandardButton critical(const QString &text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton);

/// The first ratio in \a text (numerator, ':' or '/', denominator, each an optional sign and
/// digits with an optional decimal point) as numerator divided by denominator, or 0.0 when there
/// is none. *\a ok, when given, tells whether a ratio was found; a zero denominator still counts
/// as found and gives an infinity or a NaN. The pattern is compiled once and may be used from any
/// thread.
///
/// Around the ':' or '/' may stand any white space that QChar::isSpace() accepts, the
/// ideographic space (U+3000) and the no-break space among it. The digits and the separators are
/// ASCII only: full-width digits ("１/４") and the full-width colon are not read, since the
/// number conversion reads ASCII digits only. An unpaired surrogate in \a text does not hide a
/// ratio elsewhere in it.
CORE_EXPORT double fraction(const QString &text, bool *ok);

/// \a text evaluated as a script program in an engine of its own, its completion value
/// converted to a variant: a number as a double, a string as a QString, a truth value as a bool,
/// null, undefined, a function, a symbol and an empty program as an invalid variant, a date as a
/// QDateTime, an array as a QVariantList and any other object as a QVariantMap of its enumerable
/// own properties, converted the same way at every depth; an array or object met again inside
/// itself is empty there. Errors are not reported as such: an error is an object, so check the
/// type of the result.
///
/// Limits far beyond what an expression of a laboratory needs keep a script from taking the
/// calling thread, its stack or the memory with it, or the process down:
/// - a script still at work after 1000 ms, the conversion of its result included, is stopped
///   (QJSEngine::setInterrupted) by a watchdog thread;
/// - the built-ins that build strings, arrays and buffers (String.prototype.repeat, padStart,
///   padEnd, concat and replace, Array.prototype.join, also when an array is made a text,
///   Array.prototype.concat, Array.from, JSON.stringify, ArrayBuffer and the typed arrays) refuse
///   to make more than 16,777,216 characters, elements or bytes, and every other method of
///   Array.prototype (fill, copyWithin, indexOf, forEach, ...) to walk more than as many
///   elements, before they run: Qt's containers abort the process when an allocation fails. Each
///   reads a size, a text or a length once and hands the built-in that very value, so that a
///   valueOf, toString or getter that answers anew cannot get past it. A proxy of an array is
///   not walked (a TypeError): its length is its own to answer;
/// - the built-ins that make a value of each element, character or match of an array, a typed
///   array or a string (Object.keys, values, entries, getOwnPropertyNames,
///   getOwnPropertyDescriptors and assign, Reflect.ownKeys, String.prototype.split, a regular
///   expression's match and split) refuse to make more than 100,000;
/// - what the engine follows by recursion in native code is refused deeper than 1024 levels:
///   groups of a regular expression inside one another (in new RegExp, a pattern given to match
///   or search, and code given to eval or Function), the arrays and objects JSON.stringify
///   writes, proxies of proxies and functions bound from bound ones; a script's text may not
///   open more than 1024 parentheses inside one another. The script runs on a thread of its own
///   with a stack of 16 MiB, which holds the engine's own deepest recursions (its 1234 nested
///   calls, its compiler's 4096 levels of syntax) on every platform;
/// - a result that nests arrays or objects more than 1024 levels deep (as deep as QJsonDocument
///   reads) is refused;
/// - a result that holds more than 100,000 values, counting every array, object and value in
///   them and the result itself, is refused. Its conversion costs what it converts, at any depth.
///
/// A refused built-in throws a RangeError, and the refusal stands even when the script catches
/// it. Each limit gives an invalid variant and a warning that names it, e.g. "eval: The script
/// ran past its time limit of 1000 ms and was stopped". The watchdog is one thread for the whole
/// process, started by the first call and ended when the library is unloaded; a call costs it a
/// lock and, when no other call is running, a wake-up. The checks of the built-ins are installed
/// in each call's engine, which costs several times as much as making the engine. Within the
/// script, eval evaluates its code in the global scope. Strings made by + and template literals
/// are not checked by these guards; the engine's own limits and the time limit hold them.
///
/// Without a QCoreApplication (in a static object's destructor at exit) nothing is run: an
/// invalid variant and the warning "eval: No QCoreApplication, which the script engine needs;
/// the script was not run". While the QCoreApplication is being destroyed on another thread,
/// running scripts are stopped ("eval: The script was stopped, as the QCoreApplication is being
/// destroyed") and new ones wait for it to be gone, then are refused so.
CORE_EXPORT QVariant eval(const QString &text);

/// \a value rounded as QString::number(value, \a format, \a precision) rounds it in decimal.
///
/// A precision beyond the digits a double can show is taken as the largest that shows them:
/// 16 digits after the point for 'e' and 'E' and 17 significant digits for 'g' and 'G' (17
/// significant digits read back as the double they came from), 324 digits after the point for
/// 'f' and any other character, which formats as 'f' (the smallest distance between two
/// doubles is about 4.9e-324). From there on the answer is \a value itself, as it would be with
/// any larger precision, and every \a precision up to INT_MAX is answered in microseconds. A
/// negative precision is the formatting's own: QLocale::FloatingPointShortest gives \a value
/// itself, any other means 6.
CORE_EXPORT double round(double value, int precision, char format);

/// The dilution ratios offered to the user, from "1/1" to "4/5", in the form fraction() reads.
CORE_EXPORT QStringList dilutionList();

/// The configured prefix of the sample numbers of a statim or quality-control sample ("S" and
/// "QC" when none is configured); empty for a routine sample or any other \a type.
CORE_EXPORT QString samplePrefix(cg::SampleType type);

/// One more than the largest number among the sample numbers of the patients of \a date in
/// data.db (their leading integer, text without one counting as 0, a negative one as 0 too), or 1
/// for a day without any. Nothing is reserved.
///
/// 0, which is no sample's number, when no number can be proposed: the statement failed (the
/// file is locked by another program past the busy timeout, damaged, or lacks the table
/// "patient"), or the largest number is INT_MAX or more, leaving none above it in an int. Each
/// is written as a warning: the failed statement as ".\cgglobal(145):" (prepare) or
/// ".\cgglobal(148):" (execution) followed by the SQL error, the largest number as
/// "nextSampleNo: The largest sample number of 2024-05-01, 2147483647, leaves no number above
/// it". See nextSampleNo(const QDate &, bool *) to tell a failure without comparing with 0.
CORE_EXPORT int nextSampleNo(const QDate &date);

/// nextSampleNo(const QDate &) that also sets *\a ok, when \a ok is not null, to true when a
/// number was proposed and to false when the result is 0 for a failure, as QString::toInt()
/// reports a text that is no number.
CORE_EXPORT int nextSampleNo(const QDate &date, bool *ok);

/// Sets the value of \a record's field \a name (looked up ignoring case) to \a value and marks
/// it generated, so that the statements built from the record write it. A name the record lacks
/// changes nothing.
CORE_EXPORT void setGeneratedValue(QSqlRecord &record, const QString &name, const QVariant &value);

/// Blocks the calling thread for \a ms milliseconds without processing events; \a ms <= 0
/// returns at once.
CORE_EXPORT void sleep(int ms);

/// Shows a cursor shape as the application's override cursor for the object's lifetime. Nested
/// objects behave like the override-cursor stack they push onto. Does nothing without a
/// QGuiApplication. Belongs to the GUI thread; owns nothing but its entry on the stack.
class CORE_EXPORT WaitCursor
{
public:
    /// Pushes \a shape onto the override-cursor stack. Not explicit, so that callers may write
    /// `WaitCursor cursor = Qt::ArrowCursor;` (C++17, which makes that initialisation need no
    /// copy).
    WaitCursor(Qt::CursorShape shape = Qt::WaitCursor);
    /// Pops the cursor pushed by the constructor.
    ~WaitCursor();
    /// Not copyable: a copy would pop a cursor that was never pushed.
    WaitCursor(const WaitCursor &) = delete;
    /// Changes nothing: each object keeps its own entry on the stack.
    WaitCursor &operator=(const WaitCursor &);
};

/// Gives a flag a value for the locker's lifetime and then restores the value it had before.
/// The flag is the caller's and must outlive the locker; both belong to one thread.
class CORE_EXPORT BoolLocker
{
public:
    /// Remembers \a flag's value and sets it to \a value.
    BoolLocker(bool &flag, bool value);
    /// Restores the value the flag had when the locker was made.
    ~BoolLocker();

private:
    Q_DISABLE_COPY(BoolLocker)
    bool *const m_flag;
    const bool m_previous;
};

/// An empty class kept for the applications that use it: it holds and does nothing, and may be
/// used from any thread.
class CORE_EXPORT Core
{
public:
    /// Does nothing.
    Core();
    /// Does nothing.
    ~Core();
    /// Copies nothing.
    Core(const Core &) = default;
    /// Copies nothing.
    Core &operator=(const Core &);
};

#endif // CGGLOBAL_H
