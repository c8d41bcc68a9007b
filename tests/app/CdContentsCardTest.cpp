// The program started from a medium: a DICOMDIR made by dcmmkdir beside a link to the program.
#include "app/AppCards.h"
#include "app/AppDocument.h"
#include "app/AppLife.h"
#include "app/AppLocks.h"
#include "app/AppMainFrames.h"
#include "data/DcvStudy.h"
#include "data/DicomDirStudies.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "frames/CachePanel.h"
#include "frames/CardFrame.h"
#include "frames/GridListCtrl.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"

#include "support/DicomDirMedium.h"
#include "support/StudyLoads.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <cstdlib>

namespace fs = std::filesystem;

namespace
{

// Positions of the data cells within a row, as GetCell counts them.
enum { kName, kId, kDate, kAccession, kDescription, kModality, kImages };
// Page elements have two columns before the data, so the date, cell 2 of a row, is page column 2 +
// 2 = 4.
constexpr int kFirstData = 2;

// Describes one image of a study. The patient ID is the first three characters of the name, so
// "Doe^John" gives "Doe", and both of that patient's studies share it. The accession number is "A"
// and the date, as in "A20200315".
MediumFile Image(const std::string& id, const std::string& patient, const std::string& study,
    const std::string& date)
{
    MediumFile f;
    f.fileId = id;
    f.patientName = patient;
    f.patientId = patient.substr(0, 3);
    f.studyUid = study;
    f.studyDate = date;
    f.studyTime = "080000";
    f.accession = "A" + date;
    f.description = "Head";
    return f;
}

class CCdContentsCardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ExitInstance clears what an earlier test left behind. The locks and the private messages
        // are set up again after it, here and in TearDown, so the order matters.
        AppLife().ExitInstance();
        AppLocks().CreateLocks();
        CPrivateMessages::Open();
        m_root = MakeTestFolder("qb-cd");
        fs::create_directories(m_root / "run");
        // A runtime folder has to be accessible to its owner alone.
        fs::permissions(m_root / "run", fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (m_root / "run").c_str(), 1);
        fs::create_directories(m_root / "cache");
        AppLife().m_cacheFolder = (m_root / "cache").string();
        // A made-up monitor of 1024 x 768 with 40 rows kept off the work area makes placement
        // independent of the real screen.
        AppMainFrames().m_testScreens = { { RECT { 0, 0, 1024, 768 }, RECT { 0, 0, 1024, 728 } } };
        m_medium = m_root / "cdrom";
        // Three studies of two patients with one image each. Their dates are out of order, so that
        // sorting has something to change.
        ASSERT_TRUE(MakeMedium(m_medium,
            { Image("P1\\S01O0001", "Doe^John", "1.2.826.0.1.3680043.2.93.77.1", "20200315"),
                Image("P1\\S02O0001", "Doe^John", "1.2.826.0.1.3680043.2.93.77.2", "20180101"),
                Image("P2\\S01O0001", "Roe^Anna", "1.2.826.0.1.3680043.2.93.77.3", "20190607") }));
        // StartUp finds the DICOMDIR through the program's path, so this has to be set before a
        // test starts the application.
        SetProgramPath(PlaceProgramLink(m_medium));
    }
    void TearDown() override
    {
        // Loads still running would work on objects that ExitInstance takes down, so they are
        // waited for first, up to a limit.
        PumpUntil([] { return !StudyLoadsRunning(); }, 30);
        AppLife().ExitInstance();
        SetProgramPath("");
        AppMainFrames().m_testScreens.clear();
        AppLocks().CreateLocks();
        CPrivateMessages::Open();
        // With an error code remove_all does not throw, so a folder that cannot be removed does
        // not fail the test.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // Private messages and Qt events are handled in turns, because handling one kind can give rise
    // to the other. The number of rounds is fixed, so this does not wait for background loads.
    void Settle()
    {
        for (int i = 0; i < 20; ++i) {
            CPrivateMessages::Pump();
            QApplication::processEvents();
        }
    }
    // A real click at the middle of a page element, through the card's viewport.
    void Click(CCachePanel* panel, int row, int column)
    {
        // The row and column count page elements, headers included, so row 0 is the header row. A
        // failed ASSERT here leaves only this helper, and the calling test goes on.
        const CGridElement* element = panel->GetList()->GetPageElement(row, column);
        ASSERT_NE(element, nullptr);
        const RECT& r = element->GetRect();
        // The element's rectangle is in list coordinates. Taking off the scroll position turns it
        // into the viewport coordinates that a mouse event needs.
        const QPoint at
            = QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2) - panel->GetScrollPosition();
        QMouseEvent press(QEvent::MouseButtonPress, at, panel->viewport()->mapToGlobal(at),
            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, panel->viewport()->mapToGlobal(at),
            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(panel->viewport(), &release);
    }
    // Joins the date cells in display order, so that one comparison checks the whole sorting.
    std::string Dates(const CGridListCtrl& list)
    {
        std::string dates;
        for (int i = 0; i < list.GetDisplayRowCount(); ++i)
            dates += list.GetDisplayRow(i)->GetCell(kDate)->GetText() + "; ";
        return dates;
    }

    fs::path m_root;
    fs::path m_medium;
    CScriptedDialogs m_dialogs;
};

