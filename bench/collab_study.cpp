// The study channel's blocks for a study of 40 series of 30 images (1,200 images) listed in the
// thumbnail pane: the thumbnails' view states delta coded, the image details, the group details
// and the grid layout, each built and compressed as the channel sends them. Goal: all four
// within one 60 Hz frame (the ratio printed at the end at least 1.0).
#include "OffscreenMain.h"
#include "ThumbPane.h"
#include "TimeKeepingReporter.h"
#include "app/AppLayouts.h"
#include "collab/ByteBuffer.h"
#include "collab/CollabStudyChannel.h"
#include "frames/StudyPanel.h"
#include "frames/ThumbContainer.h"
#include "tests/viewer/PanelTestStudy.h"

#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr double kFrameTimeUs = 1e6 / 60.0;

void BM_StudyBlocksBuiltAndCompressed(benchmark::State& state)
{
    CThumbPane study("1.2.840.78", std::vector<int>(40, 30));
    if (!study.Panel()) {
        state.SkipWithError("no thumbnail panel");
        return;
    }
    std::size_t bytes = 0;
    std::size_t sent = 0;
    for (auto _ : state) {
        CByteBuffer block;
        CByteBuffer message;
        bytes = sent = 0;
        if (!CCollabStudyChannel::BuildThumbnailsBlock(block)
            || !CCollabStudyChannel::BuildCompressedMessage(
                "thumbnails", block.GetData(), block.GetSize(), message)) {
            state.SkipWithError("no thumbnails block");
            return;
        }
        bytes += block.GetSize();
        sent += message.GetSize();
        if (!CCollabStudyChannel::BuildImageDetailsBlock(block)
            || !CCollabStudyChannel::BuildCompressedMessage(
                "dcvimagedetails", block.GetData(), block.GetSize(), message)) {
            state.SkipWithError("no image details");
            return;
        }
        bytes += block.GetSize();
        sent += message.GetSize();
        const std::string details = CCollabStudyChannel::BuildGroupDetails();
        bytes += details.size();
        sent += details.size();
        const std::string layout = CCollabStudyChannel::BuildGridLayout();
        CCollabStudyChannel::BuildCompressedMessage("gridlayout",
            reinterpret_cast<const BYTE*>(layout.c_str()), layout.size() + 1, message);
        bytes += layout.size() + 1;
        sent += message.GetSize();
        benchmark::DoNotOptimize(message.GetData());
    }
    state.counters["block bytes"] = static_cast<double>(bytes);
    state.counters["sent bytes"] = static_cast<double>(sent);
}

BENCHMARK(BM_StudyBlocksBuiltAndCompressed)->Unit(benchmark::kMicrosecond);

class CGoalReporter : public CTimeKeepingReporter
{
public:
    void PrintRatios() const
    {
        const double us = Time("BM_StudyBlocksBuiltAndCompressed");
        if (us > 0)
            std::printf(
                "\nGoal (ratio at least 1.0):\n  60 Hz frame / study blocks %6.2f  (%.0f us)\n",
                kFrameTimeUs / us, us);
    }
};

} // namespace

int main(int argc, char** argv)
{
    return RunOffscreenBenchmarks<CGoalReporter>(argc, argv);
}
