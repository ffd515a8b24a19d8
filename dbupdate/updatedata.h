// SPDX-License-Identifier: MIT
#ifndef UPDATEDATA_H
#define UPDATEDATA_H

#include "updatebase.h"

// Brings data.db, the file of patients and their results, to schema version 2.
class UpdateData : public UpdateBase
{
    Q_OBJECT

public:
    explicit UpdateData(QObject *parent = nullptr);

    bool update() override;

    // The tables of data.db that the upgrade works on, the one that defines the file first.
    static QStringList applicationTables();
};

#endif // UPDATEDATA_H
