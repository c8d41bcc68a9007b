// Rulers on the sample study as the stand-in server serves it: the image panel's command makes
// a ruler on a shown tile, the tile's image gives its spacing, and the tile's view state text
// carries the ruler's record to another tile of the image.
#include "support/ServedStudyScreen.h"

#include "annotations/AnnotationList.h"
#include "annotations/CalibrationWizard.h"
#include "annotations/EllipseAnnotation.h"
#include "annotations/RulerAnnotation.h"
#include "annotations/TextAnnotation.h"
#include "app/AppFrames.h"
#include "app/AppViewer.h"
#include "app/AppViews.h"
#include "data/CodecRegistration.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "frames/QBMasterFrm.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "report/Report.h"
#include "server/JobScheduler.h"
#include "viewer/GridPage.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/ImageViewState.h"
#include "viewer/PageCell.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <unistd.h>

namespace
{

class CMeasureOnScreenTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenServedStudy("sample_study", kSampleStudyUid)); }

    static int TileIndex(CImagePanel* panel, CImageTile* tile)
    {
        for (int i = 0; i < int(panel->GetTiles().size()); ++i)
            if (panel->GetTiles()[i] == tile)
                return i;
        return -1;
    }

    static CImagePanel* ShownPanel()
    {
        for (CImagePanel* panel : AppViews().GetGridImagePanels())
            if (panel->GetCurrentTile() && panel->GetCurrentTile()->GetImage())
                return panel;
        return nullptr;
    }

    CScriptedDialogs m_dialogs;
};

} // namespace

TEST_F(CMeasureOnScreenTest, ARulerOnTheSampleStudyMeasuresWithItsSpacing)
{
    CImagePanel* panel = ShownPanel();
    ASSERT_NE(panel, nullptr);
    CImageTile* tile = panel->GetCurrentTile();
    CDcvImage* image = tile->GetImage();
    // 100 pixels of the spacing the file gives (0.8 mm).
    const double spacing = image->GetPixelSpacingX();
    ASSERT_GT(spacing, 0);
    int index = -1;
    for (int i = 0; i < int(panel->GetTiles().size()); ++i)
        if (panel->GetTiles()[i] == tile)
            index = i;
    auto* ruler = static_cast<CRulerAnnotation*>(
        panel->CreateAnnotation(index, kRulerAnnotation, 10, 20, FALSE, FALSE, FALSE));
    ASSERT_NE(ruler, nullptr);
    ruler->m_endPoint = POINT { 110, 20 };
    ruler->UpdateMeasurement();
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.1f mm", 100 * spacing);
    EXPECT_EQ(ruler->m_text, expected);
    EXPECT_EQ(ruler->m_text, "80.0 mm");

    // The tile's state text carries the record; a state applied to the tile reads it back.
    CImageViewState state(image);
    ASSERT_TRUE(state.CaptureFrom(tile));
    const std::string text = state.Format();
    EXPECT_NE(text.find("ruler_x 1 "), std::string::npos) << text;
    tile->GetAnnotationList().RemoveAll(FALSE);
    CImageViewState again(image);
    ASSERT_TRUE(again.Parse(text.c_str()));
    ASSERT_TRUE(tile->TakeViewState(&again));
    ASSERT_EQ(tile->GetAnnotationList().GetCount(), 1);
    EXPECT_EQ(tile->GetAnnotationList().GetAt(0)->m_text, "80.0 mm");
    EXPECT_EQ(tile->GetAnnotationList().FormatAll(FALSE), state.FormatAnnotations());
}

namespace
{

// The stored samples of the sample study's file with this SOP Instance UID, as the toolkit
// reads them; empty when there is none.
std::vector<Uint16> StoredSamples(const std::string& uid, long& columns)
{
    for (const auto& entry : std::filesystem::directory_iterator(BuiltStudyFolder("sample_study"))) {
        DcmFileFormat file;
        if (entry.path().extension() != ".dcm" || !file.loadFile(entry.path().c_str()).good())
            continue;
        OFString instance;
        DcmDataset* ds = file.getDataset();
        if (!ds->findAndGetOFString(DCM_SOPInstanceUID, instance).good() || instance != uid.c_str())
            continue;
        const Uint16* pixels = nullptr;
        unsigned long count = 0;
        Uint16 width = 0;
        ds->findAndGetUint16(DCM_Columns, width);
        if (!ds->findAndGetUint16Array(DCM_PixelData, pixels, &count).good())
            return {};
        columns = width;
        return std::vector<Uint16>(pixels, pixels + count);
    }
    return {};
}

} // namespace

