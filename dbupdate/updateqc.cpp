// SPDX-License-Identifier: MIT
#include "updateqc.h"

UpdateQc::UpdateQc(QObject *parent) : UpdateBase(QStringLiteral("qc.db"), parent) { }

bool UpdateQc::update()
{
    // Runs no statement and opens no transaction; reports success unconditionally.
    return true;
}
