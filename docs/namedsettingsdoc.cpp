// SPDX-License-Identifier: MIT
// Writes the documentation of the named settings from their table in profile.h, so that the table
// stays the one place that says what each setting is:
//
//   namedsettingsdoc CORE_EN_QM OUTPUT_FILE
//
// OUTPUT_FILE, a Doxygen input: the page of all named settings, one entry for each getter and
// setter, and the table of the settings a result's display text is made of, added to the
// documentation of AnalysisResult::toString(). Defaults that the library translates are shown
// with their English from CORE_EN_QM; one without an English text there fails the run.
#include "namedsettings.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <QString>
#include <QTranslator>

#include <cstdio>

namespace {

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Wraps the text in backticks, a Markdown code span in Doxygen: 1/10 becomes `1/10`.
QString code(const QString &text)
{
    return QLatin1Char('`') + text + QLatin1Char('`');
}

// What the setting's type means for the values the table holds.
QString typeNote(const NamedSetting &setting)
{
    // The type is the stringized Type from the table, so it is compared as written there; any
    // other type gets no note.
    const QByteArray type(setting.type);
    if (type == "QString")
        return QStringLiteral("; a stored number reads as its decimal text");
    if (type == "QColor")
        return QStringLiteral("; stored as its name, `#rrggbb`, without the alpha channel, and "
                              "read back as that colour");
    if (type == "int")
        return QStringLiteral("; a stored text that is no number reads as 0");
    return QString();
}

QString reader(const NamedSetting &setting)
{
    const QByteArray name(setting.reader);
    // For AnalysisResult::prefix this gives "AnalysisResult::prefix(), and so by
    // AnalysisResult::toString() with AnalysisResult::Full".
    QString function = text(setting.reader) + QStringLiteral("()");
    if (name == "AnalysisResult::prefix" || name == "AnalysisResult::suffix")
        function
            += QStringLiteral(", and so by AnalysisResult::toString() with AnalysisResult::Full");
    return function;
}

// page() and resultTexts() both call english(), which collects the defaults without an English
// text; missing() is read only after both have run.
class Generator
{
public:
    // Keeps a reference, so the translator must outlive the generator, as main's does.
    explicit Generator(const QTranslator &translator) : m_translator(translator) { }

    QString page();
    QString resultTexts();

    // The defaults that the library translates and core_en.qm has no English for.
    QStringList missing() const { return m_missing; }

private:
    QString english(const NamedSetting &setting);
    QString defaultSentence(const NamedSetting &setting);
    QString accessors(const NamedSetting &setting);

