#include "sqlitefailure.h"

#include <QSqlError>

namespace {

// SQLite's primary result codes of the failures a statement may have against a sound file: its
// schema or data do not fit the statement. Every other code, and an error without a code, is
// taken as trouble with the file.
enum StatementResult {
    GenericError = 1, // no such table, duplicate column, table exists, syntax
    TooBig = 18,
    Constraint = 19,
    Mismatch = 20,
    Range = 25,
};

} // namespace

bool isFileFailure(const QSqlError &error)
{
    bool ok = false;
    // The driver gives the extended code when it has one; its low byte is the primary code.
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    if (!ok)
        return true;
    switch (code) {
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
