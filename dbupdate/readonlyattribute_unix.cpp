// SPDX-License-Identifier: MIT
#include "readonlyattribute.h"

bool ReadOnlyAttribute::isSet(const QString &)
{
    // Always false, so describeFailure never adds the read-only hint here.
    return false;
}
