// SPDX-License-Identifier: MIT
// The line that tells the engineer how one file came out of the run.
#include "updatebase.h"
#include "updatebase_p.h"

#include <QDir>

namespace {

// What the run did to a file that was at schema version 2 already.
QString changesAtVersionTwo(bool check, bool versionRewritten, bool settingsWritten)
{
    // With both flags set the result reads "already at schema version 2; the rows of its version
    // table were replaced by the single row 2 and its default settings were written again".
    QStringList changes;
    if (versionRewritten)
        changes << (check ? QStringLiteral("the rows of its version table would be replaced by "
                                           "the single row 2")
                          : QStringLiteral("the rows of its version table were replaced by the "
                                           "single row 2"));
    if (settingsWritten)
        changes << (check ? QStringLiteral("its default settings would be written again")
                          : QStringLiteral("its default settings were written again"));
    return QStringLiteral("already at schema version 2; ") + changes.join(QLatin1String(" and "));
}

} // namespace

// The first matching case wins: a refusal, then a file created before any upgrade began, then no
// begun upgrade or no change, then a created file, then a file already at version 2, and otherwise
// an upgrade from the version read.
QString UpdateBase::outcome() const
{
    // In a check run each message speaks of what would happen; a changed version-1 file then gives
    // "would be upgraded from schema version 1 to 2".
    const bool check = d->checkOnly;
    QString line;
    if (!d->refusal.isEmpty())
        line = (check ? QLatin1String("would be left as it was: ")
                      : QLatin1String("left as it was: "))
            + d->refusal;
    else if (!d->began && d->created)
        line = check ? QStringLiteral("would be created (there is no such file); nothing to change")
                     : QStringLiteral("created (there was no such file); nothing to change");
    else if (!d->began || !d->changed)
        line = QStringLiteral("nothing to change")
            + (d->began ? QLatin1String(" (already at schema version 2)") : QLatin1String(""));
    else if (d->created)
        line = check ? QStringLiteral("would be created and upgraded to schema version 2 (there "
                                      "is no such file)")
                     : QStringLiteral("created and upgraded to schema version 2 (there was no "
                                      "such file)");
    else if (d->version >= 2)
        line = changesAtVersionTwo(check, d->versionRewritten, d->changedAfterVersion);
    else
        line = QStringLiteral("%1upgraded from schema version %2 to 2")
                   .arg(check ? QLatin1String("would be ") : QLatin1String(""))
                   .arg(d->version);
    // A copy made before a failure that rolled the file back stays, and is said too.
    if (!d->copyPath.isEmpty())
        line += QLatin1String("; its copy from before: ") + QDir::toNativeSeparators(d->copyPath);
    else if (check && d->copyConsidered && d->refusal.isEmpty())
        line += QLatin1String("; a copy of it would be kept in ")
            + QDir::toNativeSeparators(d->backupDirectory);
    // A refused check run never mentions a copy that would be kept, while a copy actually made is
    // named even after a refusal.
    return line;
}
