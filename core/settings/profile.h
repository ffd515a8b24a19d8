// SPDX-License-Identifier: MIT
#ifndef PROFILE_H
#define PROFILE_H

#include <core_export.h>

#include <QColor>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

/// \file profile.h
/// The settings store Profile and the table of its named settings.

/// The table of the named settings, one ROW(X, key, Type, defaultValue, reader, description) each,
/// in the order of their slots:
/// - key: the getter's name and the setting's name in the table "profile"; the setter is set_key.
/// - Type: QString, QColor (stored as "#rrggbb"), int or bool.
/// - defaultValue: the default the library's own reader passes, as its source text; "" for a
///   setting the library reads nowhere, whose default is always the application's.
/// - reader: the library's function that reads the setting with that default, or none.
/// - description: what the application uses the setting for.
///
/// Profile's accessors are declared from it through #CORE_PROFILE_NAMED_SETTINGS, and the
/// documentation of each accessor is generated from it; a test holds its defaults to those that
/// the library's readers pass. X is passed through to ROW.
#define CORE_PROFILE_NAMED_SETTING_ROWS(ROW, X)                                                  \
    ROW(X, statim_sample_prefix, QString, "S", samplePrefix,                                     \
        "The prefix of the sample numbers of statim (urgent) samples.")                          \
    ROW(X, qc_sample_prefix, QString, "QC", samplePrefix,                                        \
        "The prefix of the sample numbers of quality-control samples.")                          \
    ROW(X, result_is_preparing, QString, "", none,                                               \
        "The text shown in a result's place while its test is being prepared.")                  \
    ROW(X, result_can_not_be_calculated, QString, "---.-", AnalysisResult::toString,             \
        "The text shown in place of a value that cannot be calculated: a result with an error "  \
        "other than NullResult, unless its sample did not clot.")                                \
    ROW(X, result_is_incubating, QString, "", none,                                              \
        "The text shown in a result's place while its test incubates.")                          \
    ROW(X, result_is_analysing, QString, "", none,                                               \
        "The text shown in a result's place while its test is measured.")                        \
    ROW(X, result_not_clotted, QString, "不凝", AnalysisResult::toString,                        \
        "The text shown for a sample that did not clot: a result whose error is NotClotted or "  \
        "whose value is notClottedValue.")                                                       \
    ROW(X, dilution_result_flag, QString, "!", AnalysisResult::prefix,                           \
        "The mark before the value of a result measured diluted (cg::DilutedResult).")           \
    ROW(X, lower_report_limit_flag, QString, "<", AnalysisResult::prefix,                        \
        "The mark before the value of a result below the reportable range "                      \
        "(cg::BelowReportLimit).")                                                               \
    ROW(X, upper_report_limit_flag, QString, ">", AnalysisResult::prefix,                        \
        "The mark before the value of a result above the reportable range "                      \
        "(cg::AboveReportLimit), shown only without cg::BelowReportLimit.")                      \
    ROW(X, lower_mark_limit_flag, QString, "↓", AnalysisResult::suffix,                          \
        "The mark after the value of a result below its marking limit (cg::BelowMarkLimit).")    \
    ROW(X, upper_mark_limit_flag, QString, "↑", AnalysisResult::suffix,                          \
        "The mark after the value of a result above its marking limit (cg::AboveMarkLimit), "    \
        "shown only without cg::BelowMarkLimit.")                                                \
    ROW(X, manual_input_flag, QString, "M", AnalysisResult::prefix,                              \
        "The mark before the value of a result entered by hand (cg::ManualInput), first of the " \
        "marks.")                                                                                \
    ROW(X, color_of_waiting, QColor, "", none, "The colour in which a waiting test is shown.")   \
    ROW(X, color_of_dispensing, QColor, "", none,                                                \
        "The colour in which a test being dispensed is shown.")                                  \
    ROW(X, color_of_incubating, QColor, "", none,                                                \
        "The colour in which an incubating test is shown.")                                      \
    ROW(X, color_of_analysing, QColor, "", none,                                                 \
        "The colour in which a test being measured is shown.")                                   \
    ROW(X, color_of_null_result, QColor, "", none,                                               \
        "The colour in which an empty result is shown.")                                         \
    ROW(X, analysis_display_assay, QString, "", none,                                            \
        "Which assays the analysis view shows, in a form of the application's own.")             \
    ROW(X, patient_display_fields, QString, "", none,                                            \
        "Which fields of a patient are shown, in a form of the application's own.")              \
    ROW(X, max_qc_file, int, "", none, "The largest number of quality-control files.")           \
    ROW(X, qc_method, int, "", none,                                                             \
        "The quality-control method in use, as a number whose meaning is the application's.")    \
    ROW(X, hospital, QString, "", none, "The name of the hospital.")                             \
    ROW(X, is_touch_screen, bool, "", none, "Whether the workstation is operated by touch screen.")

