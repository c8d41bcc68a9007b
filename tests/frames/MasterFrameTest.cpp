// The master frame around the open of a study file and its loading notices: when the
// study-loaded step runs, and which notices change the open study.
#include "app/AppDocument.h"
#include "app/AppMainFrames.h"
#include "app/AppStudyDoc.h"
#include "app/AppTransfers.h"
#include "app/AppViews.h"
#include "base/CompressionInfo.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DcvTestRecords.h"
#include "data/DicomDoc.h"
#include "frames/QBMasterFrm.h"
#include "platform/PrivateMessages.h"
#include "server/ImageNotices.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>
#include <QProgressBar>

#include <memory>

namespace
{

using namespace dcvtest;

// One item finished, as a load task tells it.
void FinishItems(int count)
{
    for (int i = 0; i < count; ++i)
        SendImageNotice(kImageArrivedMessage, 0);
}

// The master frame made and taking the application's notices, and a study open over that
// announced its items; false when the frame could not be made.
bool OpenWithItems(CQBMasterFrm& master, int items)
{
    if (!master.Create(TRUE))
        return false;
    AppMainFrames().m_pMasterFrame = &master;
    CPrivateMessages::Pump();
    master.BeginStudyOpen();
    AppStudyDoc().StepLoadProgress(items);
    master.EndStudyOpen(TRUE);
    return true;
}

TEST(CQBMasterFrmStudyOpen, StudyLoadedStepRunsOnceWhenTheLastImageIsIn)
{
    struct Case {
        const char* name;
        int announced;
        int finishedWhileReading; // the document serves notices between studies
        int finishedAfter;
        BOOL opened;
        int loadedSteps;
    };
    const Case cases[] = {
        { "every image after the open", 3, 0, 3, TRUE, 1 },
        { "some while the document reads", 3, 2, 1, TRUE, 1 },
        { "all from the cache before the open returned", 2, 2, 0, TRUE, 1 },
        { "late notices after the last change nothing", 1, 0, 3, TRUE, 1 },
        { "a failed open cancels the progress", 2, 0, 0, FALSE, 0 },
    };
    CQBMasterFrm* saved = AppMainFrames().m_pMasterFrame;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQBMasterFrm master;
        ASSERT_TRUE(master.Create(TRUE));
        AppMainFrames().m_pMasterFrame = &master;
        master.BeginStudyOpen();
        EXPECT_TRUE(master.IsProgressShown());
        // The document's reader begins, steps and ends the progress through the application.
        AppStudyDoc().BeginLoadProgress();
        AppStudyDoc().StepLoadProgress(c.announced);
        FinishItems(c.finishedWhileReading);
        AppStudyDoc().EndLoadProgress();
        EXPECT_TRUE(master.IsProgressShown()); // the open is not over yet
        EXPECT_EQ(master.GetStudyLoadedCount(), 0);
        master.EndStudyOpen(c.opened);
        FinishItems(c.finishedAfter);
        CPrivateMessages::Pump(); // the layout follows in a turn of its own
        EXPECT_EQ(master.GetStudyLoadedCount(), c.loadedSteps);
        EXPECT_FALSE(master.IsProgressShown());
        EXPECT_EQ(AppStudyDoc().m_loadingCount, 0);
        AppMainFrames().m_pMasterFrame = saved;
    }
}

TEST(CQBMasterFrmStudyOpen, TheLayoutFollowsTheLoadedStepInATurnOfItsOwn)
{
    CQBMasterFrm* saved = AppMainFrames().m_pMasterFrame;
    CQBMasterFrm master;
    ASSERT_TRUE(OpenWithItems(master, 2));
    FinishItems(2);
    // The progress closed with the last item; the layout waits for the next turn.
    EXPECT_FALSE(master.IsProgressShown());
    EXPECT_EQ(master.GetStudyLoadedCount(), 0);
    EXPECT_GT(CPrivateMessages::Pending(), 0u);
    CPrivateMessages::Pump();
    EXPECT_EQ(master.GetStudyLoadedCount(), 1);
    AppMainFrames().m_pMasterFrame = saved;
}