// A mean-value region on the served CT reads the mean of the file's samples over the ellipse's
// rows, worked out here: inside the 700 insert (its grain aside) and across its edge.
TEST_F(CMeasureOnScreenTest, AMeanValueRegionReadsTheModalityValues)
{
    CImagePanel* panel = ShownPanel();
    ASSERT_NE(panel, nullptr);
    CImageTile* tile = panel->GetCurrentTile();
    CDcvImage* image = tile->GetImage();
    ASSERT_TRUE(PumpUntil([&] { return image->HasFullImage() != FALSE; }, 60));
    long columns = 0;
    const std::vector<Uint16> samples = StoredSamples(image->GetSopInstanceUid(), columns);
    ASSERT_FALSE(samples.empty());
    const int index = TileIndex(panel, tile);
    // Rows from cy - b to cy + b, each +-a sqrt(1 - ((row - cy) / b)^2) rounded; the mean
    // truncated, then the file's rescale intercept.
    auto expectedMean = [&](int cx, int cy, int a, int b) {
        double sum = 0;
        long count = 0;
        for (int row = cy - b; row <= cy + b; ++row) {
            const double h = double(row - cy) / b;
            const int half = int(a * std::sqrt(1 - h * h) + 0.5);
            for (int x = cx - half; x <= cx + half; ++x) {
                sum += samples[std::size_t(row) * columns + x];
                ++count;
            }
        }
        return std::trunc(sum / count) - 1024;
    };
    auto shown = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", value);
        return std::string(text);
    };

    auto* inside = static_cast<CEllipseAnnotation*>(
        panel->CreateAnnotation(index, kHounsfieldAnnotation, 80, 128, FALSE, FALSE, FALSE));
    ASSERT_NE(inside, nullptr);
    inside->m_halfAxes = SIZE { 5, 5 };
    inside->UpdateMeasurement();
    const double insideMean = expectedMean(80, 128, 5, 5);
    EXPECT_NEAR(insideMean, 700, 5);
    EXPECT_EQ(inside->m_text, shown(insideMean));

    // Centre (95, 128), half-axes 12 and 6: bone on the left, water on the right.
    const double acrossMean = expectedMean(95, 128, 12, 6);
    ASSERT_GT(acrossMean, 50);
    ASSERT_LT(acrossMean, 650);
    auto* across = static_cast<CEllipseAnnotation*>(
        panel->CreateAnnotation(index, kHounsfieldAnnotation, 95, 128, FALSE, FALSE, FALSE));
    across->m_halfAxes = SIZE { 12, 6 };
    across->BeginDrag(kGrabWhole);
    EXPECT_EQ(across->EndDrag(tile), kKeepAnnotation);
    EXPECT_EQ(across->m_text, shown(acrossMean));

    // An oval measures with the file's spacing: pi x 10 x 5 x 0.8 x 0.8.
    auto* oval = static_cast<CEllipseAnnotation*>(
        panel->CreateAnnotation(index, kOvalAnnotation, 128, 128, FALSE, FALSE, FALSE));
    oval->m_halfAxes = SIZE { 10, 5 };
    oval->UpdateMeasurement();
    EXPECT_EQ(oval->m_text, "100.5 mm2");
}

// Numbered labels take the study report's next figure number; every kind travels in the
// tile's state text and comes back as it went.
TEST_F(CMeasureOnScreenTest, EveryKindTravelsInTheTilesStateText)
{
    CImagePanel* panel = ShownPanel();
    ASSERT_NE(panel, nullptr);
    CImageTile* tile = panel->GetCurrentTile();
    CDcvImage* image = tile->GetImage();
    const int index = TileIndex(panel, tile);
    CReport* report = image->GetStudy()->GetReport();
    ASSERT_NE(report, nullptr);
    const int before = report->GetHighestFigureNumber();
    auto* first = static_cast<CTextAnnotation*>(
        panel->CreateAnnotation(index, kNumberAnnotation, 20, 20, FALSE, FALSE, FALSE));
    auto* second = static_cast<CTextAnnotation*>(
        panel->CreateAnnotation(index, kNumberAnnotation, 40, 20, FALSE, FALSE, FALSE));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->m_caption, std::to_string(before + 1));
    EXPECT_EQ(second->m_caption, std::to_string(before + 2));
    EXPECT_EQ(report->GetHighestFigureNumber(), before + 2);
    EXPECT_EQ(tile->m_figureNumber, before + 2);

    for (int type : { kAngleAnnotation, kCobbAngleAnnotation, kHounsfieldAnnotation,
             kOvalAnnotation, kFreehandAnnotation, kPointerAnnotation, kTextAnnotation })
        ASSERT_NE(panel->CreateAnnotation(index, type, 60, 60, FALSE, FALSE, FALSE), nullptr)
            << type;
    CAnnotationList& list = tile->GetAnnotationList();
    ASSERT_EQ(list.GetCount(), 9);
    // Records carry a value text: the new shapes measure, the text gets one.
    list.UpdateMeasurements();
    for (int i = 0; i < list.GetCount(); ++i)
        if (auto* text = dynamic_cast<CTextAnnotation*>(list.GetAt(i));
            text && text->m_caption.empty())
            text->m_caption = "Note";
    const std::string records = list.FormatAll(FALSE);

    CImageViewState state(image);
    ASSERT_TRUE(state.CaptureFrom(tile));
    const std::string text = state.Format();
    list.RemoveAll(FALSE);
    CImageViewState again(image);
    ASSERT_TRUE(again.Parse(text.c_str()));
    ASSERT_TRUE(tile->TakeViewState(&again));
    ASSERT_EQ(list.GetCount(), 9);
    EXPECT_EQ(list.FormatAll(FALSE), records);
    // Read back, the numbered labels are plain texts.
    EXPECT_EQ(dynamic_cast<CNumberAnnotation*>(list.GetAt(0)), nullptr);
}

