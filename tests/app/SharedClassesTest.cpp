/*
 * Checks small helpers that much of the program leans on: an exception carrying a number, a pair
 * list, address parsing, zoom codes, DICOM lookups, registry strings, folder creation and the
 * overlay font size. Tests of plain values stand alone, while those that reach settings or the
 * disk run on SharedRoutinesTest, which gives them a scratch home. Conversions are laid out as
 * tables of input and expected result. Output variables are often filled with a marker first, so
 * that a refused call can be seen to leave them alone or clear them.
 */
#include "app/AppProfile.h"
#include "app/AppSettings.h"
#include "app/DicomItemSearch.h"
#include "app/IPAddress.h"
#include "app/MessageException.h"
#include "app/OverlayFontSize.h"
#include "app/SystemRoutines.h"
#include "base/StringPairList.h"
#include "base/ZoomModeCodes.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "platform/Registry.h"
#include "support/TestFolder.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcvrlo.h>
#include <dcmtk/dcmdata/dcvrpn.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// A settings home and a scratch folder of their own.
class SharedRoutinesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* home = std::getenv("QUORBEX_HOME");
        m_savedHome = home ? home : "";
        m_root = MakeTestFolder("qbshared");
        fs::create_directories(m_root / "home");
        setenv("QUORBEX_HOME", (m_root / "home").c_str(), 1);
        CRegistryStore::ResetRoots();
        m_savedStore = AppProfile().m_pProfileText;
        // The profile's text object is set aside for the test and not freed; TearDown puts the
        // same pointer back, so the fixture never owns it.
        AppProfile().m_pProfileText = nullptr;
    }
    void TearDown() override
    {
        AppProfile().m_pProfileText = m_savedStore;
        setenv("QUORBEX_HOME", m_savedHome.c_str(), 1);
        // Comes after the old home is back in the environment, so that later tests do not go on
        // with the scratch roots.
        CRegistryStore::ResetRoots();
        fs::remove_all(m_root);
    }
    std::string m_savedHome;
    fs::path m_root;
    class CProfileText* m_savedStore = nullptr;
};

} // namespace

TEST(CMessageExceptionTest, CodeTextAndCutMessage)
{
    // Allocated with new because it is thrown as a pointer in the MFC manner; the handler ends its
    // life with Delete.
    CMessageException* e = new CMessageException(1002);
    EXPECT_EQ(e->Text(), "1002");
    char buf[8] = "xxxxxxx";
    UINT help = 0;
    // The size counts the closing NUL: 3 leaves room for two characters, so "1002" is cut to "10".
    // The number still arrives whole through the help argument.
    EXPECT_TRUE(e->GetErrorMessage(buf, 3, &help));
    EXPECT_STREQ(buf, "10");
    EXPECT_EQ(help, 1002u);
    // The catcher's way of taking the code back: no buffer, no size.
    help = 0;
    EXPECT_TRUE(e->GetErrorMessage(nullptr, 0, &help));
    EXPECT_EQ(help, 1002u);
    std::strcpy(buf, "keep");
    // A size of 0 leaves no room even for a NUL, so the buffer must stay untouched although the
    // call succeeds.
    EXPECT_TRUE(e->GetErrorMessage(buf, 0, nullptr));
    EXPECT_STREQ(buf, "keep");
    EXPECT_TRUE(e->GetErrorMessage(buf, sizeof buf, nullptr));
    EXPECT_STREQ(buf, "1002");

    CPrivateMessages::SetGuiThread(); // this thread shows the box
    CPrivateMessages::Open();
    CScriptedDialogs dialogs;
    dialogs.AnswerBox(IDOK);
    try {
        // Thrown as the base pointer, so ReportError and Delete are reached through CException as
        // a general handler would reach them.
        throw static_cast<CException*>(e);
    } catch (CException* caught) {
        EXPECT_EQ(caught->ReportError(), IDOK);
        caught->Delete();
    }
    // From here on only the recorded boxes are looked at, since e was deleted in the handler.
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, "1002");
}