/// The keys and types of the named settings: X(key, Type) for each row of
/// #CORE_PROFILE_NAMED_SETTING_ROWS, in its order.
///
/// Profile declares two accessors per row: the getter `Type key(const Type &defaultValue)` and
/// the setter `void set_key(const Type &value, bool save)`.
#define CORE_PROFILE_NAMED_SETTINGS(X) \
    CORE_PROFILE_NAMED_SETTING_ROWS(CORE_PROFILE_NAMED_SETTING_KEY_AND_TYPE, X)
/// One row of #CORE_PROFILE_NAMED_SETTING_ROWS as X(key, Type).
#define CORE_PROFILE_NAMED_SETTING_KEY_AND_TYPE(X, key, Type, defaultValue, reader, description) \
    X(key, Type)

class ProfilePrivate;

/// The application's settings, kept as name/value rows in the table "profile" of the settings
/// file, and the owner of the process's three database connections "profile", "data" and "qc".
///
/// The whole table is read into memory when the object is made; lookups are answered from there,
/// and a key missing from the table costs one query on its first lookup only. Files that cannot
/// be opened, or that hold no tables, are reported in a warning box (see ::warning) and do not
/// stop the program; so is a settings table that cannot be read (a lock held past the busy
/// timeout, a damaged page), with the SQL error. The lookups then give the callers' defaults.
///
/// A statement on the table that fails later is written as a warning: ".\profile(line): "
/// followed by the QSqlError as qWarning() prints it.
///
/// Ownership: instance() owns the process's single Profile, which lives until the library is
/// unloaded, after every static object of the application, so that their destructors may still
/// use the settings. Qt closes the database connections with the application object; a write with
/// save after that is written as a failed statement and reaches only this process. A Profile made
/// directly belongs to its parent or its maker. The connections stay registered under their fixed
/// names; the newest Profile's files are the ones they open. Relative file names are resolved
/// once, when the Profile is made, against the current directory then: every thread's
/// connection opens those files, wherever the process goes afterwards.
///
/// Threading: value(), value2(), setValue(), remove() and keys() may be called from any thread,
/// and database statements run on the caller's thread. Writes take one read-write lock; a read
/// takes no lock and writes no shared memory: each thread keeps copies of its own of the settings
/// it has read, of every Profile it reads, and its first read of a setting, or its first after
/// that setting changed, takes the lock shared to copy it. A change costs the setting it changes,
/// whatever the number of settings. A change is seen by every read that starts after setValue()
/// or remove() has returned. Writes to the table from several threads at once are committed in
/// the order in which they change what this process reads, so that it reads what the table holds.
/// The keys are hashed with a seed drawn at random for each process, so that keys cannot be
/// chosen to share a hash and slow every lookup down.
///
/// Memory follows what is stored and read: a removed key gives its setting back, and a thread
/// gives back its copies of removed settings and of destroyed Profiles at its first read after
/// 64 of them have gathered in the process, and all of its copies when it ends. The named
/// getters and setters are meant for one thread at a time.
class CORE_EXPORT Profile : public QObject
{
    Q_OBJECT

public:
    /// Reads "profile.db" in the current directory and opens the three connections.
    explicit Profile(QObject *parent = nullptr);
    /// Reads the settings file \a path and opens the three connections: "profile" to \a path,
    /// "data" and "qc" to data.db and qc.db of the current directory, always, whatever directory
    /// \a path lies in.
    Profile(const QString &path, QObject *parent = nullptr);
    /// Destroys the object; the connections stay registered.
    ~Profile() override;

    /// The single instance over "profile.db" in the current directory, made on the first call,
    /// which belongs to the GUI thread since it may show message boxes.
    static Profile &instance();

    /// The connection "profile" of the newest Profile, opened if needed; its database name is the
    /// path the Profile was made with. On a thread other than the one that made that Profile, Qt
    /// would refuse it; there a connection of that thread's own to the same file is returned
    /// instead, named like the original followed by '#' and a number, whose database name is the
    /// absolute path the Profile's path was resolved to when it was made, and which is removed
    /// when the thread ends.
    QSqlDatabase database() const;
    /// The connection "data" to data.db, as database() gives "profile".
    QSqlDatabase dataDatabase() const;
    /// The connection "qc" to qc.db, as database() gives "profile".
    QSqlDatabase qcDatabase() const;

