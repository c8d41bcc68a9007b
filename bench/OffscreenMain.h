// The main of a benchmark program that draws tiles offscreen: the application's locks and a
// processing scheduler for tile jobs, then the benchmarks with a reporter that prints its goals.
#pragma once

#include "BenchSupport.h"
#include "app/AppJobs.h"
#include "app/AppLocks.h"
#include "server/JobScheduler.h"

#include <QApplication>

#include <benchmark/benchmark.h>

template <class Reporter> int RunOffscreenBenchmarks(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const CBenchHome home; // settings, temporary files and runtime folder of this run only
    QApplication app(argc, argv);
    AppLocks().CreateLocks();
    AppJobs().m_pProcScheduler.reset(new CJobScheduler("ProcScheduler", 8, 4, 410));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    AppJobs().m_pProcScheduler.reset();
    return 0;
}
