// The main of a benchmark program that runs the application offscreen on a study of its own: a
// home of this run's own, the application's locks, message boxes answered at once (none is ever
// waited on), then the benchmarks.
#pragma once

#include "BenchSupport.h"
#include "app/AppLocks.h"
#include "platform/DialogService.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdlib>
#include <functional>

// Runs the benchmarks through `reporter` when one is given, then `printGoals`. The fixture, made
// on first use, is dropped while the application still stands.
template <class Fixture>
int RunApplicationBenchmarks(int argc, char** argv,
    benchmark::BenchmarkReporter* reporter = nullptr, const std::function<void()>& printGoals = {})
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const CBenchHome home; // the settings store of this run, gone with it
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    AppLocks().CreateLocks();
    CScriptedDialogs answers;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (reporter)
        benchmark::RunSpecifiedBenchmarks(reporter);
    else
        benchmark::RunSpecifiedBenchmarks();
    if (printGoals)
        printGoals();
    benchmark::Shutdown();
    FixtureSlot<Fixture>().reset();
    return 0;
}
