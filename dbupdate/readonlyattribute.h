// SPDX-License-Identifier: MIT
#ifndef READONLYATTRIBUTE_H
#define READONLYATTRIBUTE_H

class QString;

// Windows' mark of a file that nobody may write (attrib +r, as files copied from a disc come):
// neither its owner nor an administrator writes it until the mark is cleared, so that running the
// tool as another user does not help. Unix has no such mark.
namespace ReadOnlyAttribute {

bool isSet(const QString &fileName);

} // namespace ReadOnlyAttribute

#endif // READONLYATTRIBUTE_H
