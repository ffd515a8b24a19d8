// SPDX-License-Identifier: MIT
#ifndef NAMEDSETTINGS_H
#define NAMEDSETTINGS_H

#include <profile.h>

#include <QByteArray>

// The table of the named settings in profile.h as data: the documentation of each accessor is
// generated from it, and a test checks its defaults against what the library's readers pass.
struct NamedSetting
{
    const char *key;
    const char *type;
    const char *defaultValue; // "" when the library reads the setting nowhere
    const char *reader; // "none" when the library reads the setting nowhere
    const char *description;

    bool readByLibrary() const { return QByteArray(reader) != "none"; }
    // A result's texts pass their defaults through translation in the context "Profile";
    // samplePrefix() passes its own as they stand.
    bool defaultIsTranslated() const { return QByteArray(reader).startsWith("AnalysisResult::"); }
};

#define NAMED_SETTING_ROW(X, key, Type, defaultValue, reader, description) \
    NamedSetting{ #key, #Type, defaultValue, #reader, description },
inline constexpr NamedSetting namedSettings[]
    = { CORE_PROFILE_NAMED_SETTING_ROWS(NAMED_SETTING_ROW, ) };
#undef NAMED_SETTING_ROW

#endif // NAMEDSETTINGS_H
