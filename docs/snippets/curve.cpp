// SPDX-License-Identifier: MIT
#include "docexamples.h"

#include <analysisresult.h>

#include <algorithm>

void curveExample(QTextStream &out)
{
    //! [curve]
    // Readings of the light through the cuvette every 0.1 s from 0 s on: 1000 until the sample
    // clots at 4 s, 500 from then on
    QVector<double> readings(60, 1000.0);
    std::fill(readings.begin() + 40, readings.end(), 500.0);
    ClotCurve curve; // ClotCurve::Raw
    curve.append(0.0, 0.1, readings);

    const int patientId = 1; // the id of the patient's row in data.db
    curve.save(patientId, QStringLiteral("PT"));

    ClotCurve stored;
    stored.load(patientId, QStringLiteral("PT"));
    out << stored.size() << " points, the last at " << stored.x(stored.size() - 1) << " s\n";

    // Optical density against the baseline of the readings from 3 s on
    const ClotCurve od = stored.toType(ClotCurve::OpticalDensity);
    out << "OD at 3 s: " << od.y(30) << ", at 5 s: " << od.y(50) << '\n';
    //! [curve]
}
