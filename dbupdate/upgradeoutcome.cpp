// The line that tells the engineer how one file came out of the run.
#include "updatebase.h"
#include "updatebase_p.h"

QString UpdateBase::outcome() const
{
    const bool check = d->checkOnly;
    if (!d->refusal.isEmpty())
        return (check ? QLatin1String("would be left as it was: ")
                      : QLatin1String("left as it was: "))
            + d->refusal;
    if (!d->began && d->created)
        return check ? QStringLiteral("would be created (there is no such file); nothing to change")
                     : QStringLiteral("created (there was no such file); nothing to change");
    if (!d->began)
        return QStringLiteral("nothing to change");
    if (d->created)
        return check ? QStringLiteral("would be created and upgraded to schema version 2 (there "
                                      "is no such file)")
                     : QStringLiteral("created and upgraded to schema version 2 (there was no "
                                      "such file)");
    if (d->version >= 2) {
        if (!d->changedAfterVersion)
            return QStringLiteral("nothing to change (already at schema version 2)");
        return check ? QStringLiteral("already at schema version 2; its default settings would "
                                      "be written again")
                     : QStringLiteral("already at schema version 2; its default settings were "
                                      "written again");
    }
    return QStringLiteral("%1upgraded from schema version %2 to 2")
        .arg(check ? QLatin1String("would be ") : QLatin1String(""))
        .arg(d->version);
}
