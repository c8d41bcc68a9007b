#include "../../viewer/PanelTestStudy.h"
#include "../../viewer/WideTestImages.h"

#include "app/AppModality.h"
#include "app/AppSettings.h"
#include "report/Report.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/ImageViewState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using paneltest::CPanelTestStudy;

namespace
{

// A study with one series of 400 x 200 images.
class CImageViewStateTest : public ::testing::Test
{
protected:
    void SetUp() override { m_images = tiletest::AttachWideImages(m_study, "wide", "1.2.9", "w"); }

    CDcvStudy m_study;
    std::vector<CDcvImage*> m_images;
};

const char kSizedLight[] = "sized 200 100 1 0\nlight 400 40 0 0\n";

// The parts one after the other (appended: GCC 12 warns falsely on chains of temporaries).
std::string Joined(std::initializer_list<const char*> parts)
{
    std::string text;
    for (const char* part : parts)
        text.append(part);
    return text;
}

} // namespace

TEST_F(CImageViewStateTest, ParseNeedsTheSizeAndWindowLines)
{
    struct Case {
        std::string text;
        BOOL result;
        size_t annotations;
    };
    const Case cases[] = {
        { kSizedLight, TRUE, 0 },
        { "sized 200 100 1 0\nruler 1 2 3 4\n", FALSE, 0 }, // no window line
        { Joined({ "ruler 1 2 3 4\n", kSizedLight }), TRUE, 0 }, // record before the size
        { Joined({ kSizedLight, "ruler 1 2 3 4\ncobangle 1 2 3\ncobangle_x 1 2 3\n" }), TRUE, 2 },
        { Joined({ "# a comment\n", kSizedLight }), TRUE, 0 },
        { "light 400 40 0\n", FALSE, 0 }, // a value short
        { "", FALSE, 0 },
    };
    for (const Case& c : cases) {
        CImageViewState state(m_images[0]);
        EXPECT_EQ(state.Parse(c.text.c_str()), c.result) << c.text;
        EXPECT_EQ(state.m_annotations.size(), c.annotations) << c.text;
    }
    CImageViewState state(m_images[0]);
    ASSERT_TRUE(state.Parse(Joined({ kSizedLight, "cobangle_x 1 2 3\n" }).c_str()));
    EXPECT_EQ(state.FormatAnnotations(), "cobangle_x 1 2 3\n");
}

TEST_F(CImageViewStateTest, SizedLineGivesZoomsForTheOrientation)
{
    CImageViewState state(m_images[0]);
    ASSERT_TRUE(state.Parse("sized 200 100 1 1\nlight 1 1 0 0\n"));
    EXPECT_DOUBLE_EQ(state.m_zoomX, 0.25); // odd orientation: width and height swap
    EXPECT_DOUBLE_EQ(state.m_zoomY, 1.0);
    EXPECT_EQ(state.m_stretchMode, 0); // stored code 1
    ASSERT_TRUE(state.Parse("sized 200 100 1 0\nlight 1 1 0 0\n"));
    EXPECT_DOUBLE_EQ(state.m_zoomX, 0.5);
    EXPECT_DOUBLE_EQ(state.m_zoomY, 0.5);
    // A rescale line that does not match the image leaves its flag clear, nothing more.
    ASSERT_TRUE(state.Parse("sized 200 100 1 0\nrescale 5 7 0\nlight 1 1 0 0\n"));
    EXPECT_FALSE(state.m_lineRead[CImageViewState::kRescale]);
}

TEST_F(CImageViewStateTest, PanelKindNamesReadAndWrite)
{
    EXPECT_EQ(PanelKindFromName("image"), 3);
    EXPECT_EQ(PanelKindFromName("tiles"), -1);
    EXPECT_EQ(PanelKindName(13), "undef");
    EXPECT_EQ(PanelKindName(8), "print");
    CImageViewState state(m_images[0]);
    ASSERT_TRUE(state.Parse("sized 200 100 1 0\nlight 1 1 0 0\norigviewmark image\n"));
    EXPECT_EQ(state.m_originViewMark, 3);
}

TEST_F(CImageViewStateTest, CaptureRefusesATileOfAnotherImage)
{
    CImagePanel panel(3);
    CImageTile* tile = panel.AddImage(m_images[1]);
    ASSERT_NE(tile, nullptr);
    CImageViewState state(m_images[0]);
    state.m_windowWidth = 1234;
    EXPECT_FALSE(state.CaptureFrom(tile));
    EXPECT_EQ(state.m_windowWidth, 1234);
    EXPECT_FALSE(state.CaptureFrom(nullptr));
}