TEST_F(CCdContentsCardTest, StudiesBesideTheProgramAreListedSortedAndBatchOpened)
{
    ASSERT_TRUE(AppLife().StartUp({}));
    Settle();
    CCachePanel* panel = AppCards().m_pCachePanel;
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->GetFrame(), nullptr);
    EXPECT_TRUE(panel->GetFrame()->isVisible());
    EXPECT_EQ(panel->GetCaption(), "CD contents");
    CGridListCtrl* list = panel->GetList();
    ASSERT_EQ(list->GetDisplayRowCount(), 3);
    const CGridRow* first = list->GetDisplayRow(0);
    // The name "Doe^John" on the medium is shown as "Doe, John".
    EXPECT_EQ(first->GetCell(kName)->GetText(), "Doe, John");
    EXPECT_EQ(first->GetCell(kId)->GetText(), "Doe");
    EXPECT_EQ(first->GetCell(kAccession)->GetText(), "A20200315");
    EXPECT_EQ(first->GetCell(kDescription)->GetText(), "Head");
    EXPECT_EQ(first->GetCell(kModality)->GetText(), "CT");
    EXPECT_EQ(first->GetCell(kImages)->GetText(), "1");
    // One header row and three studies make four page rows.
    EXPECT_EQ(list->GetPageRowCount(), 4); // all rows on one page

    // The first click on the date header sorts upwards, and the second one turns the order round.
    Click(panel, 0, kFirstData + kDate);
    EXPECT_EQ(
        Dates(*list), "Jan 01, 2018 08:00:00; Jun 07, 2019 08:00:00; Mar 15, 2020 08:00:00; ");
    Click(panel, 0, kFirstData + kDate);
    EXPECT_EQ(
        Dates(*list), "Mar 15, 2020 08:00:00; Jun 07, 2019 08:00:00; Jan 01, 2018 08:00:00; ");

    // The first two rows in this order: 2020 and 2019.
    Click(panel, 1, 0);
    Click(panel, 2, 0);
    // Checked rows are counted like page rows, with the header as 0. These two are therefore
    // display rows 0 and 1.
    EXPECT_TRUE(list->IsRowChecked(1));
    EXPECT_TRUE(list->IsRowChecked(2));
    // A click on the first column of the header row opens all checked studies together.
    Click(panel, 0, 0);
    // An unexpected message box is reported with its text, which tells more than a failed count
    // would.
    for (const CMessageBoxRequest& box : m_dialogs.Boxes())
        ADD_FAILURE() << box.text;
    EXPECT_FALSE(panel->GetFrame()->isVisible());
    EXPECT_FALSE(panel->HasPreviousStudy());
    EXPECT_TRUE(panel->HasNextStudy());
    // The batch took display rows 0 and 1, so nothing lies before it, and the next study is the
    // one of 2018 in row 2.
    EXPECT_EQ(list->GetNextStudy(), list->GetDisplayRow(2));

    CDicomDoc* document = AppDocument().m_pDocTemplate->GetDocument();
    ASSERT_NE(document, nullptr);
    // Loading goes on in the background, so both the number of studies and the end of all loads
    // are waited for.
    ASSERT_TRUE(
        PumpUntil([&] { return document->GetStudyCount() == 2 && !StudyLoadsRunning(); }, 60));
    std::string keys;
    for (CDcvStudy* study : document->GetStudies())
        keys += study->GetStudyKey() + " ";
    // The order in which the studies arrive is left open. The space after each key keeps "77.1"
    // from matching a longer number that begins the same way.
    EXPECT_NE(keys.find("77.1 "), std::string::npos) << keys;
    EXPECT_NE(keys.find("77.3 "), std::string::npos) << keys;
}

TEST_F(CCdContentsCardTest, AListLargerThanTheMonitorOpensAtFourFifthsOfItCentred)
{
    // Replaces the monitor from SetUp before StartUp, since the card gets its place while the
    // program starts.
    AppMainFrames().m_testScreens = { { RECT { 0, 0, 400, 300 }, RECT { 0, 0, 400, 260 } } };
    ASSERT_TRUE(AppLife().StartUp({}));
    Settle();
    CCachePanel* panel = AppCards().m_pCachePanel;
    ASSERT_NE(panel, nullptr);
    QWidget* frame = panel->GetFrame();
    ASSERT_NE(frame, nullptr);
    // The list's columns alone are wider than the monitor.
    ASSERT_GT(panel->GetTotalSize().width(), 400);
    // Four fifths of the monitor's 400 x 300, give or take the frame's decoration, which the
    // platform may only add once the frame shows.
    const QRect placed = frame->frameGeometry();
    // The outer frame's extra width serves as the tolerance. It is kept from going below zero,
    // because EXPECT_NEAR needs a tolerance that is not negative.
    const int decoration = std::max(placed.width() - frame->width(), 0);
    EXPECT_NEAR(placed.width(), 320, decoration);
    EXPECT_LE(placed.height(), 240 + decoration);
    EXPECT_NEAR(placed.center().x(), 200, decoration);
    // Row 150 is the middle of the whole monitor's 300 rows. The work area of 260 rows would have
    // its middle at 130.
    EXPECT_NEAR(placed.center().y(), 150, decoration);
}

TEST_F(CCdContentsCardTest, WithoutADicomDirTheCardStaysHiddenAndEmpty)
{
    // Only the directory file goes. The images and the program link stay, and starting up still
    // has to succeed.
    fs::remove(m_medium / "DICOMDIR");
    ASSERT_TRUE(AppLife().StartUp({}));
    Settle();
    CCachePanel* panel = AppCards().m_pCachePanel;
    ASSERT_NE(panel, nullptr);
    // The panel and its frame exist even without studies, but the frame is not shown.
    EXPECT_FALSE(panel->GetFrame()->isVisible());
    EXPECT_EQ(panel->GetList()->GetDisplayRowCount(), 0);
    // The headers alone are drawn.
    EXPECT_EQ(panel->GetList()->GetPageRowCount(), 1);
    EXPECT_FALSE(panel->HasNextStudy());
}

} // namespace
