// Link groups and stack splitting on the user-interface thread, offscreen:
//  - one scroll step in a group of two 300-slice stacks matched by position and a panel matched
//    by index (goal: a tenth of a 60 Hz frame);
//  - splitting a 1,000-image series of stacks, two echoes and a scout (goal: one frame);
//  - linking the stacks of eight 300-image panels of the main pages (goal: one frame).
#include "OffscreenMain.h"
#include "TimeKeepingReporter.h"
#include "app/AppViewer.h"
#include "data/DcvImage.h"
#include "data/ImageGroupList.h"
#include "tests/data/DcvTestRecords.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelFactory.h"
#include "viewer/LinkGroup.h"
#include "viewer/PageCell.h"

#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace
{

// Times three operations on synthetic slices and sets each against its share of a display frame.
// Every benchmark builds its images and panels before the timed loop, so that only the scroll,
// split or link call is measured. Group state lives in one process-wide list, so the benchmarks
// that make groups clear it while their panels still exist. After the runs, the reporter turns the
// measured times into ratios.
constexpr double kFrameTimeUs = 1e6 / 60.0;
constexpr int kStackImages = 300;

// Axial slices of one frame of reference at the given heights, with their geometry attributes.
class CGeometrySeries
{
public:
    CGeometrySeries() { m_study.Attach(nullptr, "1.2.840.99"); }

    // Each call makes a new series, with image i at height from + i * step: Stack(600, 2, 249)
    // runs from 600 to 1096. A step of 0 puts every image at the same height.
    std::vector<CDcvImage*> Stack(double from, double step, int count, const char* type = nullptr)
    {
        std::vector<CDcvImage*> images;
        const std::string uid = "1.2.3." + std::to_string(++m_series);
        for (int i = 0; i < count; ++i) {
            CImageRecord r = dcvtest::Slice(uid, std::to_string(m_series), i + 1, from + i * step);
            r.rows = r.columns = 512;
            CDcvImage* image = dcvtest::File(m_study, r);
            dcvtest::AttachGeometry(image, r, type);
            images.push_back(image);
        }
        return images;
    }

private:
    CDcvStudy m_study;
    int m_series = 0;
};

// The caller owns the returned panel.
CImagePanel* PanelOf(const std::vector<CDcvImage*>& images)
{
    auto* panel = new CImagePanel(kPanelImageView);
    for (CDcvImage* image : images)
        panel->AddImage(image);
    return panel;
}

void BM_ScrollStepInALinkedGroup(benchmark::State& state)
{
    // Declared before the panels, so it is destroyed after them: they were given pointers to
    // images filed in its study.
    CGeometrySeries series;
    std::unique_ptr<CImagePanel> coarse(PanelOf(series.Stack(0, 2, kStackImages)));
    // Heights 1 to 599 fall between those of coarse, 0 to 598, so no two slices of the pair share
    // a position.
    std::unique_ptr<CImagePanel> fine(PanelOf(series.Stack(1, 2, kStackImages)));
    std::unique_ptr<CImagePanel> flat(PanelOf(series.Stack(0, 0, kStackImages)));
    CLinkGroup* group = CLinkGroupList::Instance().NewGroup(coarse.get());
    group->AddPanel(fine.get());
    group->AddPanel(flat.get());
    int index = 0;
    for (auto _ : state) {
        // 7 and 300 have no common factor, so the index visits all 300 slices before it repeats
        // and changes on every step; 294 wraps to 1.
        index = (index + 7) % kStackImages;
        group->SetPhase(coarse.get(), index, FALSE, FALSE, FALSE);
    }
    benchmark::DoNotOptimize(fine->GetCurrentIndex());
    CLinkGroupList::Instance().Clear();
}

void BM_SplitA1000ImageSeries(benchmark::State& state)
{
    CGeometrySeries series;
    // The parts add up to 1 + 500 + 1 + 2 * 249 = 1,000 images.
    std::vector<CDcvImage*> images = series.Stack(0, 0, 1, "ORIGINAL\\PRIMARY\\LOCALIZER");
    for (const std::vector<CDcvImage*>& part : { series.Stack(0, 1, 500), series.Stack(0, 0, 1) })
        images.insert(images.end(), part.begin(), part.end());
    // Two echoes: two images at every position.
    std::vector<CDcvImage*> first = series.Stack(600, 2, 249);
    std::vector<CDcvImage*> second = series.Stack(600, 2, 249);
    for (size_t i = 0; i < first.size(); ++i) {
        images.push_back(first[i]);
        images.push_back(second[i]);
    }
    for (auto _ : state) {
        // A fresh list for each pass, so every split starts empty; building and freeing it counts
        // in the time.
        CImageGroupList groups;
        SplitImagesIntoGroups(images, groups);
        benchmark::DoNotOptimize(groups.data());
    }
    state.counters["images"] = static_cast<double>(images.size());
}

void BM_LinkEight300ImagePanels(benchmark::State& state)
{
    CGeometrySeries series;
    // The host and the factory are declared before the page set that is given their addresses, so
    // both outlive it.
    QWidget host;
    host.resize(1600, 400);
    CImagePanelFactory factory;
    CGridPageSet set(TRUE);
    set.Create(1, TRUE);
    set.CreatePage(
        0, &host, RECT { 0, 0, 1600, 400 }, 21, 2, 0, 0xFFFFFF, 0xFF00FF, 0, &factory, 0);
    CGridPage* page = set.GetPage(0);
    page->SetGrid(8, 1);
    // Panels 0 and 1 start at 0 and 1, panels 2 and 3 at 1000 and 1001. A stack spans 598, so
    // different slabs never overlap.
    for (int i = 0; i < 8; ++i) {
        // Four slabs, two interleaving stacks each.
        const double from = (i / 2) * 1000.0 + (i % 2);
        CImagePanel* panel = CImagePanel::CreateWithViewStates(
            page, &host, series.Stack(from, 2, kStackImages), 0, 0);
        page->GetCells()[i]->SetPanel(panel);
    }
    // LinkImageStacks takes no panels, so the set is put in the viewer's place for it. The old
    // pointer must return before the local set is destroyed.
    CGridPageSet* saved = AppViewer().m_pDisplayPageSet;
    AppViewer().m_pDisplayPageSet = &set;
    // Nothing is cleared between passes, so each one after the first meets the groups already
    // made.
    for (auto _ : state)
        CLinkGroupList::Instance().LinkImageStacks();
    state.counters["groups"] = CLinkGroupList::Instance().GetCount();
    CLinkGroupList::Instance().Clear();
    AppViewer().m_pDisplayPageSet = saved;
}

BENCHMARK(BM_ScrollStepInALinkedGroup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SplitA1000ImageSeries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinkEight300ImagePanels)->Unit(benchmark::kMicrosecond);

class CGoalReporter : public CTimeKeepingReporter
{
public:
    void PrintRatios() const
    {
        std::printf("\nGoals (ratio at least 1.0):\n");
        // The names must match the registered benchmarks, as the times are looked up by them.
        const struct {
            const char* name;
            const char* text;
            double goalUs;
        } goals[] = {
            { "BM_ScrollStepInALinkedGroup", "tenth of a frame / scroll step", kFrameTimeUs / 10 },
            { "BM_SplitA1000ImageSeries", "60 Hz frame / split of 1,000    ", kFrameTimeUs },
            { "BM_LinkEight300ImagePanels", "60 Hz frame / linking 8 panels  ", kFrameTimeUs },
        };
        for (const auto& goal : goals) {
            const double us = Time(goal.name);
            // A goal without a positive time gets no line, which also avoids dividing by zero. A
            // scroll step of 833 us against a goal of 1,667 us prints about 2.0.
            if (us > 0)
                std::printf("  %s %6.2f  (%.0f us)\n", goal.text, goal.goalUs / us, us);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    return RunOffscreenBenchmarks<CGoalReporter>(argc, argv);
}
