// The Dicom fields page tried as a new user would, with a CT study open from the stand-in
// server: the CT row's top-left corner takes its own copy of the default list, a tag of the
// study is added at size 20, and after OK the open image's corner shows its value, kept at the
// largest size the page allows.
#include "CustomizeSheetDriver.h"

#include "support/ServedStudyScreen.h"
#include "support/TestFolder.h"

#include "app/AppModality.h"
#include "app/AppViews.h"
#include "bench/CtSlice.h"
#include "platform/Registry.h"
#include "settings/PropDcmFields.h"
#include "viewer/ImageTile.h"
#include "viewer/OverlayText.h"
#include "viewer/TagLayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>

#include <cstdlib>

namespace
{

using namespace sheettest;

// Follows one added tag from the Customize sheet to the text drawn over an open CT image. The
// fixture gives the program a fresh home folder, writes a single CT slice that carries an
// institution name and opens it through the served-study base class. The test waits for the image,
// adds the tag to CT's top-left layout and accepts. It then looks for the result in three places:
// the application's table, a table reread from the profile, and the corner text of the same tile.
constexpr const char* kStudy = "1.2.826.0.1.3680043.2.93.70.2";
constexpr const char* kInstitution = "Harbour Clinic";
const int kCt = CAppModality::ModalityIndex("CT");

class CDcmFieldsScreenTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        const char* home = std::getenv("QUORBEX_HOME");
        // Copied into a string, because the pointer from getenv may no longer be valid after
        // setenv below.
        m_savedHome = home ? home : "";
        m_home = MakeTestFolder("qbdcmfields");
        setenv("QUORBEX_HOME", m_home.c_str(), 1);
        // Must come after the new home is set and before the layouts are loaded, so that they are
        // read from this test's own store.
        CRegistryStore::ResetRoots();
        LoadApplicationTagLayouts();
        m_images = (m_home / "images").string();
        std::filesystem::create_directories(m_images);
        DcmFileFormat file;
        FillCtSlice(file.getDataset(), kStudy, 1, true);
        file.getDataset()->putAndInsertString(DCM_InstitutionName, kInstitution);
        ASSERT_TRUE(
            file.saveFile((m_images + "/ct1.dcm").c_str(), EXS_LittleEndianExplicit).good());
        // A fatal failure inside the helper returns only from the helper; this wrapper makes SetUp
        // stop as well.
        ASSERT_NO_FATAL_FAILURE(OpenServedFolder("dcmfields", m_images, kStudy));
    }
    void TearDown() override
    {
        // The base class goes first, while the home folder and the installed layout table it was
        // set up with still exist.
        CServedStudyScreenTest::TearDown();
        CTagLayoutTable::InstallApplication(nullptr);
        AppModality().m_currentModality = 0;
        setenv("QUORBEX_HOME", m_savedHome.c_str(), 1);
        CRegistryStore::ResetRoots();
        std::error_code ignored;
        // With an error code the call does not throw, so a folder that cannot be removed does not
        // fail the test.
        std::filesystem::remove_all(m_home, ignored);
    }

    // Gives the first grid panel's current tile that holds an image, or null when no panel has
    // one.
    static CImageTile* ShownTile()
    {
        for (CImagePanel* panel : AppViews().GetGridImagePanels())
            if (panel->GetCurrentTile() && panel->GetCurrentTile()->GetImage())
                return panel->GetCurrentTile();
        return nullptr;
    }

    std::string m_savedHome;
    std::filesystem::path m_home;
    std::string m_images;
    CScriptedDialogs m_dialogs;
};

TEST_F(CDcmFieldsScreenTest, ATagAddedToCtTopLeftShowsInTheOpenImagesCorner)
{
    CImageTile* tile = ShownTile();
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return tile->GetImage()->GetLoadPercent() >= 100; }, 60));
    ASSERT_NE(tile->GetOverlayText(), nullptr);
    // The name must be absent at first; otherwise finding it at the end would prove nothing about
    // the added tag.
    EXPECT_EQ(
        tile->GetOverlayText()->GetCorner(0).GetText(TRUE).find(kInstitution), std::string::npos);

    int openedRow = -1;
    bool offered = false;
    m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
        ShowTab(sheet, "Dicom fields");
        CPropDcmFields* page = PageOf<CPropDcmFields>(sheet);
        ASSERT_NE(page, nullptr);
        // Read before anything is chosen: the page must open on the CT row by itself because a CT
        // study is open.
        openedRow = Control<QComboBox>(*page, CPropDcmFields::kModalityId)->currentIndex();
        ClickBox(*page, CPropDcmFields::kUseDefaultId);
        auto* tags = Control<QListWidget>(*page, CPropDcmFields::kTagsId);
        const QList<QListWidgetItem*> found = tags->findItems("InstitutionName", Qt::MatchExactly);
        offered = !found.isEmpty();
        ASSERT_TRUE(offered);
        // Brings the entry into view first, since a click at the position of a scrolled-out item
        // would miss it.
        tags->scrollToItem(found.front());
        QTest::mouseClick(
            tags->viewport(), Qt::LeftButton, {}, tags->visualItemRect(found.front()).center());
        Pump();
        Click(*page, CPropDcmFields::kAddTagId);
        Type(*page, CPropDcmFields::kSizeId, "20");
        Click(sheet, IDOK);
    }));
    RunCustomizeCommand();
    EXPECT_EQ(openedRow, kCt);
    EXPECT_TRUE(offered);

    CTagLayout& layout = CTagLayoutTable::Application()->At(kCt, 0);
    EXPECT_FALSE(layout.IsUsingDefault());
    // The layout keeps ten times the size shown on the page: the typed 20 is held to 15 and stored
    // as 150.
    EXPECT_EQ(layout.GetFontSize(), 150u);
    ASSERT_FALSE(layout.GetItems().empty());
    // An added tag goes to the end of the list, so the last item is the one to look at. 0008,0080
    // is the DICOM tag of InstitutionName.
    auto* field = dynamic_cast<const CTagFieldItem*>(layout.GetItems().back().get());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->GetGroup(), 0x0008);
    EXPECT_EQ(field->GetElement(), 0x0080);
    // Kept in the profile: a fresh table reads the same.
    CTagLayoutTable reread;
    reread.LoadAll();
    EXPECT_EQ(reread.At(kCt, 0).GetFontSize(), 150u);

    // Lets the views take up the new layout before the corner is read.
    Settle();
    const std::string corner = tile->GetOverlayText()->GetCorner(0).GetText(TRUE);
    // The overlay writes the tag's name, a colon and the value with no space between them.
    std::string expected = "InstitutionName:";
    expected += kInstitution;
    EXPECT_NE(corner.find(expected), std::string::npos) << corner;
}

} // namespace
