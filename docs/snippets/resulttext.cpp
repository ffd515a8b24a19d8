// SPDX-License-Identifier: MIT
#include "docexamples.h"

#include <analysisresult.h>

void resultTextExample(QTextStream &out)
{
    //! [result text]
    AnalysisResult result(12.3); // a measured value: NoError
    result.setFlag(cg::DilutedResult, true);
    result.setFlag(cg::AboveMarkLimit, true);
    out << result.toString(AnalysisResult::Full, 'f', 1) << '\n'; // with the configured marks
    out << result.toString(AnalysisResult::ValueOnly, 'f', 2) << '\n';

    AnalysisResult notClotted(AnalysisResult::notClottedValue); // error NotClotted
    out << notClotted.toString() << '\n';

    AnalysisResult failed(AnalysisResult::NoStandardCurve);
    out << failed.toString() << ' ' << failed.errorText() << '\n';
    //! [result text]
}