TEST_F(CMeasureOnScreenTest, AnnotationStepsOnOneCellReachTheOtherCellOfTheSeries)
{
    CImagePanel* first = ShownPanel();
    ASSERT_NE(first, nullptr);
    CImagePanel* second = ShowAgainInAnotherCell(first);
    ASSERT_NE(second, nullptr);
    Settle();
    CImageTile* a = first->GetCurrentTile();
    CImageTile* b = a->GetImage()->FindTile(second);
    ASSERT_NE(b, nullptr);
    auto same = [&] {
        return a->GetAnnotationList().FormatAll(FALSE) == b->GetAnnotationList().FormatAll(FALSE);
    };

    CAnnotation* ruler = a->CreateAnnotation(kRulerAnnotation, 40, 50);
    ASSERT_NE(ruler, nullptr);
    EXPECT_EQ(b->GetAnnotationList().GetCount(), 1);
    EXPECT_TRUE(same());

    a->SelectAnnotation(ruler, kGrabWhole);
    m_dialogs.AnswerDialog([](QDialog& dialog) {
        static_cast<QColorDialog&>(dialog).setCurrentColor(QColor(0, 0, 255));
        return int(QDialog::Accepted);
    });
    a->ChangeSelectedAnnotationColor();
    EXPECT_EQ(b->GetAnnotationList().GetAt(0)->m_color, COLORREF(0xFF0000));
    EXPECT_TRUE(same());

    a->SelectAnnotation(a->GetAnnotationList().GetAt(0), kGrabWhole);
    const BOOL index = b->GetAnnotationList().GetAt(0)->m_showIndex;
    a->ToggleSelectedShowIndex();
    EXPECT_NE(b->GetAnnotationList().GetAt(0)->m_showIndex, index);
    EXPECT_TRUE(same());

    a->DeleteSelectedAnnotation();
    EXPECT_EQ(b->GetAnnotationList().GetCount(), 0);
    EXPECT_TRUE(same());

    // "Delete all" asks once; No leaves both alone.
    ASSERT_NE(a->CreateAnnotation(kRulerAnnotation, 40, 50), nullptr);
    ASSERT_NE(a->CreateAnnotation(kOvalAnnotation, 100, 100), nullptr);
    const std::string before = b->GetAnnotationList().FormatAll(FALSE);
    const std::size_t boxes = m_dialogs.Boxes().size();
    m_dialogs.AnswerBox(IDNO);
    EXPECT_EQ(a->DeleteAllAnnotations(0), IDNO);
    ASSERT_EQ(m_dialogs.Boxes().size(), boxes + 1);
    EXPECT_EQ(m_dialogs.Boxes().back().text, "Are you sure?");
    EXPECT_EQ(b->GetAnnotationList().FormatAll(FALSE), before);
    EXPECT_TRUE(same());
}

TEST_F(CMeasureOnScreenTest, CalibratingTheSeriesGivesEveryImageTheRulersScale)
{
    CImagePanel* panel = ShownPanel();
    ASSERT_NE(panel, nullptr);
    CImageTile* tile = panel->GetCurrentTile();
    CDcvGroup* series = tile->GetImage()->GetGroup();
    ASSERT_GE(series->GetImageCount(), 2);
    // A calibration ruler of 120 pixels said to be 60 mm: 0.5 mm per pixel.
    auto* calibration = static_cast<CCalibrationAnnotation*>(
        tile->GetAnnotationList().CreateAnnotation(kCalibrationAnnotation, 20, 30));
    ASSERT_NE(calibration, nullptr);
    calibration->m_endPoint = POINT { 140, 30 };
    calibration->m_value = 60;
    calibration->m_valueSet = TRUE;
    m_dialogs.AnswerDialog([](QDialog& dialog) {
        auto& wizard = static_cast<CCalibrationWizard&>(dialog);
        wizard.m_scope = 1;
        return int(CCalibrationWizard::kFinish);
    });
    ASSERT_EQ(tile->EditCalibration(), CCalibrationWizard::kFinish);
    // 100 pixels at 0.5 mm, worked out by hand: 50 mm, on every image of the series.
    for (CDcvImage* image : series->GetImages()) {
        EXPECT_DOUBLE_EQ(image->GetPixelSpacingX(), 0.5) << image->GetImageID();
        CImageTile* shown = image->FindTile(panel);
        ASSERT_NE(shown, nullptr);
        auto* ruler = static_cast<CRulerAnnotation*>(
            shown->GetAnnotationList().CreateAnnotation(kRulerAnnotation, 10, 10));
        ruler->m_endPoint = POINT { 110, 10 };
        ruler->UpdateMeasurement();
        EXPECT_EQ(ruler->m_text, "50.0 mm") << image->GetImageID();
    }
}

