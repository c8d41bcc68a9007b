// The Images page with a CT study open from the stand-in server: a change that alters what the
// study shows asks whether to refresh it once the sheet closes, and Yes loads it again; a change
// that does not, asks nothing.
#include "CustomizeSheetDriver.h"

#include "support/ServedStudyScreen.h"
#include "support/TestFolder.h"

#include "app/AppModality.h"
#include "app/AppProfile.h"
#include "app/AppSettings.h"
#include "bench/CtSlice.h"
#include "platform/Registry.h"
#include "server/ServerGetRequest.h"
#include "settings/PropImages.h"

#include <QComboBox>

#include <cstdlib>

namespace
{

using namespace sheettest;

// Used for the slice written to disk, for opening the study, and for recognising the descriptor
// that comes back, so the three must agree.
constexpr const char* kStudy = "1.2.826.0.1.3680043.2.93.70.1";
// Boxes are matched on this exact text; any change of wording makes the count drop to 0.
constexpr const char* kRefreshQuestion
    = "The setting of the loaded study has been changed\nDo you want to refresh?";
const int kCt = CAppModality::ModalityIndex("CT");

// Runs against a temporary QUORBEX_HOME and a CT slice made on the spot. The tables and the
// environment are process-wide, so TearDown has to put back what SetUp and the tests change.
class CImagesRefreshScreenTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        const char* home = std::getenv("QUORBEX_HOME");
        // Copied into a string because the setenv below may invalidate the pointer getenv
        // returned. A null pointer is stored as an empty string.
        m_savedHome = home ? home : "";
        m_home = MakeTestFolder("qbimagesrefresh");
        setenv("QUORBEX_HOME", m_home.c_str(), 1);
        // ResetRoots follows each change of QUORBEX_HOME, here and in TearDown, so that registry
        // access does not go on with the previous home.
        CRegistryStore::ResetRoots();
        m_tables = AppModality().m_modalityTables;
        m_images = (m_home / "images").string();
        std::filesystem::create_directories(m_images);
        DcmFileFormat file;
        FillCtSlice(file.getDataset(), kStudy, 1, true);
        // The slice must be on disk before its folder is served and the study is opened from it.
        ASSERT_TRUE(
            file.saveFile((m_images + "/ct1.dcm").c_str(), EXS_LittleEndianExplicit).good());
        ASSERT_NO_FATAL_FAILURE(OpenServedFolder("imagesrefresh", m_images, kStudy));
    }
    void TearDown() override
    {
        // The base class goes first, so its own cleanup runs while the served folder still exists.
        CServedStudyScreenTest::TearDown();
        AppModality().m_modalityTables = m_tables;
        // Has to come after the tables are put back, as it works from them.
        AppModality().CopyTransferTables();
        AppModality().m_currentModality = 0;
        setenv("QUORBEX_HOME", m_savedHome.c_str(), 1);
        CRegistryStore::ResetRoots();
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not break the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(m_home, ignored);
    }

    // Runs the sheet on the Images page with the row chosen; counts the refresh questions.
    int RunAndCountQuestions(int row, std::function<void(CPropImages&)> edit)
    {
        // The list of boxes grows over the whole test. Counting from its size before the run keeps
        // questions from earlier passes out of the result.
        const std::size_t before = m_dialogs.Boxes().size();
        m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
            ShowTab(sheet, "Images");
            CPropImages* page = PageOf<CPropImages>(sheet);
            ASSERT_NE(page, nullptr);
            ChooseEntry(Control<QComboBox>(*page, CPropImages::kModalityId), row);
            edit(*page);
            Click(sheet, IDOK);
        }));
        RunCustomizeCommand();
        int questions = 0;
        for (std::size_t i = before; i < m_dialogs.Boxes().size(); ++i) {
            const CMessageBoxRequest& box = m_dialogs.Boxes()[i];
            if (box.text == kRefreshQuestion) {
                EXPECT_EQ(box.caption, "Warning");
                // The low byte of the flags holds the button set and the icon; higher bits, such
                // as the default button, are ignored.
                EXPECT_EQ(box.flags & 0xFFu, UINT(MB_YESNO | MB_ICONQUESTION));
                ++questions;
            }
        }
        return questions;
    }

    std::string m_savedHome;
    std::filesystem::path m_home;
    std::string m_images;
    CModalitySettings m_tables;
    CScriptedDialogs m_dialogs;
};