TEST_F(CImageViewStateTest, TileDisplayRoundTripsThroughTheText)
{
    CImagePanel panel(3);
    panel.SetTileSize(300, 300);
    CImageTile* tile = panel.AddImage(m_images[0]);
    ASSERT_NE(tile, nullptr);
    int changed = 0;
    tile->SetViewSize(300, 300);
    tile->SetOrientation(3, &changed, TRUE);
    tile->SetZoom(1, 1.5, 1.5, &changed, TRUE, TRUE);
    tile->SetLight(4000, 500, 1, 0, &changed, TRUE);
    tile->SetLightSettingName("Bone");
    const std::string text = tile->FormatViewState();
    EXPECT_EQ(text.find("origviewmark"), std::string::npos);

    CImageViewState state(m_images[0]);
    ASSERT_TRUE(state.Parse(text.c_str())) << text;
    CImagePanel other(3);
    other.SetTileSize(300, 300);
    CImageTile* copy = other.AddImage(m_images[0]);
    copy->SetViewSize(300, 300);
    ASSERT_TRUE(copy->ApplyImageViewState(&state));
    EXPECT_EQ(copy->m_orientation, 3);
    EXPECT_EQ(copy->m_zoomMode, 1);
    EXPECT_NEAR(copy->m_storedZoomX, 1.5, 0.01);
    EXPECT_EQ(copy->m_windowWidth, 4000);
    EXPECT_EQ(copy->m_windowCentre, 500);
    EXPECT_EQ(copy->m_invert, 1);
    EXPECT_EQ(copy->GetLightSettingName(), "Bone");
    EXPECT_EQ(copy->m_offsetX, tile->m_offsetX);
    EXPECT_EQ(copy->m_offsetY, tile->m_offsetY);
    // The state's name travels as it stands, also a user's name that no preset table holds.
    for (const char* name : { "Lung", "Bone window" }) {
        CImageViewState named(m_images[0]);
        ASSERT_TRUE(named.Parse(text.c_str()));
        named.m_presetName = name;
        ASSERT_TRUE(copy->ApplyImageViewState(&named));
        EXPECT_EQ(copy->GetLightSettingName(), name);
    }
    // A state of another image is refused.
    CImageViewState foreign(m_images[1]);
    EXPECT_FALSE(copy->ApplyImageViewState(&foreign));
}

// A study card rebuilt hands each tile its image's state again: only the display follows it, and
// a state equal to the display changes nothing. The tile's annotations, their selection and its
// region stay as the user left them.
TEST_F(CImageViewStateTest, TheImagesStateMovesOnlyTheDisplay)
{
    CImagePanel panel(3);
    panel.SetTileSize(300, 300);
    CImageTile* tile = panel.AddImage(m_images[0]);
    ASSERT_NE(tile, nullptr);
    tile->SetViewSize(300, 300);
    ASSERT_TRUE(tile->GetAnnotationList().Parse(
        Joined({ kSizedLight, "ruler_x 5 ff 1 1 1 1 0 0 0 0 0 | 10 10 a 1\n" }).c_str(), 400, 200,
        FALSE));
    ASSERT_EQ(tile->GetAnnotationList().GetCount(), 1);
    tile->SelectAnnotation(tile->GetAnnotationList().GetAt(0), 1, FALSE);
    ASSERT_NE(tile->GetSelectedAnnotation(), nullptr);
    tile->SetRoi(20, 30, 120, 130);
    const RECT region = tile->m_roi;

    CImageViewState state(m_images[0]);
    ASSERT_TRUE(state.CaptureFrom(tile));
    state.m_annotations.clear(); // a thumbnail's state carries none
    state.m_hasRoi = FALSE;
    for (const int window : { tile->m_windowWidth, tile->m_windowWidth + 100 }) {
        SCOPED_TRACE(window);
        state.m_windowWidth = window;
        ASSERT_TRUE(tile->ApplyImageViewState(&state));
        EXPECT_EQ(tile->m_windowWidth, window);
        EXPECT_EQ(tile->GetAnnotationList().GetCount(), 1);
        EXPECT_EQ(tile->GetSelectedAnnotation(), tile->GetAnnotationList().GetAt(0));
        EXPECT_TRUE(tile->m_roiSet);
        EXPECT_EQ(tile->m_roi.left, region.left);
        EXPECT_EQ(tile->m_roi.bottom, region.bottom);
    }
}