TEST(CStringPairListTest, KeysAreUniqueWithoutCase)
{
    CStringPairList list;
    EXPECT_EQ(list.ToTokenText(), "0 ");
    list.Set("key", "y");
    list.Set("other", "o");
    // Replaces the entry "key" with both the new spelling and the new value, so the count stays at
    // 2.
    list.Set("Key", "x");
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(GetNodePair(list.Find("KEY")).key, "Key");
    EXPECT_EQ(GetNodePair(list.Find("kEy")).value, "x");
    EXPECT_EQ(list.begin()->key, "Key"); // replaced in its place
    EXPECT_EQ(list.Find("missing"), nullptr);

    // Windows-1252 letters fold as well: A and a umlaut, S caron, Y diaeresis.
    list.Set("\xC4pfel\x8A\x9F", "1");
    list.Set("\xE4PFEL\x9A\xFF", "2");
    EXPECT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(GetNodePair(list.Find("\xE4pfel\x9A\xFF")).value, "2");
    // The multiplication and division signs are no letters.
    list.Set("\xD7", "times");
    list.Set("\xF7", "divide");
    EXPECT_EQ(list.GetCount(), 5u);

    CStringPairList small;
    small.Set("ab", "c");
    // Each text is written as its length, a space and its characters. "ab" gives "2 ab" and "c"
    // gives "1 c", together 7 characters, which is the number in front. An empty list has nothing
    // after its length, hence "0 ".
    EXPECT_EQ(small.ToTokenText(), "7 2 ab1 c");
    small.AddTail(CStringPair { "AB", "dup" }); // AddTail does not look
    EXPECT_EQ(small.GetCount(), 2u);
}

TEST(CIPAddressTest, ParseTable)
{
    struct Case {
        const char* text;
        bool ok;
        const char* formatted;
    };
    // Parsing needs three dots but not a digit in every field: an empty field counts as 0, yet
    // letters are refused. Numbers wrap modulo 256, so 300 gives 44 and 256 gives 0. A leading
    // space and anything after the fourth number are passed over.
    const Case cases[] = {
        { " 10.0.0.1", true, "10.0.0.1" }, { "1..2.3", true, "1.0.2.3" },
        { "300.1.1.1", true, "44.1.1.1" }, { "1.2.3.4:80", true, "1.2.3.4" },
        { "1.2.3", false, "0.0.0.0" }, { "", false, "0.0.0.0" }, { "a.b.c.d", false, "0.0.0.0" },
        { "...", true, "0.0.0.0" }, { "255.255.255.256", true, "255.255.255.0" },
        { "99999999999999999999.1.2.3", true, "255.1.2.3" }, // 10^20 - 1 modulo 256
    };
    for (const Case& c : cases) {
        CIPAddress address;
        const BYTE junk[4] = { 9, 9, 9, 9 };
        address.SetBytes(junk);
        EXPECT_EQ(address.Parse(c.text), c.ok) << c.text;
        EXPECT_EQ(address.Format(), c.formatted) << c.text;
    }
    CIPAddress address;
    EXPECT_FALSE(address.Parse(nullptr));
    const BYTE bytes[4] = { 192, 168, 1, 200 };
    address.SetBytes(bytes);
    EXPECT_EQ(address.Format(), "192.168.1.200");
    BYTE out[4] = {};
    address.GetBytes(out);
    EXPECT_TRUE(address.IsEqual(out));
    out[3] = 201;
    EXPECT_TRUE(address.IsDifferent(out));
    address.Clear();
    EXPECT_EQ(address.Format(), "0.0.0.0");
}

