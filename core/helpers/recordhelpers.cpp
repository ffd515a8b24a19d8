// SPDX-License-Identifier: MIT
#include "cgglobal.h"

#include <QSqlRecord>

// Sets the field and marks it generated, so SQL built from the record writes it.
void setGeneratedValue(QSqlRecord &record, const QString &name, const QVariant &value)
{
    const int index = record.indexOf(name);
    record.setValue(index, value);
    record.setGenerated(index, true);
}
