// SPDX-License-Identifier: MIT
#include "cgglobal.h"

#include "profile.h"
#include "sqlwarning_p.h"

#include <QDate>
#include <QSqlQuery>

#include <limits>

QString samplePrefix(cg::SampleType type)
{
    switch (type) {
    case cg::StatimSample:
        return Profile::instance().statim_sample_prefix(QStringLiteral("S"));
    case cg::QcSample:
        return Profile::instance().qc_sample_prefix(QStringLiteral("QC"));
    default:
        return QString();
    }
}

int nextSampleNo(const QDate &date)
{
    return nextSampleNo(date, nullptr);
}

int nextSampleNo(const QDate &date, bool *ok)
{
    if (ok)
        *ok = false;
    QSqlQuery query(Profile::instance().dataDatabase());
    query.setForwardOnly(true);
    // The source locations are those the application's log has always shown for these steps.
    if (!query.prepare(
            QStringLiteral("select max(cast(sampleNo as integer)) from patient where date=:date")))
        warnSqlError(".\\cgglobal(145):", query.lastError());
    query.bindValue(QStringLiteral(":date"), date);
    if (!query.exec()) {
        // A number proposed without the table's answer may be one that is taken already (a lock
        // held past the busy timeout by another program that has just stored samples).
        warnSqlError(".\\cgglobal(148):", query.lastError());
        return 0;
    }

    // SQLite's integers are 64-bit. Numbers below 1 are no sample's: the next one is 1 at least,
    // so that 0 always means that no number could be proposed.
    const qint64 largest = query.next() ? qMax(query.value(0).toLongLong(), qint64(0)) : 0;
    if (largest >= std::numeric_limits<int>::max()) {
        qWarning("nextSampleNo: The largest sample number of %s, %lld, leaves no number above it",
                 qPrintable(date.toString(Qt::ISODate)), largest);
        return 0;
    }
    if (ok)
        *ok = true;
    return int(largest) + 1;
}
