// The corner texts of the sample study as the stand-in server serves it: the tiles take the
// overlay layouts the program loads at start-up, show the values the files hold, and rebuild a
// corner only when a value it shows changes.
#include "support/ServedStudyScreen.h"

#include "app/AppViewer.h"
#include "app/AppViews.h"
#include "data/CodecRegistration.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "data/DicomValueText.h"
#include "frames/QBMasterFrm.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "server/JobScheduler.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/OverlayText.h"
#include "viewer/TagLayout.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace
{

// A value of the file as DCMTK reads it.
std::string FileValue(const std::string& path, const DcmTagKey& key)
{
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad())
        return "<unreadable>";
    OFString value;
    if (file.getDataset()->findAndGetOFStringArray(key, value).bad())
        return "<missing>";
    return value.c_str();
}

// A person name as the program shows it: "Family, Given".
std::string DisplayName(const std::string& raw)
{
    char* text = FormatPersonNameText(raw.c_str());
    std::string shown = text ? text : "";
    std::free(text);
    return shown;
}

class COverlayTextScreenTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        // As start-up does once the settings are loaded.
        LoadApplicationTagLayouts();
        ASSERT_NO_FATAL_FAILURE(OpenServedStudy("sample_study", kSampleStudyUid));
    }

    void TearDown() override
    {
        CServedStudyScreenTest::TearDown();
        CTagLayoutTable::InstallApplication(nullptr);
    }

    static CImageTile* ShownTile()
    {
        for (CImagePanel* panel : AppViews().GetGridImagePanels())
            if (panel->GetCurrentTile() && panel->GetCurrentTile()->GetImage())
                return panel->GetCurrentTile();
        return nullptr;
    }

    CScriptedDialogs m_dialogs;
};

} // namespace

TEST_F(COverlayTextScreenTest, TheSampleStudyShowsTheDefaultCorners)
{
    CImageTile* tile = ShownTile();
    ASSERT_NE(tile, nullptr);
    COverlayText* overlay = tile->GetOverlayText();
    ASSERT_NE(overlay, nullptr);
    CDcvImage* image = tile->GetImage();
    ASSERT_TRUE(PumpUntil([&] { return image->GetLoadPercent() >= 100; }, 60));
    overlay->ClearCache();
    // A file of the shown image's series: every value these corners show is the series'.
    std::string path;
    for (const auto& entry : std::filesystem::directory_iterator(BuiltStudyFolder("sample_study")))
        if (FileValue(entry.path().string(), DCM_SeriesNumber)
            == std::to_string(image->GetSeriesNumber()))
            path = entry.path().string();
    ASSERT_FALSE(path.empty());
    auto value = [&](const DcmTagKey& key) { return FileValue(path, key); };

    EXPECT_EQ(overlay->GetCorner(0).GetText(TRUE),
        DisplayName(value(DCM_PatientName)) + "\n" + value(DCM_PatientID));
    EXPECT_EQ(overlay->GetCorner(1).GetText(TRUE),
        value(DCM_StudyDescription) + "\n" + value(DCM_Columns) + "*" + value(DCM_Rows) + "\n"
            + value(DCM_Modality));
    const std::string bottomLeft = overlay->GetCorner(2).GetText(TRUE);
    EXPECT_EQ(bottomLeft.substr(0, bottomLeft.find('\n')),
        FormatOverlayZoom(tile->m_storedZoomX, tile->m_storedZoomY));
    EXPECT_EQ(bottomLeft.substr(bottomLeft.rfind('\n') + 1), "100%");
    CDcvGroup* group = image->GetGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(overlay->GetCorner(3).GetText(TRUE),
        std::to_string(group->IndexOfImage(image) + 1) + "/"
            + std::to_string(group->GetImageCount()) + "\n" + value(DCM_SeriesDescription));
    // Texts that leave the workstation hide the patient.
    EXPECT_EQ(overlay->GetCorner(0).GetText(FALSE), "\n");
    EXPECT_EQ(overlay->GetCorner(4).GetFontSize(), 120u);

    // A new window rebuilds no corner; a new zoom only the one that shows it.
    int changed = 0;
    tile->SetWindow(tile->m_windowWidth + 100, &changed, TRUE);
    ASSERT_EQ(changed, 1);
    for (int place = 0; place < 4; ++place)
        EXPECT_TRUE(overlay->GetCorner(place).IsCacheValid()) << place;
    changed = 0;
    tile->SetZoom(1, tile->m_storedZoomX * 2, tile->m_storedZoomY * 2, &changed, TRUE, TRUE);
    EXPECT_TRUE(overlay->GetCorner(0).IsCacheValid());
    EXPECT_FALSE(overlay->GetCorner(2).IsCacheValid());
    const std::string zoomed = overlay->GetCorner(2).GetText(TRUE);
    EXPECT_EQ(zoomed.substr(0, zoomed.find('\n')),
        FormatOverlayZoom(tile->m_storedZoomX, tile->m_storedZoomY));
    EXPECT_NE(zoomed, bottomLeft);
}

