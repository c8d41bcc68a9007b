// Large synthetic studies for the benchmarks of scale: a private folder, as the stand-in server
// serves one, holding either a series of 512 x 512 CT slices (300, 1,000, 3,000 ...) or one
// multi-frame object of many frames. The folder goes with the object.
#pragma once

#include "CtSlice.h"

#include "tools/slice_writer/SliceWriter.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

class CLargeStudy
{
public:
    enum class Kind { Slices, MultiFrame };

    // `count` slices of 512 x 512, or one object of `count` frames of 256 x 256 (8 bits), in a
    // folder of the temporary directory named after `name` and this process. The slices are
    // written by a few threads.
    CLargeStudy(const std::string& name, const std::string& studyUid, Kind kind, int count)
        : folder((std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid())))
                     .string())
        , studyUid(studyUid)
        , kind(kind)
        , count(count)
    {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
        std::filesystem::create_directories(folder, error);
        if (error)
            return;
        if (kind == Kind::MultiFrame) {
            paths.push_back(folder + "/run.dcm");
            ok = WriteMultiFrameObject(paths.back(), studyUid, count, kFrameSide, kFrameSide);
            return;
        }
        for (int i = 1; i <= count; ++i)
            paths.push_back(folder + "/" + std::to_string(i) + ".dcm");
        std::atomic<int> next { 0 };
        std::atomic<bool> failed { false };
        std::vector<std::thread> writers;
        const unsigned threads = std::clamp(std::thread::hardware_concurrency() / 4, 1u, 4u);
        for (unsigned t = 0; t < threads; ++t) {
            writers.emplace_back([&] {
                for (int i = next++; i < count; i = next++) {
                    if (!WriteCtSlice(paths[size_t(i)], studyUid, i + 1, true))
                        failed = true;
                }
            });
        }
        for (std::thread& writer : writers)
            writer.join();
        ok = !failed;
    }
    ~CLargeStudy()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    CLargeStudy(const CLargeStudy&) = delete;
    CLargeStudy& operator=(const CLargeStudy&) = delete;

    // The images a viewer files: one per slice, or one per frame.
    int Images() const { return count; }
    // The bytes of the decoded samples of every image.
    std::uint64_t PixelBytes() const
    {
        return kind == Kind::MultiFrame ? std::uint64_t(count) * kFrameSide * kFrameSide
                                        : std::uint64_t(count) * 512 * 512 * 2;
    }

    static constexpr int kFrameSide = 256;
    const std::string folder;
    const std::string studyUid;
    const Kind kind;
    const int count;
    std::vector<std::string> paths;
    bool ok = false;
};
