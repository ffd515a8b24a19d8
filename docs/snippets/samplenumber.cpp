// SPDX-License-Identifier: MIT
#include "docexamples.h"

#include <cgglobal.h>

#include <QDate>

void sampleNumberExample(QTextStream &out)
{
    //! [sample number]
    // The number proposed for the next sample of the day, and the prefix of its kind of sample
    bool ok = false;
    const int number = nextSampleNo(QDate(2024, 5, 1), &ok);
    if (ok) {
        const QString sampleNo = samplePrefix(cg::StatimSample) + QString::number(number);
        out << sampleNo << '\n';
    } else {
        out << "data.db could not be asked; no number is proposed\n"; // number is 0
    }
    //! [sample number]
}