    /// The stored value of \a key, or \a defaultValue when it has none. A key the table does
    /// not hold is remembered as such, as is every key of a file without a settings table or
    /// one that could not be opened.
    ///
    /// A lookup that the table could not answer also gives \a defaultValue and is written as a
    /// warning, but is never taken for "no such setting":
    /// - another program's lock: the lookup waits the busy timeout (5 s) and is warned; the
    ///   lookups that follow within 10 s of the last one that still met the lock wait for it
    ///   250 ms at most, which the ordinary writes of another program (a few milliseconds, some
    ///   tens on a slow disk) do not outlast, so that a burst of lookups costs one busy timeout.
    ///   One that still meets the lock gives \a defaultValue and is warned, once a key every 10 s.
    ///   Each asks the table, and the first one after the lock has gone finds the value. A reading
    ///   of the table at start-up that met the lock begins such a burst too, and its message box
    ///   stands for the warnings of its first 10 s.
    /// - a connection of the calling thread that cannot be opened now (the process has no file
    ///   descriptor left) to a file that opened when the Profile was made: as a lock, warned once
    ///   a key every 10 s, and asked again on each lookup.
    /// - a damaged page, a file that is not a database, an I/O error: the key is warned once, then
    ///   answered with \a defaultValue without another query for 10 s, or until setValue() with
    ///   save or remove() writes the table; then it is asked again, so that a file repaired by
    ///   another program is read. A failure that lasts is warned again, once a key, each time it
    ///   is asked again.
    ///
    /// A \a key with a lone surrogate, which no row can hold (see setValue()), has the value
    /// this process gave it, if any; the table is not asked.
    QVariant value(const QString &key, const QVariant &defaultValue = QVariant());
    /// The value of \a key; when it has none, the value of \a fallbackKey; when that has none
    /// either, \a defaultValue. A lookup of \a key that the table could not answer (see value())
    /// gives \a defaultValue, warned as value() warns it: \a fallbackKey may well hold an older
    /// setting.
    QVariant value2(const QString &key, const QString &fallbackKey,
                    const QVariant &defaultValue = QVariant());
    /// Changes the setting \a key to \a value for this process; with \a save, also in the
    /// table. An invalid value with \a save deletes the row.
    ///
    /// The process goes on with \a value even when the table cannot be written; the failure is
    /// written as a warning. An empty \a key is refused with a warning. A value the table cannot
    /// hold as given, a NaN or a value without a text form (a QStringList of other than one
    /// entry, a QVariantList, a QVariantMap, a QSize) or a text with a lone surrogate (SQLite
    /// would read "\\uD800N" back as U+1004E), is kept for this process only, with a warning
    /// naming the key and the type; the table keeps its row. So is any value of a \a key with a
    /// lone surrogate, with a warning that shows it as "\\uD800": the table would hold it under
    /// another key's name. Such a key is never written, deleted or looked up in the table.
    void setValue(const QString &key, const QVariant &value, bool save = true);
    /// Forgets \a key in this process and deletes its row. When the row cannot be deleted, the
    /// failure is written as a warning and, where the row may still be there, the key stays
    /// known to have no value in this process. An empty \a key is refused with a warning; a key
    /// with a lone surrogate is forgotten in this process only, since no row holds it.
    void remove(const QString &key);
    /// The keys known to this process, including those looked up but found without a value.
    QStringList keys() const;

    /// Declares the getter and the setter of one row of #CORE_PROFILE_NAMED_SETTINGS.
#define CORE_PROFILE_DECLARE_ACCESSORS(key, Type) \
    Type key(const Type &defaultValue = Type());  \
    void set_##key(const Type &value, bool save = true);
    /// \name Named settings
    /// A getter `key(defaultValue)` and a setter `set_key(value, save)` for each row of
    /// #CORE_PROFILE_NAMED_SETTING_ROWS, documented one by one from that table (see also
    /// \ref namedsettings).
    ///
    /// The getter remembers the setting on its first call: a setting without a stored value
    /// keeps the default of that first call for the rest of the process, and later changes
    /// through setValue() do not reach the getter until its own setter runs. The setter changes
    /// the remembered value and, with save, the table, as setValue() does.
    ///@{
    CORE_PROFILE_NAMED_SETTINGS(CORE_PROFILE_DECLARE_ACCESSORS)
    ///@}
#undef CORE_PROFILE_DECLARE_ACCESSORS

private:
    struct DeferredInit
    { };
    explicit Profile(DeferredInit);
    void init(const QString &path);

    // The settings cache, the lock and the named settings' slots: behind the pointer, so that
    // the object's size and layout do not depend on them.
    std::unique_ptr<ProfilePrivate> d;

    Q_DISABLE_COPY(Profile)
};

#endif // PROFILE_H
