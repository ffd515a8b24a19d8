// SPDX-License-Identifier: MIT
#include "keyhash_p.h"

#include <QRandomGenerator>

namespace {

// Drawn when the library is loaded, before any key is hashed.
const quint64 seed = [] {
    quint64 drawn = 0;
    while (!drawn)
        drawn = QRandomGenerator::system()->generate64();
    return drawn;
}();

} // namespace

quint64 KeyHash::processSeed()
{
    return seed;
}
