// Objects of a served study that the loader refuses are shown as failed images in their series,
// never left out: a refused object whose data set names its series fails inside that series, a
// deflated one (refused before anything is read) in the study's series of unreadable objects.
#include "support/ServedStudyScreen.h"
#include "support/TestSlice.h"

#include "app/AppDocument.h"
#include "app/AppViews.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "platform/Folders.h"
#include "viewer/ImagePanel.h"
#include "viewer/TileView.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr const char* kStudy = "1.2.826.0.1.3680043.2.93.903.1";

enum class Kind { Good, ShortPixels, Deflated };

// A 64x64 CT slice of series `series`; ShortPixels claims 64x64 but carries a quarter of the
// samples, Deflated is written in the deflated transfer syntax.
bool WriteSlice(const std::string& folder, int series, int instance, Kind kind)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    FillTestSlice(ds, { kStudy, series, instance, "CT", "Phantom^Failed" });
    ds->putAndInsertString(DCM_StudyDate, "20260104");
    ds->putAndInsertString(DCM_StudyTime, "100000");
    ds->putAndInsertString(DCM_SeriesDescription, ("Series " + std::to_string(series)).c_str());
    ds->putAndInsertString(DCM_PatientID, "QB-FAILED");
    std::vector<Uint16> samples(kind == Kind::ShortPixels ? 64 * 16 : 64 * 64, 1000);
    ds->putAndInsertUint16Array(DCM_PixelData, samples.data(), (unsigned long)samples.size());
    const std::string path
        = folder + "/s" + std::to_string(series) + "_" + std::to_string(instance) + ".dcm";
    const E_TransferSyntax syntax
        = kind == Kind::Deflated ? EXS_DeflatedLittleEndianExplicit : EXS_LittleEndianExplicit;
    return file.saveFile(path.c_str(), syntax).good();
}

struct CSlice {
    int series;
    int instance;
    Kind kind;
};

struct CServedGroup {
    std::string description;
    int images = 0;
    int failed = 0;
    std::string failure; // of the first failed image
};

class CFailedObjectScreenTest : public CServedStudyScreenTest
{
protected:
    void Serve(const std::vector<CSlice>& slices)
    {
        m_folder
            = Folders::JoinPath(Folders::TempFolder(), "failed-files-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder);
        for (const CSlice& slice : slices)
            ASSERT_TRUE(WriteSlice(m_folder, slice.series, slice.instance, slice.kind));
        ASSERT_NO_FATAL_FAILURE(OpenServedFolder("failed_study", m_folder, kStudy));
        WaitForStudyLoads(std::chrono::seconds(60));
        Settle();
    }

    void TearDown() override
    {
        CServedStudyScreenTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    static CDicomDoc* Document() { return AppDocument().m_pDocTemplate->GetDocument(); }

    static std::vector<CServedGroup> Groups()
    {
        std::vector<CServedGroup> groups;
        for (CDcvStudy* study : Document()->GetStudies())
            for (CDcvGroup* group : study->GetGroups()) {
                CServedGroup entry;
                entry.description = group->GetSeriesDescription();
                for (CDcvImage* image : group->GetImages()) {
                    ++entry.images;
                    if (image->IsLoadFailed()) {
                        if (!entry.failed)
                            entry.failure = image->GetLoadFailure();
                        ++entry.failed;
                    }
                }
                groups.push_back(entry);
            }
        return groups;
    }

    // A grid tile view showing a failed image, or null.
    static CTileView* FailedTileView()
    {
        for (CImagePanel* panel : AppViews().GetGridImagePanels())
            for (CTileView* view : panel->GetTileViews())
                if (view->GetImage() && view->GetImage()->IsLoadFailed() && view->isVisible())
                    return view;
        return nullptr;
    }

    std::string m_folder;
};

TEST_F(CFailedObjectScreenTest, RefusedObjectsAreShownAsFailedInTheirSeries)
{
    ASSERT_NO_FATAL_FAILURE(Serve({ { 1, 1, Kind::Good }, { 1, 2, Kind::Good },
        { 1, 3, Kind::ShortPixels }, { 2, 1, Kind::ShortPixels }, { 1, 4, Kind::Deflated } }));

    const std::vector<CServedGroup> groups = Groups();
    ASSERT_EQ(groups.size(), 3u);
    // Series 1 keeps its refused third slice (3 of 3 counted); series 2 has nothing but its
    // refused slice; the deflated object names no series and goes last.
    EXPECT_EQ(groups[0].description, "Series 1");
    EXPECT_EQ(groups[0].images, 3);
    EXPECT_EQ(groups[0].failed, 1);
    EXPECT_EQ(groups[1].description, "Series 2");
    EXPECT_EQ(groups[1].images, 1);
    EXPECT_EQ(groups[1].failed, 1);
    EXPECT_FALSE(groups[1].failure.empty());
    EXPECT_EQ(groups[2].description, kUnreadableSeriesDescription);
    EXPECT_EQ(groups[2].images, 1);
    EXPECT_EQ(groups[2].failed, 1);
    EXPECT_NE(groups[2].failure.find("Deflated"), std::string::npos) << groups[2].failure;
    EXPECT_EQ(Document()->GetStudies().size(), 1u);

    // A failed image on screen shows the red cross instead of an empty tile.
    CTileView* view = FailedTileView();
    ASSERT_NE(view, nullptr);
    const QImage shot = view->grab().toImage();
    const QPoint centre = shot.rect().center();
    int red = 0;
    for (int d = -4; d <= 4; ++d) {
        const QColor c = shot.pixelColor(centre + QPoint(d, d));
        if (c.red() > 150 && c.green() < 100 && c.blue() < 100)
            ++red;
    }
    EXPECT_GT(red, 0);
}

TEST_F(CFailedObjectScreenTest, AStudyOfOnlyUnreadableObjectsStillShowsThem)
{
    ASSERT_NO_FATAL_FAILURE(Serve({ { 1, 1, Kind::Deflated }, { 1, 2, Kind::Deflated } }));

    const std::vector<CServedGroup> groups = Groups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].description, kUnreadableSeriesDescription);
    EXPECT_EQ(groups[0].images, 2);
    EXPECT_EQ(groups[0].failed, 2);
}

} // namespace
