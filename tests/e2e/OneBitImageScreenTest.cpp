// A served 1-bit image opens black where its bits are clear and white where they are set
// (the reverse for MONOCHROME1), at its own default window.
#include "support/ServedStudyScreen.h"

#include "app/AppViews.h"
#include "data/DcvImage.h"
#include "platform/Folders.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/TileView.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// Each test writes one small DICOM file into a temporary folder, serves it through the shared
// fixture and opens it as a study. Serve() leaves the view of the opened image in m_view, and
// ShownGrey() then reads pixels back from what that view paints. Serve() has to succeed before
// anything touches m_view. The tests differ in the photometric interpretation they write, so the
// same bits are expected with opposite greys.
constexpr const char* kStudy = "1.2.826.0.1.3680043.2.93.907.1";
constexpr int kSide = 64;

// A 64x64 1-bit image, bits packed from the lowest: the left half clear, the right half set.
bool WriteOneBitImage(const std::string& path, const char* photometric)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    const std::string series = std::string(kStudy) + ".1";
    ds->putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.7");
    ds->putAndInsertString(DCM_SOPInstanceUID, (series + ".1").c_str());
    ds->putAndInsertString(DCM_StudyInstanceUID, kStudy);
    ds->putAndInsertString(DCM_SeriesInstanceUID, series.c_str());
    ds->putAndInsertString(DCM_SeriesNumber, "1");
    ds->putAndInsertString(DCM_InstanceNumber, "1");
    ds->putAndInsertString(DCM_Modality, "OT");
    ds->putAndInsertString(DCM_PatientName, "Phantom^Bits");
    ds->putAndInsertString(DCM_PatientID, "QB-BITS");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, photometric);
    ds->putAndInsertUint16(DCM_Rows, kSide);
    ds->putAndInsertUint16(DCM_Columns, kSide);
    ds->putAndInsertUint16(DCM_BitsAllocated, 1);
    ds->putAndInsertUint16(DCM_BitsStored, 1);
    ds->putAndInsertUint16(DCM_HighBit, 0);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    std::vector<Uint8> bytes;
    // A row is 64 / 8 = 8 bytes: bytes 0 to 3 are 0x00 (columns 0 to 31) and bytes 4 to 7 are 0xFF
    // (columns 32 to 63). The edge falls between two bytes, so the picture is the same whichever
    // end of a byte is unpacked first.
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide / 8; ++x)
            bytes.push_back(x < kSide / 16 ? 0x00 : 0xFF);
    ds->putAndInsertUint8Array(DCM_PixelData, bytes.data(), bytes.size());
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

class COneBitImageScreenTest : public CServedStudyScreenTest
{
protected:
    // Fatal assertions in here return from this helper alone, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void Serve(const char* photometric)
    {
        // The process id keeps test processes running side by side out of each other's folder.
        m_folder = Folders::JoinPath(Folders::TempFolder(), "onebit-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder);
        ASSERT_TRUE(WriteOneBitImage(m_folder + "/1.dcm", photometric));
        ASSERT_NO_FATAL_FAILURE(OpenServedFolder("onebit_study", m_folder, kStudy));
        WaitForStudyLoads(std::chrono::seconds(60));
        Settle();
        // Takes the first image-view panel that already has a tile; if there is none, m_view stays
        // null and the assertion below ends the set-up.
        for (CImagePanel* panel : AppViews().GetGridImagePanels())
            if (panel->GetKind() == kPanelImageView && panel->GetCurrentTileView()
                && panel->GetCurrentTileView()->GetTile()) {
                m_view = panel->GetCurrentTileView();
                break;
            }
        ASSERT_NE(m_view, nullptr);
        ASSERT_GT(m_view->width(), 0);
        m_view->repaint();
        Settle();
    }

    // The grey the view shows at an image pixel (the grab's red, which equals green and blue
    // for a grey image), or -1 when the colour is not grey.
    int ShownGrey(int x, int y) const
    {
        const QImage shown = m_view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Image pixels and view pixels differ by zoom and position, so the point goes through the
        // tile's own mapping before the grab is read.
        const POINT at = m_view->GetTile()->ImageToView(POINT { x, y });
        const QColor c = shown.pixelColor(int(at.x), int(at.y));
        return c.red() == c.green() && c.green() == c.blue() ? c.red() : -1;
    }

    void TearDown() override
    {
        // The base class tears down first, while the folder it served still exists.
        CServedStudyScreenTest::TearDown();
        std::error_code ignored;
        // With the error code passed in, a failed removal does not throw and cannot fail the test.
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::string m_folder;
    CTileView* m_view = nullptr;
};

} // namespace

TEST_F(COneBitImageScreenTest, SetBitsAreWhiteAndClearBitsBlack)
{
    ASSERT_NO_FATAL_FAILURE(Serve("MONOCHROME2"));
    CDcvImage* image = m_view->GetImage();
    ASSERT_NE(image, nullptr);
    // The stored values of a 1-bit image span exactly 0 to 1.
    EXPECT_EQ(image->GetValueMin(), 0);
    EXPECT_EQ(image->GetValueMax(), 1);
    // Column 16 lies in the clear half and column 48 in the set half, both on row 32 and 16
    // columns away from the edge at column 32.
    EXPECT_EQ(ShownGrey(kSide / 4, kSide / 2), 0);
    EXPECT_EQ(ShownGrey(kSide * 3 / 4, kSide / 2), 255);
}

TEST_F(COneBitImageScreenTest, MonochromeOneShowsSetBitsBlackAndClearBitsWhite)
{
    ASSERT_NO_FATAL_FAILURE(Serve("MONOCHROME1"));
    EXPECT_EQ(ShownGrey(kSide / 4, kSide / 2), 255);
    EXPECT_EQ(ShownGrey(kSide * 3 / 4, kSide / 2), 0);
}
