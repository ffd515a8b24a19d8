// SPDX-License-Identifier: MIT
#ifndef DOCEXAMPLES_H
#define DOCEXAMPLES_H

#include <QTextStream>

// The examples of the API documentation's front page. Each writes what it shows to out; the
// front page shows the lines between its snippet markers and the output the test compares with.
void settingsExample(QTextStream &out);
void resultTextExample(QTextStream &out);
void curveExample(QTextStream &out);
void sampleNumberExample(QTextStream &out);

#endif // DOCEXAMPLES_H
