// The main of a benchmark program that runs the application offscreen on a study of its own: a
// home of this run's own, the application's locks, message boxes answered at once (none is ever
// waited on), then the benchmarks.
#pragma once

#include "BenchSupport.h"
#include "CtSlice.h"
#include "app/AppJobs.h"
#include "app/AppLocks.h"
#include "app/AppMainFrames.h"
#include "data/CodecRegistration.h"
#include "platform/DialogService.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

// A folder of this run's own under the temporary folder, `name` and the process id, with
// `images` CT slices of the study (instances 1 on) in its "images" folder; gives the folder.
inline std::string WriteStudyFolder(const std::string& name, const char* studyUid, int images)
{
    const std::string root
        = (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid())))
              .string();
    std::filesystem::create_directories(root + "/images");
    for (int i = 1; i <= images; ++i)
        WriteCtSlice(root + "/images/" + std::to_string(i) + ".dcm", studyUid, i, true);
    return root;
}

// The decoders, the application's jobs and a cache of 1 GB in `cacheFolder`, and its main
// frames on one 1280 x 1024 screen; false when the frames could not be made.
inline bool MakeMainFrames(const std::string& cacheFolder)
{
    CCodecRegistration::RegisterDecoders();
    AppJobs().CreateJobsAndCache(cacheFolder, 0, 1u << 30);
    AppMainFrames().m_testScreens = { { RECT { 0, 0, 1280, 1024 }, RECT { 0, 0, 1280, 1024 } } };
    return AppMainFrames().CreateMainFrames(FALSE) != FALSE;
}

// Runs the benchmarks through `reporter` when one is given, then `printGoals`. The fixture, made
// on first use, is dropped while the application still stands.
template <class Fixture>
int RunApplicationBenchmarks(int argc, char** argv,
    benchmark::BenchmarkReporter* reporter = nullptr, const std::function<void()>& printGoals = {})
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The settings store and runtime folder of this run, gone with it.
    const CBenchHome home;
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
