// SPDX-License-Identifier: MIT
#ifndef TRANSLATIONFILE_H
#define TRANSLATIONFILE_H

#include <QByteArray>
#include <QTranslator>

// A translation whose file was read and checked before the translator was given it: Qt reads a
// .qm file without checking its offsets and lengths, so a damaged one takes the process down at
// the first text it translates, which for this tool is in the middle of an upgrade.
class TranslationFile : public QTranslator
{
public:
    enum Status { Loaded, NotFound, Unusable };
    // How the name came: named for a translation, or the log's, which is offered too.
    enum Offer { Translation, LogFile };

    explicit TranslationFile(QObject *parent);

    // Looks name up in directories in the order and with the file name variants QTranslator
    // uses, and loads the first translation file found once it passed the check. Unusable, with
    // path() and problem() telling, when that file is damaged, or, for a name offered as a
    // translation, when the file of that name cannot be read or is no translation at all.
    Status load(const QString &name, const QStringList &directories, Offer offer);
    QString path() const;
    QString problem() const;

    // Empty when data is a .qm file that QTranslator can look every text up in without reading
    // outside it; otherwise what is wrong with it.
    static QString checkContents(const QByteArray &data);

private:
    static QString candidate(const QString &name, const QString &directory, bool *exact);

    QByteArray m_data;
    QString m_path;
    QString m_problem;
};

#endif // TRANSLATIONFILE_H
