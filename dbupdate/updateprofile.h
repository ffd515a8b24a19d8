// SPDX-License-Identifier: MIT
#ifndef UPDATEPROFILE_H
#define UPDATEPROFILE_H

#include "updatebase.h"

// Brings profile.db, the settings file, to schema version 2 and writes its default settings and
// reagent definitions; the labels among them are translated in this class's context.
class UpdateProfile : public UpdateBase
{
    Q_OBJECT

public:
    explicit UpdateProfile(QObject *parent = nullptr);

    bool update() override;

    // The tables of profile.db that the upgrade works on, the one that defines the file first.
    static QStringList applicationTables();
};

#endif // UPDATEPROFILE_H
