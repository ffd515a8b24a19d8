// SPDX-License-Identifier: MIT
#include "readonlyattribute.h"

#include <QString>

#include <windows.h>

#include <string>

bool ReadOnlyAttribute::isSet(const QString &fileName)
{
    const DWORD attributes = ::GetFileAttributesW(fileName.toStdWString().c_str());
    // A name whose attributes cannot be read gives INVALID_FILE_ATTRIBUTES and counts as not
    // marked.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}
