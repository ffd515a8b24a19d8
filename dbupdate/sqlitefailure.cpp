// SPDX-License-Identifier: MIT
#include "sqlitefailure.h"

#include "nativefile.h"
#include "readonlyattribute.h"

#include <QSqlError>
#include <QString>

namespace {

// SQLite's primary result codes of the failures a statement may have against a sound file: its
// schema or data do not fit the statement. Every other code, and an error without a code, is
// taken as trouble with the file.
enum StatementResult {
    GenericError = 1, // no such table, duplicate column, table exists, syntax
    Busy = 5,
    Locked = 6,
    ReadOnly = 8,
    TooBig = 18,
    Constraint = 19,
    Mismatch = 20,
    Range = 25,
};

// The driver gives the extended code when it has one; its low byte is the primary code. -1 when
// the error carries none.
int primaryCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    return ok ? code : -1;
}

} // namespace

QString describeFailure(const QSqlError &error, const QString &fileName)
{
    // SQLite's own words, without the driver's note of which call failed.
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    const int code = primaryCode(error);
    if (code == Busy || code == Locked)
        return text
            + QLatin1String(": another program, perhaps the workstation application, has the "
                            "file open; close it and run the tool again");
    if (code == ReadOnly && ReadOnlyAttribute::isSet(fileName))
        return text
            + QStringLiteral(": the file has the read-only attribute (as files copied from a disc "
                             "have); clear it (attrib -r %1, or in the file's Properties) and run "
                             "the tool again")
                  .arg(fileName);
    if (NativeFile::isHeldWithoutSharing(NativeFile::fromText(fileName)))
        return text
            + QLatin1String(": another program, perhaps the workstation application, has the "
                            "file open and does not share it; close it and run the tool again");
    return text;
}

bool isFileFailure(const QSqlError &error)
{
    switch (primaryCode(error)) {
    case GenericError:
    case TooBig:
    case Constraint:
    case Mismatch:
    case Range:
        return false;
    default:
        return true;
    }
}
