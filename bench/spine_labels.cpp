// Projecting one spine label over a study, printed as a ratio to one 60 Hz frame (goal: at
// least 1.0): a lumbar label at the middle of a 300-slice axial stack and a 20-slice sagittal
// series of one frame of reference, each in an image view; every step moves the label's copies
// on the slices its box reaches.
#include "OffscreenMain.h"
#include "TimeKeepingReporter.h"
#include "annotations/SpineLabelAnnotation.h"
#include "annotations/SpineLabelModel.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "tests/data/DcvTestRecords.h"
#include "viewer/ImagePanel.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace
{

constexpr double kFrameTimeUs = 1e6 / 60.0;

CImagePanel* PanelOf(CDcvStudy& study, const std::string& uid, int count, bool sagittal)
{
    auto* panel = new CImagePanel(kPanelImageView);
    for (int i = 0; i < count; ++i) {
        CImageRecord r = dcvtest::Slice(uid, uid.substr(uid.size() - 1), i + 1, i * 1.0);
        r.rows = r.columns = 512;
        if (sagittal) {
            r.imageOrientation = { 0, 1, 0, 0, 0, -1 };
            r.imagePosition = { -20.0 + 2 * i, -128, 150 };
        }
        CDcvImage* image = dcvtest::File(study, r);
        dcvtest::AttachGeometry(image, r);
        panel->AddImage(image);
    }
    return panel;
}

void BM_ProjectOneLabel(benchmark::State& state)
{
    CDcvStudy study;
    study.Attach(nullptr, "1.2.840.99");
    std::unique_ptr<CImagePanel> axial(PanelOf(study, "1.2.3.1", 300, false));
    std::unique_ptr<CImagePanel> sagittal(PanelOf(study, "1.2.3.2", 20, true));
    const std::vector<CImagePanel*> panels { axial.get(), sagittal.get() };
    CSpineLabelModel model;
    // The label starts from a copy placed on the middle sagittal slice.
    CSpineLabelAnnotation* first = dynamic_cast<CSpineLabelAnnotation*>(
        sagittal->GetTiles()[10]->DoCreateAnnotation(kSpineLabelAnnotation, 64, 64, FALSE));
    first->m_kind = 0;
    first->m_labelClass = 2;
    first->SetText("L3");
    first->SetSizes(40, 30);
    CVector3 position(0, 0, 150);
    model.UpdateLabel(&position, first);
    CSpineLabel* label = model.GetAt(0);
    if (!label) {
        state.SkipWithError("no label");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        label->m_position = CVector3(0, 0, 100 + (step++ % 100));
        model.Project(label, nullptr, panels);
    }
    benchmark::DoNotOptimize(label->m_copies.size());
    model.RemoveAll(0);
}

BENCHMARK(BM_ProjectOneLabel)->Unit(benchmark::kMicrosecond);

class CSpineRatioReporter : public CTimeKeepingReporter
{
public:
    void PrintRatios() const
    {
        std::printf("\n60 Hz frame time / time (goal: at least 1.0):\n");
        const double us = Time("BM_ProjectOneLabel");
        if (us > 0)
            std::printf("  %-28s %8.2f  (%.1f us)\n", "BM_ProjectOneLabel", kFrameTimeUs / us, us);
    }
};

} // namespace

int main(int argc, char** argv)
{
    return RunOffscreenBenchmarks<CSpineRatioReporter>(argc, argv);
}
