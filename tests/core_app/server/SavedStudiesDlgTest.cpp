// The list of saved studies: restoring and deleting need an entry and a selection; a delete
// takes the entry, its file and every list name of that file, and writes the list back.
#include "server/SavedStudiesDlg.h"

#include "app/AppProfile.h"
#include "app/AppSessions.h"
#include "platform/DialogService.h"
#include "server/SavedStudies.h"
#include "server/ServerClient.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>

#include <filesystem>
#include <fstream>

namespace
{

// The tests work on process-wide settings, session and user name, so TearDown has to clear them
// again. The name list is stored per host, port and user, which is why a session and a user are
// set before any list is read or written.
class CSavedStudiesDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = MakeTestFolder("saved-studies");
        // GetFolder() lies below the folder set here, so this write must come before the
        // directories are made.
        AppProfile().WriteMachineString(nullptr, "locprogdir", m_folder.string().c_str());
        std::filesystem::create_directories(CSavedStudies::GetFolder());
        CServerSessionInfo info;
        info.scheme = "http";
        info.host = "studies.example";
        info.port = 8080;
        AppSessions().ServerClient().SetSession(false, info, nullptr);
        AppSessions().SetUserName("dr who");
    }
    void TearDown() override
    {
        // A delete writes the list to the machine profile, under a key made from host and port
        // with the user name as the entry. All three must match SetUp, or the names would stay
        // behind for the next test.
        AppProfile().WriteMachineString(
            CSavedStudies::ListKey("studies.example", 8080).c_str(), "dr who", "");
        AppProfile().WriteMachineString(nullptr, "locprogdir", "");
        AppSessions().SetUserName("");
        AppSessions().ServerClient().ClearSession(false);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // Needs the saved folder made by SetUp, because a file stream creates no directories. The
    // unnamed stream closes at the end of its statement, so the file is complete when the path is
    // returned.
    std::string SavedFile(const std::string& name)
    {
        const std::string path = CSavedStudies::GetFolder() + "/" + name;
        std::ofstream(path) << "saved";
        return path;
    }

    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> texts;
        for (const CMessageBoxRequest& box : m_dialogs.Boxes())
            texts.push_back(box.text);
        return texts;
    }

    std::filesystem::path m_folder;
    CScriptedDialogs m_dialogs;
};

TEST_F(CSavedStudiesDlgTest, ButtonsNeedAnEntryAndASelection)
{
    struct Case {
        const char* name;
        std::vector<std::string> names;
        int button;
        std::string box;
    };
    const Case cases[] = {
        { "restore, empty list", {}, IDC_SAVED_RESTORE, "There are no saved studies in the list." },
        { "delete, empty list", {}, IDC_SAVED_DELETE, "There are no saved studies in the list." },
        { "restore, nothing selected", { "a.qbv" }, IDC_SAVED_RESTORE,
            "First select from the list the study you want to restore." },
        { "delete, nothing selected", { "a.qbv" }, IDC_SAVED_DELETE,
            "First select from the list the study you want to delete." },
    };
    for (const Case& c : cases) {
        // A recorder made per case starts with no boxes, so the count of one below belongs to this
        // case alone. While it lives, it gets the boxes instead of the fixture's recorder.
        CScriptedDialogs dialogs;
        CSavedStudies store;
        for (const std::string& name : c.names)
            store.AddName(name);
        CSavedStudiesDlg dialog(&store);
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Bookmark and restore") << c.name;
        ASSERT_EQ(dialog.List()->count(), static_cast<int>(c.names.size())) << c.name;
        // No row was selected, so the one-name cases show that an entry in the list is not enough.
        dialog.Button(c.button)->click();
        ASSERT_EQ(dialogs.Boxes().size(), 1u) << c.name;
        EXPECT_EQ(dialogs.Boxes()[0].text, c.box) << c.name;
        EXPECT_EQ(dialog.result(), 0) << c.name; // still open
        EXPECT_EQ(store.GetNames(), c.names) << c.name;
    }
}