TEST_F(CImageViewStateTest, RescaleKeepsTheZoomWithinItsLimits)
{
    CImageViewState state(m_images[0]);
    state.m_stretchMode = 1;
    state.m_zoomX = state.m_zoomY = 6;
    state.RescaleZoom(100, 100, 0, 0, 200, 200);
    EXPECT_DOUBLE_EQ(state.m_zoomX, 8); // the factor 2 was limited to 8 / 6
    EXPECT_EQ(state.m_outputWidth, 200);
    CImageViewState fit(m_images[0]);
    fit.m_zoomX = 2;
    fit.RescaleZoom(100, 100, 0, 0, 200, 200); // fit modes are not rescaled
    EXPECT_DOUBLE_EQ(fit.m_zoomX, 2);
}

TEST_F(CImageViewStateTest, FigureMarkFollowsTheDisplay)
{
    CImagePanel panel(3);
    panel.SetTileSize(100, 100);
    CImageTile* tile = panel.AddImage(m_images[0]);
    ASSERT_NE(tile, nullptr);
    EXPECT_FALSE(tile->IsVisible()); // no figures yet
    ASSERT_TRUE(m_images[0]->AddViewStateToReport(tile, 0, 0, 0, 0, 0));
    EXPECT_EQ(tile->m_figureMark, 1);
    int changed = 0;
    tile->SetWindow(tile->m_windowWidth + 10, &changed, FALSE);
    EXPECT_FALSE(tile->IsVisible());
    tile->SetWindow(tile->m_windowWidth - 10, &changed, FALSE);
    EXPECT_TRUE(tile->IsVisible());
    // A tile of another image never carries the mark of this image's figure.
    CImageTile* other = panel.AddImage(m_images[1]);
    EXPECT_FALSE(other->IsVisible());
    m_images[0]->ReleaseReportReference();
}

// A state made for an image without a display of its own starts from the settings that new
// tiles take: the modality's zoom mode and stretch value and the orientation colour.
TEST_F(CImageViewStateTest, ResetTakesTheSettingsOfNewTiles)
{
    const int zoomMode = AppModality().m_zoomMode;
    const int stretch = AppModality().m_stretchMode;
    const DWORD pen = AppSettings().m_colors[CAppSettings::kOrientPenCol];
    AppModality().SetZoomMode(3);
    AppModality().SetStretchMode(7);
    AppSettings().SetOrientPenColour(0x123456);
    CImageViewState state(m_images[0]);
    EXPECT_EQ(state.m_stretchMode, 3);
    EXPECT_EQ(state.m_stretchValue, 7);
    EXPECT_EQ(state.m_patientOrientation, 0x123456);
    // A tile built from it shows as a new tile would.
    CImagePanel panel(3);
    CImageTile* tile = panel.AddImage(m_images[0]);
    ASSERT_NE(tile, nullptr);
    tile->ApplyImageViewState(&state);
    EXPECT_EQ(tile->m_stretch, 7);
    EXPECT_EQ(tile->m_zoomMode, 3);
    AppModality().SetZoomMode(zoomMode);
    AppModality().SetStretchMode(stretch);
    AppSettings().SetOrientPenColour(pen);
}

// A figure read back from its text keeps its number: the report's next number lies above it.
TEST_F(CImageViewStateTest, ReadFigureNumberRaisesTheReportsHighest)
{
    CReport* report = m_study.GetReport();
    ASSERT_NE(report, nullptr);
    const int before = report->GetHighestFigureNumber();
    CImageViewState state(m_images[0]);
    ASSERT_TRUE(state.Parse(Joined({ kSizedLight, "fignr 9\n" }).c_str()));
    EXPECT_EQ(state.m_figureNumber, 9);
    EXPECT_EQ(report->GetHighestFigureNumber(), std::max(before, 9));
    // A lower number leaves it.
    ASSERT_TRUE(state.Parse(Joined({ kSizedLight, "fignr 4\n" }).c_str()));
    EXPECT_EQ(report->GetHighestFigureNumber(), std::max(before, 9));
    EXPECT_EQ(report->NextFigureNumber(), std::max(before, 9) + 1);
}

// Annotations belong to the displayed image: a thumbnail's state carries none.
TEST_F(CImageViewStateTest, ThumbnailStatesCarryNoAnnotationRecords)
{
    for (int kind : { 1, 3 }) {
        CImagePanel panel(kind);
        panel.SetTileSize(300, 300);
        CImageTile* tile = panel.AddImage(m_images[0]);
        ASSERT_NE(tile, nullptr);
        tile->SetViewSize(300, 300);
        ASSERT_NE(tile->CreateAnnotation(2, 10, 10), nullptr);
        ASSERT_EQ(tile->GetAnnotationList().GetCount(), 1);
        CImageViewState state(m_images[0]);
        ASSERT_TRUE(state.CaptureFrom(tile));
        EXPECT_EQ(state.FormatAnnotations().empty(), kind == 1) << kind;
    }
}
