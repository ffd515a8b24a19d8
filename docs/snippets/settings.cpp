// SPDX-License-Identifier: MIT
#include "docexamples.h"

#include <profile.h>

void settingsExample(QTextStream &out)
{
    //! [settings]
    // profile.db, data.db and qc.db of the current directory, opened at the first call
    Profile &profile = Profile::instance();

    // A named setting: typed, with a getter and a setter of its own
    profile.set_hospital(QStringLiteral("市第一人民医院"), true); // true: into profile.db too
    out << profile.hospital() << '\n';
    out << profile.max_qc_file(20) << '\n'; // none stored: the default of this first call

    // Any other setting, by its key
    profile.setValue(QStringLiteral("patient/sampleType"), QStringLiteral("血浆"), true);
    out << profile.value(QStringLiteral("patient/sampleType")).toString() << '\n';
    out << profile.value(QStringLiteral("patient/ageUnit"), QStringLiteral("岁")).toString()
        << '\n';
    //! [settings]
}