// Restoring needs the recorder this program has not: the list closes, then the restore fails.
TEST_F(CSavedStudiesDlgTest, RestoreClosesTheListAndTellsWhatBecameOfIt)
{
    struct Case {
        const char* name;
        std::string entry;
        std::string box;
    };
    const Case cases[] = {
        { "saved study", "a.qbv", "Was not able to open the study to restore." },
        { "entry without a name", "", "Could not find the study to restore." },
    };
    for (const Case& c : cases) {
        CScriptedDialogs dialogs;
        CSavedStudies store;
        store.AddName(c.entry);
        // The file is there in both cases, so the second box comes from the empty name and not
        // from a missing file.
        SavedFile("a.qbv");
        CSavedStudiesDlg dialog(&store);
        // Emitting the signal by hand does not move the selection as a real double click would, so
        // the row is made current first.
        dialog.List()->setCurrentRow(0);
        // A double click restores as the button does.
        emit dialog.List()->itemDoubleClicked(dialog.List()->item(0));
        EXPECT_EQ(dialog.result(), IDOK) << c.name;
        ASSERT_EQ(dialogs.Boxes().size(), 1u) << c.name;
        EXPECT_EQ(dialogs.Boxes()[0].text, c.box) << c.name;
    }
}

TEST_F(CSavedStudiesDlgTest, DeleteTakesTheEntryItsFileAndEveryNameOfIt)
{
    CSavedStudies store;
    for (const char* name : { "a.qbv", "b.qbv", "a.qbv" })
        store.AddName(name);
    const std::string a = SavedFile("a.qbv");
    const std::string b = SavedFile("b.qbv");
    CSavedStudiesDlg dialog(&store);

    // The answer has to be queued before the click, because the box is shown and answered inside
    // click().
    m_dialogs.AnswerBox(IDNO);
    dialog.List()->setCurrentRow(0);
    dialog.Button(IDC_SAVED_DELETE)->click();
    EXPECT_EQ(dialog.List()->count(), 3); // "No" keeps everything
    EXPECT_TRUE(std::filesystem::exists(a));

    m_dialogs.AnswerBox(IDYES);
    dialog.Button(IDC_SAVED_DELETE)->click();
    ASSERT_EQ(m_dialogs.Boxes().size(), 2u);
    EXPECT_EQ(m_dialogs.Boxes()[1].text, "Delete the selected study from the list?");
    EXPECT_EQ(m_dialogs.Boxes()[1].caption, "Delete saved study");
    // The widget loses only the selected row, 3 to 2, while the store loses both "a.qbv" names, 3
    // to 1.
    EXPECT_EQ(dialog.List()->count(), 2);
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_TRUE(std::filesystem::exists(b));
    EXPECT_EQ(store.GetNames(), std::vector<std::string> { "b.qbv" });
    EXPECT_EQ(dialog.result(), 0); // the list stays open

    // The list was written back: read again, it holds the one name left.
    CSavedStudies reread;
    reread.ReadRegistryList();
    EXPECT_EQ(reread.GetNames(), std::vector<std::string> { "b.qbv" });
}

// A name from the registry store that leaves the folder deletes no file.
TEST_F(CSavedStudiesDlgTest, NameOutsideTheFolderDeletesNoFile)
{
    const std::string outside = (m_folder / "keep.qbv").string();
    std::ofstream(outside) << "not ours";
    CSavedStudies store;
    // One step up from the saved folder is the test folder, where keep.qbv stands. The name is
    // still dropped from the store, so HasSavedStudies() ends false; only the file is spared.
    store.AddName("../keep.qbv");
    store.DeleteSavedFile("../keep.qbv");
    EXPECT_TRUE(std::filesystem::exists(outside));
    EXPECT_FALSE(store.HasSavedStudies());
}

} // namespace