    const QTranslator &m_translator;
    QStringList m_missing;
};

// The English default from the library's translation, as the library's reader gets it.
QString Generator::english(const NamedSetting &setting)
{
    // translate returns an empty string when the file has no entry; the empty result still goes
    // into the text, but main stops before writing it.
    const QString english = m_translator.translate("Profile", setting.defaultValue);
    if (english.isEmpty())
        m_missing << text(setting.defaultValue);
    return english;
}

QString Generator::defaultSentence(const NamedSetting &setting)
{
    // A setting that no library reader passes has no default to show, so the text points to the
    // defaultValue parameter instead.
    if (!setting.readByLibrary())
        return QStringLiteral("none of the library's own: the library reads this setting "
                              "nowhere, and the application passes the default it wants as "
                              "\\a defaultValue.");
    // For a translated default the sentence reads "`default`, translated in the context "Profile"
    // (`English` with core_en.qm), passed by reader()" followed by the closing remark.
    QString sentence = code(text(setting.defaultValue));
    if (setting.defaultIsTranslated())
        sentence += QStringLiteral(", translated in the context \"Profile\" (")
            + code(english(setting)) + QStringLiteral(" with core_en.qm)");
    return sentence + QStringLiteral(", passed by ") + reader(setting)
        + QStringLiteral(". Whichever reads the setting first, the library or the application, "
                         "decides the default for the rest of the process.");
}

QString Generator::page()
{
    // A Doxygen comment block holding a Markdown table; the rows are added below and the block is
    // closed before the accessor entries.
    QString page = QStringLiteral(
        "/*!\n"
        "\\page namedsettings Named settings\n"
        "\n"
        "The 24 settings of Profile with typed accessors of their own: the getter is named like "
        "the setting's key, the setter is `set_` followed by the key, and the key is the name of "
        "the setting's row in the table `profile` of profile.db. This page and the documentation "
        "of each accessor are generated from the table #CORE_PROFILE_NAMED_SETTING_ROWS of "
        "profile.h.\n"
        "\n"
        "A getter remembers the setting on its first call: a setting without a stored value keeps "
        "the default of that first call for the rest of the process, whoever passed it, and only "
        "the setting's own setter changes what the getter returns afterwards. The library's own "
        "readers pass the defaults below; install core_en.qm before the first of them runs to "
        "have the English ones.\n"
        "\n"
        "| Key | Type | Library's default, passed by | What the application uses it for |\n"
        "|---|---|---|---|\n");
    for (const NamedSetting &setting : namedSettings) {
        // A setting the library never reads shows "none: the application's" in place of a default
        // and a reader.
        const QString byLibrary = setting.readByLibrary()
            ? code(text(setting.defaultValue)) + QStringLiteral(", ") + reader(setting)
            : QStringLiteral("none: the application's");
        // The four values replace %1 to %4 in one pass, so a % in a description is not
        // substituted.
        page += QStringLiteral("| Profile::%1() | `%2` | %3 | %4 |\n")
                    .arg(text(setting.key), text(setting.type), byLibrary,
                         text(setting.description));
    }
    page += QStringLiteral("*/\n\n");
    for (const NamedSetting &setting : namedSettings)
        page += accessors(setting);
    return page;
}

QString Generator::accessors(const NamedSetting &setting)
{
    const QString key = text(setting.key);
    const QString type = text(setting.type);
    const QString description = text(setting.description);
    // %1 is the type, %2 the key, %3 the description, %4 the type note and %5 the default
    // sentence; for an int setting the type line reads "- Type: `int`; a stored text that is no
    // number reads as 0.".
    return QStringLiteral("/*!\n"
                          "\\fn %1 Profile::%2(const %1 &defaultValue)\n"
                          "%3\n"
                          "\n"
                          "- Key: `%2`, the row of that name in the table `profile`.\n"
                          "- Type: `%1`%4.\n"
                          "- Default: %5\n"
                          "- Setter: set_%2().\n"
                          "\n"
                          "Returns the stored value, or \\a defaultValue when none is stored. The "
                          "first call decides for the rest of the process: see "
                          "\\ref namedsettings.\n"
                          "*/\n"
                          "\n"
                          "/*!\n"
                          "\\fn void Profile::set_%2(const %1 &value, bool save)\n"
                          "Sets %2() to \\a value for this process and, with \\a save, in the row "
                          "`%2` of the table `profile`, as setValue() writes it.\n"
                          "\n"
                          "%3\n"
                          "*/\n"
                          "\n")
        .arg(type, key, description, typeNote(setting), defaultSentence(setting));
}

QString Generator::resultTexts()
{
    // \details under \fn adds this table to the documentation of toString() instead of starting a
    // page of its own.
    QString table = QStringLiteral(
        "/*!\n"
        "\\fn QString AnalysisResult::toString(Format format, char numberFormat, int precision) "
        "const\n"
        "\\details\n"
        "| Setting | Read by | Default | With core_en.qm | Shown |\n"
        "|---|---|---|---|---|\n");
    for (const NamedSetting &setting : namedSettings) {
        // Only settings whose reader is in AnalysisResult get a row, each calling english() again
        // for its English column.
        if (setting.defaultIsTranslated())
            table += QStringLiteral("| Profile::%1() | %2() | %3 | %4 | %5 |\n")
                         .arg(text(setting.key), text(setting.reader),
                              code(text(setting.defaultValue)), code(english(setting)),
                              text(setting.description));
    }
    return table + QStringLiteral("*/\n");
}

bool write(const QString &fileName, const QString &contents)
{
    // QSaveFile writes to a temporary file and replaces OUTPUT_FILE only on commit, so a failed
    // run leaves the previous output intact.
    QSaveFile file(fileName);
    // write returns -1 on failure; a failure in any of the three steps ends here with the file's
    // error string.
    if (file.open(QIODevice::WriteOnly) && file.write(contents.toUtf8()) >= 0 && file.commit())
        return true;
    std::fprintf(stderr, "namedsettingsdoc: cannot write %s: %s\n", qPrintable(fileName),
                 qPrintable(file.errorString()));
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Exit codes: 2 for wrong arguments, 1 for a load, translation or write failure, 0 on success.
    if (argc != 3) {
        std::fprintf(stderr, "usage: namedsettingsdoc CORE_EN_QM OUTPUT_FILE\n");
        return 2;
    }
    QTranslator translator;
    // Loaded from the path as given; a missing or unreadable file stops the run.
    if (!translator.load(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "namedsettingsdoc: cannot load %s\n", argv[1]);
        return 1;
    }
    Generator generator(translator);
    const QString documentation = generator.page() + generator.resultTexts();
    // Checked before writing, so no output is produced while any translated default lacks its
    // English.
    if (!generator.missing().isEmpty()) {
        std::fprintf(stderr, "namedsettingsdoc: core_en.qm has no English for %s\n",
                     qPrintable(generator.missing().join(QStringLiteral(", "))));
        return 1;
    }
    return write(QString::fromLocal8Bit(argv[2]), documentation) ? 0 : 1;
}
