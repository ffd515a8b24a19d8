// SPDX-License-Identifier: MIT
// The helpers against what they wrap: eval against a bare script engine, which has neither the
// watchdog, the guards of its built-ins, the thread of a known stack nor the bounded conversion;
// round against the number formatting alone, and at INT_MAX digits against its everyday
// precision.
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

// size empty arrays in chains up to 1,000 levels deep, in one array: at 99,000 within the limits
// of the result's conversion (100,000 values, 1,024 levels), as deep as a laboratory's result
// never is, where each array opened was once compared with every array above it.
QString nestedArrays(int size)
{
    const int depth = qMin(size, 1000);
    return QStringLiteral("var r = []; for (var j = 0; j < %1; ++j) { var a = [];"
                          " for (var i = 1; i < %2; ++i) a = [a]; r.push(a); } r")
        .arg(size / depth)
        .arg(depth);
}

void evalNested(benchmark::State &state)
{
    const QString text = nestedArrays(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(eval(text));
}

void bareEngineNested(benchmark::State &state)
{
    bareEngine(state, nestedArrays(int(state.range(0))));
}

const int nestedSizes[] = { 100, 10000, 99000 };

void acrossSizes(benchmark::internal::Benchmark *benchmark)
{
    for (int size : nestedSizes)
        benchmark->Arg(size);
}

int compareNestedAtEverySize()
{
    for (int size : nestedSizes) {
        const std::string at = "/" + std::to_string(size);
        registerComparison({ "eval, arrays up to 1,000 deep" + at,
                             "QJSEngine + evaluate + toVariant, arrays up to 1,000 deep" + at,
                             Comparison::Speed, 0.1,
                             "x the speed of a bare engine (the guards, the thread and the "
                             "bounded conversion)" });
    }
    return 0;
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
BENCHMARK(evalNested)->Name("eval, arrays up to 1,000 deep")->Apply(acrossSizes);
BENCHMARK(bareEngineNested)
    ->Name("QJSEngine + evaluate + toVariant, arrays up to 1,000 deep")
    ->Apply(acrossSizes);
BENCHMARK(roundTwoDigits)->Name("round(v, 2, 'f')");
BENCHMARK(numberTwoDigits)->Name("QString::number(v, 'f', 2).toDouble()");
BENCHMARK(roundIntMaxDigits)->Name("round(v, INT_MAX, 'f')");

// Each call's engine parses and runs the guards' script, most of eval's cost, and the script runs
// on a thread of its own.
BENCH_COMPARE(evalNumberAgainstEngine, "eval, a number",
              "QJSEngine + evaluate + toVariant, a number", Comparison::Speed, 0.1,
              "x the speed of a bare engine (the guards' script parsed in each engine)");
BENCH_COMPARE(evalListAgainstEngine, "eval, a list with an object",
              "QJSEngine + evaluate + toVariant, a list with an object", Comparison::Speed, 0.1,
              "x the speed of a bare engine (the guards' script parsed in each engine)");
static const int nestedComparisons = compareNestedAtEverySize();
BENCH_COMPARE(roundAgainstNumber, "round(v, 2, 'f')", "QString::number(v, 'f', 2).toDouble()",
              Comparison::Speed, 0.9, "x the speed of the formatting alone");
BENCH_COMPARE(roundIntMaxAgainstTwoDigits, "round(v, INT_MAX, 'f')", "round(v, 2, 'f')",
              Comparison::Speed, 0.0, "x the speed at precision 2 (324 digits formatted)");