TEST(ZoomModeCodesTest, ModesAndCodes)
{
    struct Case {
        int mode;
        int code;
        bool implicit;
    };
    // Modes and codes are swapped within pairs, 0 with 1 and 2 with 3, so the same table serves
    // both directions. The even modes are the implicit ones.
    const Case cases[] = { { 0, 1, true }, { 1, 0, false }, { 2, 3, true }, { 3, 2, false } };
    for (const Case& c : cases) {
        EXPECT_EQ(ZoomModeToStoredCode(c.mode), c.code) << c.mode;
        EXPECT_EQ(StoredCodeToZoomMode(c.code), c.mode) << c.code;
        EXPECT_EQ(IsImplicitZoomMode(c.mode), c.implicit) << c.mode;
        EXPECT_EQ(IsExplicitZoomMode(c.mode), !c.implicit) << c.mode;
    }
    // Out of range: every other mode gives 3, every other code 0.
    EXPECT_EQ(ZoomModeToStoredCode(-1), 3);
    // The fallbacks do not round-trip: mode 7 is stored as code 3, which reads back as mode 2.
    EXPECT_EQ(ZoomModeToStoredCode(7), 3);
    EXPECT_EQ(StoredCodeToZoomMode(-1), 0);
    EXPECT_EQ(StoredCodeToZoomMode(9), 0);
}

TEST(DicomItemSearchTest, FindsElementsInsideSequences)
{
    DcmItem item;
    item.putAndInsertString(DCM_PatientID, "P1");
    item.putAndInsertString(DCM_StudyDescription, "");
    DcmItem* nested = nullptr;
    // In DCMTK the item number -2 appends a new item to the sequence. The outer item owns it, so
    // nested is not deleted here.
    ASSERT_TRUE(item.findOrCreateSequenceItem(DCM_ReferencedStudySequence, nested, -2).good());
    nested->putAndInsertString(DCM_PatientName, "Doe^Jane");

    std::string value = "unchanged";
    EXPECT_TRUE(GetDicomString(&item, DCM_PatientID, value));
    EXPECT_EQ(value, "P1");
    // The name exists only in the nested item, so finding it proves that the search goes down into
    // sequences.
    EXPECT_TRUE(GetDicomString(&item, DCM_PatientName, value));
    EXPECT_EQ(value, "Doe^Jane");
    EXPECT_NE(FindDicomElement(&item, DCM_PatientName), nullptr);
    EXPECT_NE(FindDicomElement(&item, DCM_ReferencedStudySequence), nullptr);

    value = "unchanged";
    EXPECT_FALSE(GetDicomString(nullptr, DCM_PatientID, value));
    EXPECT_FALSE(GetDicomString(&item, DCM_Modality, value));
    EXPECT_EQ(FindDicomElement(&item, DCM_Modality), nullptr);
    EXPECT_FALSE(GetDicomString(&item, DCM_StudyDescription, value)); // no value at all
    // The sequence is found as an element above but has no string of its own to give.
    EXPECT_FALSE(GetDicomString(&item, DCM_ReferencedStudySequence, value));
    // One check covers the four refused reads since the marker was set.
    EXPECT_EQ(value, "unchanged");
}

TEST_F(SharedRoutinesTest, RegistryStrings)
{
    std::string value = "unchanged";
    EXPECT_FALSE(ReadRegistryString(
        HKEY_LOCAL_MACHINE, "Software\\Halvern\\Quorbex Setup", "locprogdir", value));
    EXPECT_TRUE(WriteRegistryString(
        HKEY_LOCAL_MACHINE, "Software\\Halvern\\Quorbex Setup", "locprogdir", "/opt/quorbex"));
    // Key path and value name are both given in another case than they were written in, and must
    // still match.
    EXPECT_TRUE(ReadRegistryString(
        HKEY_LOCAL_MACHINE, "software\\halvern\\quorbex setup", "LOCPROGDIR", value));
    EXPECT_EQ(value, "/opt/quorbex");

    HKEY key = nullptr;
    // Opening does not create a key, so success here also shows that WriteRegistryString made it.
    ASSERT_EQ(
        RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Halvern\\Quorbex Setup", &key), ERROR_SUCCESS);
    DWORD number = 5;
    RegSetValueExA(key, "Number", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4);
    // Stores a string value of zero bytes, without even a NUL. Reading it is refused just like the
    // number, unlike the blank text written further down.
    RegSetValueExA(key, "Empty", 0, REG_SZ, nullptr, 0);
    RegCloseKey(key);
    value = "unchanged";
    EXPECT_FALSE(ReadRegistryString(
        HKEY_LOCAL_MACHINE, "Software\\Halvern\\Quorbex Setup", "Number", value));
    EXPECT_FALSE(
        ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Halvern\\Quorbex Setup", "Empty", value));
    EXPECT_EQ(value, "unchanged");

    // An empty text is written with its NUL, so it reads back.
    EXPECT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, "k", "blank", ""));
    EXPECT_TRUE(ReadRegistryString(HKEY_CURRENT_USER, "k", "blank", value));
    EXPECT_EQ(value, "");
}

