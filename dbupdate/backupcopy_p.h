// SPDX-License-Identifier: MIT
#ifndef BACKUPCOPY_P_H
#define BACKUPCOPY_P_H

#include <QString>
#include <QStringList>

#include <memory>

// A directory of the tool's own inside the directory for the copies, where one copy is made,
// checked and synced before it is given its name there: no other user can reach the copy while it
// is made (on Unix the directory is this user's alone, mode 0700; on Windows it is held open so
// that nobody can rename or remove it), and an interrupted run leaves nothing under a copy's name.
// What is left in it goes with it.
class CopyWorkshop
{
public:
    CopyWorkshop();
    ~CopyWorkshop();
    Q_DISABLE_COPY(CopyWorkshop)

    // Makes the workshop for the copy of the file fileName in directory, named
    // ".dbupdate-FILENAME-" and six characters of its own; false with *error set.
    bool create(const QString &directory, const QString &fileName, QString *error);
    // The name under which the copy is made, inside the workshop.
    QString copyPath() const;
    // Gives the copy no more readers than databaseFile has (on Unix its permission bits, and its
    // group where this user may give it, the group's bits dropped otherwise; on Windows the
    // security the workshop inherited from the directory), syncs it, and names it finalPath,
    // never over a name that is taken (then false with *taken set). False with *error set when
    // it cannot be done.
    bool publish(const QString &databaseFile, const QString &finalPath, bool *taken,
                 QString *error);

    // The prefix of the name of a workshop for copies of fileName; six characters follow it.
    static QString namePrefix(const QString &fileName);
    // Whether path, named like a workshop, can be one this user's runs left: a directory of this
    // user's on Unix (another user's is not the tool's to remove); a directory on Windows.
    static bool mayBeLeftover(const QString &path);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

#endif // BACKUPCOPY_P_H