TEST_F(COverlayTextScreenTest, TheTilesOverlayPassDrawsTheCornersWithAShadow)
{
    CImageTile* tile = ShownTile();
    ASSERT_NE(tile, nullptr);
    COverlayText* overlay = tile->GetOverlayText();
    ASSERT_NE(overlay, nullptr);
    AppViewer().m_showImageInfo = TRUE;
    QImage canvas(tile->m_viewWidth, tile->m_viewHeight, QImage::Format_RGB32);
    const RECT all { 0, 0, tile->m_viewWidth, tile->m_viewHeight };
    ASSERT_TRUE(PumpUntil(
        [&] {
            canvas.fill(Qt::black);
            QPainter painter(&canvas);
            tile->Paint(&painter, all);
            const RECT& r = overlay->GetDrawnRect(0);
            return r.right > r.left;
        },
        60));
    for (int place = 0; place < 4; ++place) {
        SCOPED_TRACE(place);
        const RECT& r = overlay->GetDrawnRect(place);
        ASSERT_GT(r.right, r.left);
        ASSERT_GT(r.bottom, r.top);
        EXPECT_GE(r.left, 0);
        EXPECT_LE(r.right, tile->m_viewWidth);
        EXPECT_LE(r.bottom, tile->m_viewHeight);
    }
    // The top-left text sits below the room for the icons, the right ones end at the margin.
    EXPECT_GT(overlay->GetDrawnRect(0).top, overlay->GetDrawnRect(1).top);
    EXPECT_EQ(overlay->GetDrawnRect(1).right, overlay->GetDrawnRect(3).right);

    // Drawn alone on a grey canvas: the text colour and its shadow both appear in the corner.
    QImage grey(tile->m_viewWidth, tile->m_viewHeight, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    {
        QPainter painter(&grey);
        overlay->Draw(&painter, grey.width(), grey.height(), 1.0, TRUE, TRUE);
    }
    const RECT& r = overlay->GetDrawnRect(0);
    int lit = 0;
    int changedPixels = 0;
    for (int y = r.top; y < std::min<int>(r.bottom + 1, grey.height()); ++y)
        for (int x = r.left; x < std::min<int>(r.right + 1, grey.width()); ++x) {
            const QColor c = grey.pixelColor(x, y);
            if (c != QColor(128, 128, 128))
                ++changedPixels;
            if (c.red() > 200 || c.red() < 50)
                ++lit;
        }
    EXPECT_GT(changedPixels, 20);
    EXPECT_GT(lit, 0);
}

// With image info shown, the copied picture carries the corner texts; they lie near the
// picture's corners and leave its middle as it was.
TEST_F(COverlayTextScreenTest, TheCopiedPictureCarriesTheCornerTexts)
{
    CImageTile* tile = ShownTile();
    ASSERT_NE(tile, nullptr);
    ASSERT_NE(tile->GetOverlayText(), nullptr);
    ASSERT_TRUE(tile->GetPanel()->IsOverlayShown());
    ASSERT_TRUE(PumpUntil([&] { return tile->GetImage()->GetLoadPercent() >= 100; }, 60));
    const BOOL shown = AppViewer().m_showImageInfo;
    auto copy = [&](BOOL info) {
        AppViewer().m_showImageInfo = info;
        EXPECT_EQ(tile->CopyToClipboard(), 1);
        return QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    };
    const QImage with = copy(TRUE);
    const QImage without = copy(FALSE);
    AppViewer().m_showImageInfo = shown;
    ASSERT_EQ(with.size(), without.size());
    ASSERT_GT(with.width(), 100);
    const int w = with.width(), h = with.height();
    auto differing = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += with.pixel(x, y) != without.pixel(x, y) ? 1 : 0;
        return n;
    };
    EXPECT_GT(differing(0, 0, w / 3, h / 4) + differing(2 * w / 3, 0, w, h / 4), 0);
    EXPECT_EQ(differing(w / 3, 3 * h / 8, 2 * w / 3, 5 * h / 8), 0);
}