// A load filed in its turn ends its item with a queued notice: handled later, when the study
// may have been closed and another opened, it ends an item only of the study it was loaded for.
TEST(CQBMasterFrmStudyOpen, AQueuedItemEndCountsOnlyForItsOwnStudy)
{
    struct Case {
        const char* name;
        int generationShift; // studies closed since the load began
        int pendingAfter;
        int loadedSteps;
    };
    const Case cases[] = {
        { "the open study", 0, 0, 1 },
        { "a study closed meanwhile", 1, 1, 0 },
    };
    CQBMasterFrm* saved = AppMainFrames().m_pMasterFrame;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQBMasterFrm master;
        ASSERT_TRUE(OpenWithItems(master, 1));
        auto bundle = std::make_unique<CNoticeBundle>();
        bundle->generation = WORD(AppTransfers().m_studyGeneration - c.generationShift);
        bundle->itemFinished = TRUE;
        ASSERT_TRUE(PostImageNotice(kNoticeBundleMessage, 0, std::move(bundle)));
        CPrivateMessages::Pump();
        CPrivateMessages::Pump(); // the layout follows in a turn of its own
        EXPECT_EQ(master.GetPendingCount(), c.pendingAfter);
        EXPECT_EQ(master.GetStudyLoadedCount(), c.loadedSteps);
        AppMainFrames().m_pMasterFrame = saved;
    }
}

TEST(CQBMasterFrmStudyOpen, ProgressCountsTheImagesAnnouncedDuringTheOpen)
{
    CQBMasterFrm* saved = AppMainFrames().m_pMasterFrame;
    CQBMasterFrm master;
    ASSERT_TRUE(master.Create(TRUE));
    AppMainFrames().m_pMasterFrame = &master;
    AppStudyDoc().StepLoadProgress(7); // with no progress shown nothing is counted
    master.BeginStudyOpen();
    AppStudyDoc().StepLoadProgress(4);
    master.EndStudyOpen(TRUE);
    EXPECT_EQ(master.GetPendingCount(), 4);
    EXPECT_EQ(master.GetProgressRange(), 400);
    FinishItems(4);
    CPrivateMessages::Pump();
    EXPECT_EQ(master.GetStudyLoadedCount(), 1);
    AppMainFrames().m_pMasterFrame = saved;
}

TEST(CQBMasterFrmStudyOpen, ReaderOutsideAnOpenShowsAndEndsTheProgress)
{
    // A descriptor read again from the server has no open around it.
    CQBMasterFrm* saved = AppMainFrames().m_pMasterFrame;
    CQBMasterFrm master;
    ASSERT_TRUE(master.Create(TRUE));
    AppMainFrames().m_pMasterFrame = &master;
    AppStudyDoc().BeginLoadProgress();
    EXPECT_TRUE(master.IsProgressShown());
    EXPECT_EQ(AppStudyDoc().m_loadingCount, 1);
    AppStudyDoc().StepLoadProgress(2);
    AppStudyDoc().EndLoadProgress();
    EXPECT_TRUE(master.IsProgressShown()); // two images still pending
    FinishItems(2);
    EXPECT_FALSE(master.IsProgressShown());
    CPrivateMessages::Pump();
    EXPECT_EQ(master.GetStudyLoadedCount(), 1);
    EXPECT_EQ(AppStudyDoc().m_loadingCount, 0);
    AppMainFrames().m_pMasterFrame = saved;
}

// The load bar is a smooth bar: the share of the images loaded fills that share of its inside
// in the highlight colour, the rest shows the base colour, and an empty range shows it empty.
TEST(CQBMasterFrmStudyOpen, TheBarFillsTheLoadedShareOfItsInside)
{
    CQBMasterFrm* saved = AppMainFrames().m_pMasterFrame;
    CQBMasterFrm master;
    ASSERT_TRUE(master.Create(TRUE));
    AppMainFrames().m_pMasterFrame = &master;
    AppStudyDoc().BeginLoadProgress();
    auto* bar = master.findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    bar->setFixedSize(203, 14); // 201 pixels inside its frame
    struct SStep {
        const char* name;
        int announced; // images announced before the step
        int progress; // load progress notice (each image counts 100)
        int filled; // highlighted pixels of the inside
    };
    const SStep steps[] = {
        { "empty range", 0, 0, 0 },
        { "four images announced, none loaded", 4, 0, 0 },
        { "a quarter", 0, 100, 50 },
        { "half", 0, 100, 100 },
        { "a step below a twentieth is not shown yet", 0, 10, 100 },
        { "one more image announced: the share shrinks", 1, 0, 84 },
        { "all", 0, 290, 201 },
    };
    for (const SStep& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.announced)
            AppStudyDoc().StepLoadProgress(step.announced);
        if (step.progress)
            SendImageNotice(kLoadProgressMessage, step.progress);
        const QImage shown = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.width(), 203);
        const QRgb highlight = bar->palette().color(QPalette::Highlight).rgb();
        const QRgb base = bar->palette().color(QPalette::Base).rgb();
        for (int y : { 1, 7, 12 }) {
            int filled = 0;
            for (int x = 1; x < 202; ++x) {
                const QRgb pixel = shown.pixel(x, y);
                ASSERT_TRUE(pixel == highlight || pixel == base) << x << "," << y;
                filled += pixel == highlight;
                // The highlight lies on the left, in one piece.
                if (pixel == highlight) {
                    ASSERT_EQ(filled, x) << x << "," << y;
                }
            }
            EXPECT_EQ(filled, step.filled) << "row " << y;
        }
    }
    master.CancelLoadProgress();
    AppMainFrames().m_pMasterFrame = saved;
}

class CQBMasterFrmNoticesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureLocks();
        ASSERT_TRUE(m_master.Create(TRUE));
        m_study.Attach(nullptr, "k");
        const CImageRecord record = Slice("1.2.840.99.1", "1", 1);
        m_image = File(m_study, record);
        ASSERT_NE(m_image, nullptr);
        m_savedDocument = AppDocument().m_pStudyDoc;
        AppDocument().m_pStudyDoc = &m_document;
    }

    void TearDown() override
    {
        m_document.RemoveStudy(&m_study);
        AppDocument().m_pStudyDoc = m_savedDocument;
    }

    CQBMasterFrm m_master;
    CDicomDoc m_document;
    CDicomDoc* m_savedDocument = nullptr;
    CDcvStudy m_study;
    CDcvImage* m_image = nullptr;
};

TEST_F(CQBMasterFrmNoticesTest, ArrivedRecordsChangeOnlyImagesOfTheOpenStudy)
{
    // The study is not (or no longer) open: the record is dropped without effect.
    SendImageNotice(
        kImageArrivedMessage, 0, std::make_unique<CCompressionInfo>(&m_study, m_image, FALSE));
    EXPECT_EQ(m_image->GetStoredLoadPercent(), 0);

    m_document.AddStudy(&m_study);
    SendImageNotice(
        kLoadProgressMessage, 30, std::make_unique<CCompressionInfo>(&m_study, m_image, FALSE));
    EXPECT_EQ(m_image->GetStoredLoadPercent(), 30);
    // A background load of the same image shows nothing.
    SendImageNotice(
        kLoadProgressMessage, 30, std::make_unique<CCompressionInfo>(&m_study, m_image, TRUE));
    EXPECT_EQ(m_image->GetStoredLoadPercent(), 30);
    SendImageNotice(
        kImageArrivedMessage, 0, std::make_unique<CCompressionInfo>(&m_study, m_image, FALSE));
    EXPECT_EQ(m_image->GetStoredLoadPercent(), 100);
}

TEST_F(CQBMasterFrmNoticesTest, StreamProgressCountsOnlyForTheCurrentStudyGeneration)
{
    struct Case {
        const char* name;
        int generationOffset;
        WPARAM bytes;
        unsigned long long added;
    };
    const Case cases[] = {
        { "current study", 0, 4096, 4096 },
        { "a study closed since", -1, 4096, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned long long before = AppViews().m_loadedBytes;
        auto record = std::make_unique<CStreamProgress>();
        record->generation
            = static_cast<WORD>(AppTransfers().m_studyGeneration + c.generationOffset);
        ASSERT_TRUE(PostImageNotice(kStreamProgressMessage, c.bytes, std::move(record)));
        CPrivateMessages::Pump();
        EXPECT_EQ(AppViews().m_loadedBytes - before, c.added);
    }
}

TEST_F(CQBMasterFrmNoticesTest, ImageLoadedNoticeReachesOnlyImagesOfTheOpenStudy)
{
    auto loaded = [&] {
        auto record = std::make_unique<CCompressionInfo>(&m_study, m_image, FALSE);
        record->SetSizes(CCompressionInfo::kJpeg, 500, 0, TRUE);
        record->SetFullSize(1000);
        SendImageNotice(kImageLoadedMessage, kImageLoadedWord, std::move(record));
    };
    loaded();
    EXPECT_DOUBLE_EQ(m_image->GetLoadPercent(), 0);
    m_document.AddStudy(&m_study);
    loaded();
    EXPECT_DOUBLE_EQ(m_image->GetLoadPercent(), 50);
}

} // namespace