TEST_F(SharedRoutinesTest, CreateDirectoryTree)
{
    std::string base = (m_root / "t").string();
    struct Case {
        std::string path;
        bool ok;
        std::vector<std::string> made; // below base
    };
    // Trailing and repeated separators are tolerated, and a native path with backslashes works
    // too. A network share, a path from the root of no particular drive, a drive path and an empty
    // text are refused. The base folder does not exist yet, so the first case has to make it as
    // well.
    const std::vector<Case> cases = {
        { base + "/a/b/", true, { "a", "a/b" } },
        { base + "/c/d", true, { "c", "c/d" } },
        { Folders::ToNativePath(base) + "\\e\\f\\", true, { "e", "e/f" } },
        { base + "//g///h", true, { "g", "g/h" } },
        { "\\\\host\\share\\x", false, {} },
        { "\\root\\relative", false, {} },
        { "C:\\a\\b", false, {} },
        { "", false, {} },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CreateDirectoryTree(c.path.c_str()) == TRUE, c.ok) << c.path;
        for (const std::string& m : c.made) {
            std::string folder = base + "/" + m;
            EXPECT_TRUE(fs::is_directory(folder)) << folder;
            // Every folder made on the way must be open to its owner only, not just the last one.
            EXPECT_EQ(Folders::FileMode(folder), 0700u) << folder;
        }
    }
    // To the file system "C:" is an ordinary relative name, so a walk that took the drive path
    // literally would leave such a folder in the working directory.
    EXPECT_FALSE(fs::exists("C:"));
    EXPECT_TRUE(CreateDirectoryTree((base + "/a/b").c_str())); // all there already

    // A file in the way stops the walk; what was made before stays.
    fs::create_directories(base + "/x");
    // A plain file in the middle of the path: the walk cannot make "y" below it and must report
    // failure.
    FILE* f = std::fopen((base + "/x/file").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_FALSE(CreateDirectoryTree((base + "/x/file/y/z").c_str()));
    EXPECT_FALSE(fs::exists(base + "/x/file/y"));
}

TEST_F(SharedRoutinesTest, OverlayFontSize)
{
    struct Case {
        int stored;
        int read;
    };
    // The stored number is kept as given and limited to 5 through 15 only on reading: 20 is stored
    // as 20 but read as 15, and -100 is read as 5.
    const Case cases[] = { { 3, 5 }, { 5, 5 }, { 9, 9 }, { 15, 15 }, { 20, 15 }, { -100, 5 } };
    EXPECT_EQ(GetOverlayFontSize(), 9); // nothing stored
    for (const Case& c : cases) {
        StoreOverlayFontSize(c.stored);
        EXPECT_EQ(AppProfile().GetProfileInt("General", "OverlayFontSize", 0), c.stored);
        EXPECT_EQ(GetOverlayFontSize(), c.read) << c.stored;
    }

    StoreOverlayFontSize(15);
    int before = AppSettings().m_redrawAllRequests;
    // The redraw depends on the size in effect, not on the stored number: 15 and 20 both read as
    // 15, so nothing is requested although 20 is written. Going on to 10 changes the effective
    // size and adds exactly one request.
    SetOverlayFontSize(20); // 15 in effect either way
    EXPECT_EQ(AppSettings().m_redrawAllRequests, before);
    EXPECT_EQ(AppProfile().GetProfileInt("General", "OverlayFontSize", 0), 20);
    SetOverlayFontSize(10);
    EXPECT_EQ(AppSettings().m_redrawAllRequests, before + 1);
    EXPECT_EQ(GetOverlayFontSize(), 10);
}
