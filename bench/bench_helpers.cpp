// SPDX-License-Identifier: MIT
// The helpers against what they wrap: eval against a bare script engine, which has neither the
// watchdog, the guards of its built-ins' sizes nor the bounded conversion; round against the number
// formatting alone, and at INT_MAX digits against its everyday precision.
#include "ratioreporter.h"

#include <cgglobal.h>

#include <QJSEngine>

#include <climits>

namespace {

const QString expression = QStringLiteral("(2.5 * 4 + 1) / 3");
const QString listExpression = QStringLiteral("[1, 2.5, 'x', { a: 1, b: [true] }]");

void evalNumber(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(eval(expression));
}

void evalList(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(eval(listExpression));
}

void bareEngine(benchmark::State &state, const QString &text)
{
    for (auto _ : state) {
        QJSEngine engine;
        benchmark::DoNotOptimize(engine.evaluate(text, QString(), 1).toVariant());
    }
}

void bareEngineNumber(benchmark::State &state)
{
    bareEngine(state, expression);
}

void bareEngineList(benchmark::State &state)
{
    bareEngine(state, listExpression);
}

void roundTwoDigits(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(round(1234.5678, 2, 'f'));
}

void roundIntMaxDigits(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(round(1234.5678, INT_MAX, 'f'));
}

void numberTwoDigits(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QString::number(1234.5678, 'f', 2).toDouble());
}

} // namespace

BENCHMARK(evalNumber)->Name("eval, a number");
BENCHMARK(bareEngineNumber)->Name("QJSEngine + evaluate + toVariant, a number");
BENCHMARK(evalList)->Name("eval, a list with an object");
BENCHMARK(bareEngineList)->Name("QJSEngine + evaluate + toVariant, a list with an object");
BENCHMARK(roundTwoDigits)->Name("round(v, 2, 'f')");
BENCHMARK(numberTwoDigits)->Name("QString::number(v, 'f', 2).toDouble()");
BENCHMARK(roundIntMaxDigits)->Name("round(v, INT_MAX, 'f')");

// Installing the guards in each call's engine costs about as much as making the engine.
BENCH_COMPARE(evalNumberAgainstEngine, "eval, a number",
              "QJSEngine + evaluate + toVariant, a number", Comparison::Speed, 0.4,
              "x the speed of a bare engine (the guards cost about one engine)");
BENCH_COMPARE(evalListAgainstEngine, "eval, a list with an object",
              "QJSEngine + evaluate + toVariant, a list with an object", Comparison::Speed, 0.4,
              "x the speed of a bare engine (the guards cost about one engine)");
BENCH_COMPARE(roundAgainstNumber, "round(v, 2, 'f')", "QString::number(v, 'f', 2).toDouble()",
              Comparison::Speed, 0.9, "x the speed of the formatting alone");
BENCH_COMPARE(roundIntMaxAgainstTwoDigits, "round(v, INT_MAX, 'f')", "round(v, 2, 'f')",
              Comparison::Speed, 0.0, "x the speed at precision 2 (324 digits formatted)");