TEST_F(CImagesRefreshScreenTest, AnOverrideChangeAsksAndYesLoadsTheStudyAgain)
{
    ASSERT_TRUE(AppModality().IsModalityOpen(kCt));
    // 0 makes the click on the radio at offset 2 a real change, 0 to 2; choosing a value already
    // in force would ask nothing.
    AppModality().m_modalityTables.overrideWL[kCt] = 0;
    // The refresh asks the server for the open study's descriptor again; it goes where the
    // standby window would open it.
    std::vector<std::string> descriptors;
    CMessageReceiver standby([&](CPrivateMessage& message) -> LRESULT {
        if (message.message == kDescriptorTextMessage)
            if (auto text = message.TakePayload<std::string>())
                descriptors.push_back(*text);
        return 0;
    });
    // The receiver and the answer to the question are set up before the run, because the question
    // comes up inside it, once the sheet has closed.
    CServerGetRequest::SetReceiver(standby.Target());
    m_dialogs.AnswerBox(IDYES);
    EXPECT_EQ(RunAndCountQuestions(kCt,
                  [](CPropImages& page) { ClickBox(page, CPropImages::kFirstOverrideId + 2); }),
        1);
    EXPECT_EQ(AppModality().m_modalityTables.overrideWL[kCt], 2);
    // The descriptor arrives through the message loop some time after the sheet is gone, so the
    // test keeps pumping until it is there or the wait runs out.
    EXPECT_TRUE(PumpUntil([&] { return !descriptors.empty(); }, 30));
    // Cleared before standby goes out of scope, and before the ASSERT below, which could otherwise
    // leave the test with the receiver still set.
    CServerGetRequest::SetReceiver(0);
    ASSERT_EQ(descriptors.size(), 1u);
    EXPECT_NE(descriptors[0].find(kStudy), std::string::npos);
    AppSettings().SaveSettings(FALSE);
    // The fallback -5 is not a value this test stores, so a missing entry cannot pass for a saved
    // one.
    EXPECT_EQ(AppProfile().GetProfileInt("Modality\\CT", "OverrideWL", -5), 2);
}

TEST_F(CImagesRefreshScreenTest, OnlyChangesToWhatTheStudyShowsAsk)
{
    ASSERT_TRUE(AppModality().IsModalityOpen(kCt));
    CModalitySettings& t = AppModality().m_modalityTables;
    struct Case {
        const char* what;
        int ctOverride; // the CT row's own override, -1 following Default
        int row; // the row edited
        int clicked;
        int questions;
    };
    // The first two cases edit the open CT row itself, in ways that do not count. The last two
    // make the same click on the Default row, 0 to 3, and differ only in whether CT follows it
    // (-1) or has its own 2.
    const Case cases[] = {
        { "CT zoom mode", 2, kCt, CPropImages::kActualSizeId, 0 },
        { "CT interpolation", 2, kCt, CPropImages::kNearestId, 0 },
        { "Default override while CT follows it", -1, 0, CPropImages::kFirstOverrideId + 3, 1 },
        { "Default override while CT keeps its own", 2, 0, CPropImages::kFirstOverrideId + 3, 0 },
    };
    for (const Case& c : cases) {
        // Restored for each case, as the accepted sheet stored the previous click. The zoom and
        // interpolation values differ from the ones clicked, so a count of 0 cannot come from an
        // edit that changed nothing.
        t.overrideWL[0] = 0;
        t.overrideWL[kCt] = c.ctOverride;
        t.zoomFit[kCt] = 1;
        t.stretch[kCt] = 2;
        m_dialogs.AnswerBox(IDNO);
        EXPECT_EQ(
            RunAndCountQuestions(c.row, [&](CPropImages& page) { ClickBox(page, c.clicked); }),
            c.questions)
            << c.what;
    }
    // The last case asked nothing, yet its change was stored: the question concerns the refresh
    // only.
    EXPECT_EQ(t.overrideWL[0], 3);
}

} // namespace