TEST_F(CMeasureOnScreenTest, ATileRendersTwelveBitSamplesAndCopiesItsVisiblePart)
{
    CImagePanel* panel = ShownPanel();
    ASSERT_NE(panel, nullptr);
    CImageTile* tile = panel->GetCurrentTile();
    const SIZE size = tile->GetImageSize();
    std::vector<WORD> samples(std::size_t(size.cx) * size.cy);
    CPrintRaster raster;
    raster.width = size.cx;
    raster.height = size.cy;
    raster.samples = samples.data();
    // The image's own pixels: the orientation letters, drawn once the pixels are complete, stay
    // out of the picture.
    ++AppViewer().m_overlaySuppress;
    struct Cases {
        int level;
        WORD grey;
    } cases[] = {
        { -5000, 4095 }, // a window below every value: white
        { 10000, 0 }, // above every value: black
    };
    int changed = 0;
    for (const Cases& c : cases) {
        tile->SetLight(1, c.level, 0, 0, &changed, TRUE);
        ASSERT_EQ(tile->RenderToRaster(raster), 1);
        EXPECT_EQ(*std::min_element(samples.begin(), samples.end()), c.grey) << c.level;
        EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), c.grey) << c.level;
    }
    --AppViewer().m_overlaySuppress;
    // Over an image the window shows black, what the tile draws over it keeps its own grey.
    tile->SetLight(1, 10000, 0, 0, &changed, TRUE);
    ASSERT_EQ(tile->RenderToRaster(raster), 1);
    const WORD brightest = *std::max_element(samples.begin(), samples.end());
    EXPECT_GT(brightest, 0);
    EXPECT_EQ(brightest % 16, 0);
    raster.format = 1;
    EXPECT_EQ(tile->RenderToRaster(raster), 0);

    // Panned so that part of the image leaves the view: the clipboard takes what is visible.
    tile->SetLight(400, 40, 0, 0, &changed, TRUE);
    tile->PanBy(-tile->m_offsetX - 30, 0, &changed, FALSE);
    tile->SaveZoomState();
    const int visibleWidth
        = std::min(tile->m_offsetX + tile->m_displayWidth, tile->m_sharedViewWidth)
        - std::max(tile->m_offsetX, 0);
    const int visibleHeight
        = std::min(tile->m_offsetY + tile->m_displayHeight, tile->m_sharedViewHeight)
        - std::max(tile->m_offsetY, 0);
    ASSERT_EQ(tile->CopyToClipboard(), 1);
    const QImage copied = QGuiApplication::clipboard()->image();
    EXPECT_EQ(copied.width(), visibleWidth);
    EXPECT_EQ(copied.height(), visibleHeight);
    for (const CMessageBoxRequest& box : m_dialogs.Boxes())
        ADD_FAILURE() << "message: " << box.text;
}

TEST_F(CMeasureOnScreenTest, ACropBandCropsEveryTileOfThePanel)
{
    CImagePanel* panel = ShownPanel();
    ASSERT_NE(panel, nullptr);
    const int mode = AppFrames().m_cursorMode;
    AppFrames().m_cursorMode = 5;
    CImageTile* tile = panel->GetCurrentTile();
    const POINT centre { tile->m_viewWidth / 2, tile->m_viewHeight / 2 };
    tile->BandStart(centre);
    tile->BandMove(POINT { centre.x + 6, centre.y + 4 });
    const RECT band = tile->BandEnd();
    AppFrames().m_cursorMode = mode;
    EXPECT_EQ(band.right - band.left, 20);
    EXPECT_EQ(band.bottom - band.top, 20);
    for (CImageTile* each : panel->GetTiles()) {
        EXPECT_TRUE(each->m_roiSet);
        EXPECT_TRUE(each->m_clipActive);
        EXPECT_GE(each->m_roi.right - each->m_roi.left, 1);
    }
}
