/*
 * Checks how settings are divided between a text store and the registry. With a loaded store
 * attached, ordinary sections are read from it and written to both places, while local-only
 * sections and machine values stay in the registry. A test starts with a temporary home and no
 * store, writes through AppProfile and then looks at one side directly, through the pointer from
 * UseStore or through RegistryInt, to see where a value landed. The attached store is global
 * state, so UseStore releases the old one before it installs another. Further tests cover registry
 * trees, window placements and file modes.
 */
#include "app/AccessRights.h"
#include "app/AppProfile.h"
#include "app/WindowPlacement.h"
#include "base/ProfileText.h"
#include "platform/Folders.h"
#include "platform/Registry.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// A settings home of its own and no profile store; a test attaches one with UseStore.
class QBAppProfileTest : public ::testing::Test
{
protected:
    // The variable is changed before ResetRoots, so the registry is opened again under the
    // temporary folder and no test sees values of another test or of the user.
    void SetUp() override
    {
        const char* home = std::getenv("QUORBEX_HOME");
        m_savedHome = home ? home : "";
        m_home = MakeTestFolder("qbprof");
        setenv("QUORBEX_HOME", m_home.c_str(), 1);
        CRegistryStore::ResetRoots();
        // With no store attached, writes reach the registry alone. Tests use this to put values
        // there first and attach a store with different ones afterwards.
        AppProfile().m_pProfileText = nullptr;
    }
    void TearDown() override
    {
        // Releases the store a test left attached; the folder goes last, once the registry no
        // longer points to it.
        UseStore(nullptr);
        setenv("QUORBEX_HOME", m_savedHome.c_str(), 1);
        CRegistryStore::ResetRoots();
        fs::remove_all(m_home);
    }

    // nullptr detaches; otherwise a loaded store over the text is attached.
    CProfileText* UseStore(const char* text)
    {
        if (AppProfile().m_pProfileText)
            AppProfile().m_pProfileText->Release();
        // Cleared before the early return, so that detaching leaves null and not a released
        // pointer.
        AppProfile().m_pProfileText = nullptr;
        if (!text)
            return nullptr;
        AppProfile().m_pProfileText = new CProfileText;
        AppProfile().m_pProfileText->SetText(text);
        // The pointer is lent, not owned: it is good until the next UseStore, and the caller must
        // not release it.
        return AppProfile().m_pProfileText;
    }

    // The registry profile alone, whatever store is attached.
    static DWORD RegistryInt(const std::string& section, const char* entry, DWORD missing = 0xDEAD)
    {
        HKEY key = nullptr;
        std::string path = AppProfile().GetProfileRegistryPath() + "\\" + section;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return missing;
        DWORD value = missing;
        // Goes in as the room available and comes back as the number of bytes read.
        DWORD size = sizeof value;
        DWORD type = 0;
        LONG rc
            = RegQueryValueExA(key, entry, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
        // The type is checked because a short string would fit too: "12" with its terminator takes
        // three of the four bytes and would pass for a number.
        return (rc == ERROR_SUCCESS && type == REG_DWORD) ? value : missing;
    }
    // The path starts at the user root, so callers put the profile path in front of it.
    static bool RegistryKeyExists(const std::string& path)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    std::string m_savedHome;
    fs::path m_home;
};

} // namespace

// A section is local when its part before the first backslash is one of the known names, whatever
// the case. The whole part has to match: "SpecialX" and "Special " with its trailing space are not
// local, and SlaveFrame7 is while SlaveFrame8 is not.
TEST_F(QBAppProfileTest, LocalSections)
{
    struct Case {
        const char* section;
        bool local;
    };
    const Case cases[] = {
        { "MasterFrame", true },
        { "MasterFrame\\Bars", true },
        { "special", true },
        { "PANELFRAMES", true },
        { "SlaveFrame7", true },
        { "CachePanel\\x\\y", true },
        { "SpecialX", false },
        { "Masterframes", false },
        { "General", false },
        { "SlaveFrame8", false },
        { "Special ", false },
        { "", false },
        { "Modality\\CT", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CAppProfile::IsLocalSection(c.section) == TRUE, c.local) << c.section;
    EXPECT_FALSE(CAppProfile::IsLocalSection(nullptr));
}

TEST_F(QBAppProfileTest, ReadsAndWritesGoWhereTheSectionLives)
{
    // Registry first, without a store.
    AppProfile().WriteProfileInt("General", "ToolTips", 1);
    AppProfile().WriteProfileInt("General", "OnlyInRegistry", 7);
    AppProfile().WriteProfileInt("MasterFrame", "Left", 11);
    // The store gets its own Left=99 next to the registry's 11, so a local-only read that wrongly
    // asked the store would show up as 99.
    CProfileText* store = UseStore("[General]\r\nToolTips=0\r\n[MasterFrame]\r\nLeft=99\r\n");

    struct ReadCase {
        const char* section;
        const char* entry;
        int expected;
    };
    const ReadCase reads[] = {
        { "General", "ToolTips", 0 }, // the store wins over the registry
        { "General", "OnlyInRegistry", -1 }, // missing from the store: the default
        { "MasterFrame", "Left", 11 }, // local-only: the registry alone
        { "masterframe", "Left", 11 },
        { "Absent", "x", -1 },
    };
    for (const ReadCase& r : reads)
        EXPECT_EQ(AppProfile().GetProfileInt(r.section, r.entry, -1), r.expected)
            << r.section << "/" << r.entry;

    // The whole text is compared, so a new section or a changed entry anywhere in the store would
    // be noticed.
    std::string before = store->GetText();
    AppProfile().WriteProfileInt("MasterFrame", "Top", 5);
    EXPECT_EQ(store->GetText(), before); // a local-only write leaves the store alone
    EXPECT_EQ(RegistryInt("MasterFrame", "Top"), 5u);

    AppProfile().WriteProfileInt("General", "OnlyInRegistry", 8);
    // Unlike the local-only write above, this one must arrive in both places.
    EXPECT_EQ(store->GetInt("General", "OnlyInRegistry", -1), 8);
    EXPECT_EQ(RegistryInt("General", "OnlyInRegistry"), 8u);

    // The same number takes two forms: the text "0xff" in the store and a plain 255 in the
    // registry. The read that follows goes to the store and has to understand the prefix.
    AppProfile().WriteProfileHex("General", "Colour", 255);
    EXPECT_EQ(store->GetString("General", "Colour", ""), "0xff");
    EXPECT_EQ(RegistryInt("General", "Colour"), 255u);
    EXPECT_EQ(AppProfile().GetProfileInt("General", "Colour", 0), 255);

    // Any non-zero flag is stored as 1.
    AppProfile().WriteProfileBool("General", "Flag", 5);
    EXPECT_EQ(store->GetString("General", "Flag", ""), "1");
    EXPECT_TRUE(AppProfile().GetProfileBool("General", "Flag", FALSE));
    EXPECT_TRUE(AppProfile().GetProfileBool("General", "Missing", 42));

    // The value contains the characters that structure a profile text, so reading it back shows
    // that the line is split at its first equals sign and that brackets inside a value do not
    // start a section.
    AppProfile().WriteProfileString("General", "Name", "a=b [x]");
    EXPECT_EQ(AppProfile().GetProfileString("General", "Name", ""), "a=b [x]");
    // A null value deletes the entry. The first check asks the store; detaching it and asking
    // again shows that the registry copy has gone too.
    AppProfile().WriteProfileString("General", "Name", nullptr);
    EXPECT_EQ(AppProfile().GetProfileString("General", "Name", "gone"), "gone");
    UseStore(nullptr);
    EXPECT_EQ(AppProfile().GetProfileString("General", "Name", "gone"), "gone");
}

TEST_F(QBAppProfileTest, AnUnloadedStoreIsNotUsed)
{
    AppProfile().WriteProfileInt("General", "ToolTips", 1);
    // The pointer is not null, but a text of blank lines leaves the store unloaded. Reads and
    // writes then have to go to the registry as if no store were attached.
    UseStore("\r\n\r\n"); // unloaded
    EXPECT_EQ(AppProfile().GetProfileInt("General", "ToolTips", -1), 1);
    AppProfile().WriteProfileString("General", "S", "text");
    EXPECT_EQ(AppProfile().GetProfileString("General", "S", ""), "text");
    // Still empty: the string written above did not slip into the unloaded store.
    EXPECT_EQ(AppProfile().m_pProfileText->GetText(), "");
    EXPECT_TRUE(AppProfile().ProfileSectionExists("General"));
    EXPECT_FALSE(AppProfile().ProfileSectionExists("Other"));
}

TEST_F(QBAppProfileTest, RegistryStringsAndIntsKeepTheirTypes)
{
    // No store is attached, so both values go to the registry, which records a type with each. A
    // text store keeps none, and its entries can be read as numbers or strings.
    AppProfile().WriteProfileString("General", "Text", "12");
    AppProfile().WriteProfileInt("General", "Number", 12);
    // The registry profile gives integers only from numbers and strings only from strings.
    EXPECT_EQ(AppProfile().GetProfileInt("General", "Text", -1), -1);
    EXPECT_EQ(AppProfile().GetProfileString("General", "Number", "def"), "def");
    EXPECT_EQ(AppProfile().GetProfileString("General", "Text", ""), "12");
    // A null default is allowed and comes back as an empty string.
    EXPECT_EQ(AppProfile().GetProfileString("General", "Missing", nullptr), "");
}

// "ModalityX" begins with the same letters as the deleted section and must survive in both places:
// a subsection is recognised by the backslash after the name, not by a common beginning.
TEST_F(QBAppProfileTest, DeletingASectionTakesItsSubsectionsInBothStores)
{
    CProfileText* store = UseStore("[Modality]\r\na=1\r\n[ModalityX]\r\nb=2\r\n");
    AppProfile().WriteProfileInt("Modality\\CT", "w", 1);
    AppProfile().WriteProfileInt("Modality\\CT\\LightSettings", "l", 2);
    AppProfile().WriteProfileInt("ModalityX", "b", 2);
    std::string base = AppProfile().GetProfileRegistryPath();
    // Confirms the starting point; without it the later check for absence would also pass if the
    // key had never been created.
    ASSERT_TRUE(RegistryKeyExists(base + "\\Modality\\CT\\LightSettings"));

    EXPECT_TRUE(AppProfile().DeleteProfileSection("Modality"));
    EXPECT_FALSE(store->SectionExists("Modality"));
    EXPECT_TRUE(store->SectionExists("ModalityX"));
    EXPECT_FALSE(RegistryKeyExists(base + "\\Modality"));
    EXPECT_TRUE(RegistryKeyExists(base + "\\ModalityX"));
    // An empty name would address the whole profile, so it is refused and the base key stays.
    EXPECT_FALSE(AppProfile().DeleteProfileSection(""));
    EXPECT_TRUE(RegistryKeyExists(base));

    AppProfile().DeleteProfileEntry("ModalityX", "b");
    EXPECT_EQ(store->GetInt("ModalityX", "b", -1), -1);
    EXPECT_EQ(RegistryInt("ModalityX", "b"), 0xDEADu);
}

// General is in both places and Local in the registry alone. Where the store has the section it
// answers by itself; where it does not, the registry is asked.
TEST_F(QBAppProfileTest, SectionExistenceAndEnumerationFollowTheRouting)
{
    AppProfile().WriteProfileInt("General", "r1", 1);
    AppProfile().WriteProfileInt("General", "r2", 2);
    AppProfile().WriteProfileInt("Local", "l1", 1);
    AppProfile().WriteProfileInt("Local", "l2", 2);
    UseStore("[General]\r\ns1=1\r\n[SavedLayouts\\One]\r\nx=1\r\n");

    EXPECT_TRUE(
        AppProfile().ProfileSectionExists("SavedLayouts")); // a subsection counts in the store
    EXPECT_TRUE(AppProfile().ProfileSectionExists("Local"));
    EXPECT_FALSE(AppProfile().ProfileSectionExists("Manual"));
    EXPECT_EQ(AppProfile().OpenProfileValueEnum("Manual"), nullptr);
    EXPECT_EQ(AppProfile().OpenProfileValueEnum("Nothing"), nullptr);

    // Collects the entry names of one section. A null enumerator means that there is no such
    // section and must not be walked or closed; an opened one has to be closed after the walk.
    auto names = [](const char* section, int size) {
        std::vector<std::string> out;
        CProfileValueEnum* e = AppProfile().OpenProfileValueEnum(section);
        if (!e)
            return out;
        // size is both the real room and the limit passed on. A size of 2 holds one character and
        // the terminator, too little for "l1".
        std::vector<char> buf(static_cast<size_t>(size));
        while (AppProfile().NextProfileValue(e, buf.data(), size))
            out.emplace_back(buf.data());
        AppProfile().CloseProfileValueEnum(e);
        return out;
    };
    // r1 and r2 do not appear: the store's section takes the place of the registry's and is not
    // merged with it.
    EXPECT_EQ(names("General", 32), std::vector<std::string> { "s1" });
    EXPECT_EQ(names("Local", 32), (std::vector<std::string> { "l1", "l2" }));
    // The registry walk ends at a name longer than the buffer.
    EXPECT_EQ(names("Local", 2), std::vector<std::string> {});
}

TEST_F(QBAppProfileTest, EnumeratorKeepsTheStoreAlive)
{
    UseStore("[General]\r\na=1\r\nb=2\r\n");
    // The enumerator holds the store by itself, so it can outlive the application's reference.
    CProfileValueEnum* e = AppProfile().OpenProfileValueEnum("General");
    ASSERT_NE(e, nullptr);
    char name[8];
    ASSERT_TRUE(AppProfile().NextProfileValue(e, name, sizeof name));
    UseStore(nullptr); // the application lets go of its store while the walk runs
    EXPECT_TRUE(AppProfile().NextProfileValue(e, name, sizeof name));
    EXPECT_STREQ(name, "b");
    // Ends the enumerator's own hold on the store, which by now is the last one.
    AppProfile().CloseProfileValueEnum(e);
}

// Memory shared within one process could hide a value that never reached the disk. The child
// writes and ends, and the parent then reads what lies in the folder they share.
TEST_F(QBAppProfileTest, AFreshProcessReadsEverythingBack)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The fork copied the parent's open registry state; the child drops it and starts as a new
        // process would.
        CRegistryStore::ResetRoots();
        AppProfile().m_pProfileText = nullptr;
        // A failed check inside the child would be recorded in the child's memory and lost, so the
        // result travels in the exit status: 0 if all four writes worked, else 1.
        bool ok = AppProfile().WriteProfileInt("General", "ToolTips", 3)
            && AppProfile().WriteProfileString("MasterFrame", "Place", "0, 1, 2")
            && AppProfile().WriteMachineString("Special\\Monitors\\0", "CalibX", "1.25")
            && AppProfile().WriteMachineInt("Special", "Flag", 1);
        // Ends at once, without the thread sanitizer's exit check: it would count a worker
        // thread that an earlier test left to be joined at exit, which this copy does not have.
        syscall(SYS_exit_group, ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The exit status has a meaning only after a normal end, so this is asked first; a child ended
    // by a signal fails here.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // Makes the parent forget what it has loaded, so the values below come from the files.
    CRegistryStore::ResetRoots();
    EXPECT_EQ(AppProfile().GetProfileInt("General", "ToolTips", 0), 3);
    EXPECT_EQ(AppProfile().GetProfileString("MasterFrame", "Place", ""), "0, 1, 2");
    EXPECT_EQ(AppProfile().GetMachineString("Special\\Monitors\\0", "CalibX", ""), "1.25");
    EXPECT_TRUE(AppProfile().GetMachineBool("Special", "Flag", FALSE));
}

// Machine values are read and written in the registry alone, under a key outside the user's root.
TEST_F(QBAppProfileTest, MachineValues)
{
    EXPECT_EQ(AppProfile().GetMachineInt("Special", "Missing", 17), 17);
    EXPECT_EQ(AppProfile().OpenMachineKey(TRUE), nullptr); // nothing written yet

    // FALSE opens for writing and creates what is missing. The call above passed TRUE, which
    // creates nothing and so gave null.
    HKEY key = AppProfile().OpenMachineSubKey("Special", FALSE);
    ASSERT_NE(key, nullptr);
    const BYTE two[2] = { 0x34, 0x12 };
    const BYTE five[5] = { 1, 2, 3, 4, 5 };
    const char text[] = "ab";
    RegSetValueExA(key, "Short", 0, REG_BINARY, two, 2);
    RegSetValueExA(key, "Long", 0, REG_BINARY, five, 5);
    // The length of 3 counts the terminator.
    RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 3);
    RegCloseKey(key);

    struct Case {
        const char* name;
        int expected;
    };
    // The integer is built from the raw bytes of any type, lowest byte first, if they fit: 34 12
    // gives 0x1234, and "ab" with its terminator gives 61 62 00, that is 0x6261. Five bytes do not
    // fit in an int, so "Long" gives the default. The profile's integers are stricter and accept
    // only numbers.
    const Case cases[]
        = { { "Short", 0x1234 }, { "Long", -3 }, { "Text", 0x6261 }, { "Missing", -3 } };
    for (const Case& c : cases)
        EXPECT_EQ(AppProfile().GetMachineInt("Special", c.name, -3), c.expected) << c.name;

    EXPECT_TRUE(AppProfile().WriteMachineInt("Special", "N", -5));
    // Neither the key name nor the value name depends on case.
    EXPECT_EQ(AppProfile().GetMachineInt("special", "n", 0), -5);
    EXPECT_TRUE(AppProfile().GetMachineBool("Special", "N", FALSE));
    EXPECT_EQ(AppProfile().GetMachineString("Special", "N", "def"), "def"); // a number is no string
    EXPECT_TRUE(AppProfile().WriteMachineString("Special", "S", "value"));
    EXPECT_EQ(AppProfile().GetMachineString("Special", "S", nullptr), "value");
    EXPECT_TRUE(AppProfile().WriteMachineString("Special", "S", nullptr));
    EXPECT_EQ(AppProfile().GetMachineString("Special", "S", "gone"), "gone");

    // DeleteMachineValue opens the subkey as a writer does, creating it.
    EXPECT_FALSE(AppProfile().DeleteMachineValue("Created", "none"));
    // TRUE creates nothing, so a key found here was made by the failed delete just before.
    key = AppProfile().OpenMachineSubKey("Created", TRUE);
    EXPECT_NE(key, nullptr);
    RegCloseKey(key);

    // A null value name removes the whole subkey.
    ASSERT_TRUE(AppProfile().WriteMachineInt("Special\\Monitors\\1", "x", 1));
    // The whole of "Special" goes, with its nested keys and the value N, while the machine key
    // above it stays.
    EXPECT_TRUE(AppProfile().WriteMachineString("Special", nullptr, nullptr));
    EXPECT_EQ(AppProfile().GetMachineInt("Special\\Monitors\\1", "x", 0), 0);
    EXPECT_EQ(AppProfile().GetMachineInt("Special", "N", 0), 0);
    key = AppProfile().OpenMachineKey(TRUE);
    EXPECT_NE(key, nullptr);
    RegCloseKey(key);

    // The machine key lies in the machine root, not the user's.
    HKEY user = nullptr;
    EXPECT_NE(RegOpenKeyA(HKEY_CURRENT_USER, AppProfile().GetMachineKeyPath().c_str(), &user),
        ERROR_SUCCESS);
}

// Builds a tree with one value at the top and one two levels down, so that copying, moving and
// deleting each have to reach both.
TEST_F(QBAppProfileTest, RegistryTrees)
{
    HKEY key = nullptr;
    // Creates the levels in between as well; the later call for "Src" opens the key that this one
    // made.
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Src\\A\\B", &key), ERROR_SUCCESS);
    DWORD v = 42;
    RegSetValueExA(key, "v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Src", &key), ERROR_SUCCESS);
    RegSetValueExA(key, "top", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
    RegCloseKey(key);

    // Gives -1 when the key or the value is missing, which no test value here equals, so one
    // comparison covers both presence and content.
    auto readInt = [](HKEY root, const char* path, const char* name) -> int {
        HKEY k = nullptr;
        if (RegOpenKeyExA(root, path, 0, KEY_READ, &k) != ERROR_SUCCESS)
            return -1;
        DWORD value = 0;
        DWORD size = 4;
        LONG rc
            = RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(k);
        return rc == ERROR_SUCCESS ? static_cast<int>(value) : -1;
    };

    // Across roots.
    EXPECT_TRUE(AppProfile().CopyRegistryTree(HKEY_CURRENT_USER, "Src", HKEY_LOCAL_MACHINE, "Dst"));
    EXPECT_EQ(readInt(HKEY_LOCAL_MACHINE, "Dst\\A\\B", "v"), 42);
    EXPECT_EQ(readInt(HKEY_LOCAL_MACHINE, "Dst", "top"), 42);
    // A copy leaves its source in place; the move further down must not.
    EXPECT_EQ(readInt(HKEY_CURRENT_USER, "Src\\A\\B", "v"), 42);

    // Onto itself (names differing in case) and into itself: nothing happens.
    EXPECT_FALSE(AppProfile().MoveRegistryTree(HKEY_CURRENT_USER, "Src", HKEY_CURRENT_USER, "SRC"));
    // The target lies inside the source, so the walk would meet its own copies and have no natural
    // end. The refusal comes before anything is created, as the -1 for "In" shows.
    EXPECT_FALSE(
        AppProfile().CopyRegistryTree(HKEY_CURRENT_USER, "Src", HKEY_CURRENT_USER, "src\\A\\In"));
    EXPECT_EQ(readInt(HKEY_CURRENT_USER, "Src\\A\\B", "v"), 42);
    EXPECT_EQ(readInt(HKEY_CURRENT_USER, "Src\\A\\In", "v"), -1);

    EXPECT_TRUE(
        AppProfile().MoveRegistryTree(HKEY_CURRENT_USER, "Src", HKEY_CURRENT_USER, "Moved"));
    EXPECT_EQ(readInt(HKEY_CURRENT_USER, "Moved\\A\\B", "v"), 42);
    EXPECT_EQ(readInt(HKEY_CURRENT_USER, "Src", "top"), -1);

    EXPECT_TRUE(AppProfile().ClearRegistryKey(HKEY_CURRENT_USER, "Moved"));
    // Starts at 9 so that the zeros below have to come from the query.
    DWORD subKeys = 9;
    DWORD values = 9;
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Moved", &key), ERROR_SUCCESS);
    RegQueryInfoKeyA(key, &subKeys, &values);
    RegCloseKey(key);
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(values, 0u);
    // Clearing a key that does not exist creates it empty; clearing one that does exist removes
    // the contents but keeps the key.
    EXPECT_TRUE(AppProfile().ClearRegistryKey(HKEY_CURRENT_USER, "NewEmpty"));
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "NewEmpty", &key), ERROR_SUCCESS);
    RegCloseKey(key);

    EXPECT_TRUE(AppProfile().DeleteRegistryTree(HKEY_LOCAL_MACHINE, "Dst"));
    EXPECT_EQ(readInt(HKEY_LOCAL_MACHINE, "Dst", "top"), -1);
    // The second delete finds nothing and reports that.
    EXPECT_FALSE(AppProfile().DeleteRegistryTree(HKEY_LOCAL_MACHINE, "Dst"));
}

// A tree walk ends at the first value that is too large and does not skip it, so the values after
// it are not copied either.
TEST_F(QBAppProfileTest, TreeWalksStopAtOverlongNames)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Src", &key), ERROR_SUCCESS);
    DWORD v = 1;
    std::string longName(401, 'n');
    // "a" comes before the long name and "z" after it both in the order written and in the
    // alphabet, so the result shows where the walk stopped.
    RegSetValueExA(key, "a", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
    RegSetValueExA(key, longName.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
    RegSetValueExA(key, "z", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
    RegCloseKey(key);
    // The copy reports success although it ended early, so its return value does not tell whether
    // the tree is complete.
    ASSERT_TRUE(AppProfile().CopyRegistryTree(HKEY_CURRENT_USER, "Src", HKEY_CURRENT_USER, "Dst"));
    DWORD values = 0;
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Dst", &key), ERROR_SUCCESS);
    RegQueryInfoKeyA(key, nullptr, &values);
    RegCloseKey(key);
    EXPECT_EQ(values, 1u); // "a" only: the long name ended the walk

    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Src2", &key), ERROR_SUCCESS);
    // One byte over the limit of 16000.
    std::vector<BYTE> big(16001, 1);
    RegSetValueExA(key, "a", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
    RegSetValueExA(key, "big", 0, REG_BINARY, big.data(), static_cast<DWORD>(big.size()));
    RegSetValueExA(key, "z", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
    RegCloseKey(key);
    ASSERT_TRUE(
        AppProfile().CopyRegistryTree(HKEY_CURRENT_USER, "Src2", HKEY_CURRENT_USER, "Dst2"));
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Dst2", &key), ERROR_SUCCESS);
    RegQueryInfoKeyA(key, nullptr, &values);
    RegCloseKey(key);
    EXPECT_EQ(values, 1u); // data over 16000 bytes ends it as well
}

TEST_F(QBAppProfileTest, Placements)
{
    WINDOWPLACEMENT p;
    InitWindowPlacement(&p, 10, 20, 810, 620);
    // Three four-byte fields, two points of eight bytes and a rectangle of sixteen: 12 + 16 + 16 =
    // 44.
    EXPECT_EQ(p.length, 44u);
    EXPECT_EQ(p.showCmd, SW_SHOWNORMAL);
    EXPECT_EQ(p.ptMinPosition.x, -1);
    EXPECT_EQ(p.ptMaxPosition.y, -1);
    EXPECT_TRUE(WriteProfilePlacement(&p, "MasterFrame", "Placement"));
    // Ten numbers: the flags, the show command, the minimised and maximised positions and the four
    // sides of the rectangle. The length field is not stored.
    EXPECT_EQ(AppProfile().GetProfileString("MasterFrame", "Placement", ""),
        "0, 1, -1, -1, -1, -1, 10, 20, 810, 620");

    struct Case {
        const char* text;
        bool ok;
    };
    // A text is taken whole or not at all. "0, 1, -1" starts with three good numbers, but none of
    // them may reach the caller's structure.
    const Case cases[] = {
        { "0, 1, -1, -1, -1, -1, 10, 20, 810, 620", true },
        { "2, 3, 4, 5, 6, 7, 8, 9, 10, 11", true },
        { "0, 1, -1", false },
        { "", false },
        { "a, b, c, d, e, f, g, h, i, j", false },
    };
    for (const Case& c : cases) {
        AppProfile().WriteProfileString("General", "P", c.text);
        WINDOWPLACEMENT q;
        // Filled with a rectangle that no row contains, so a partly applied text would show in the
        // comparison.
        InitWindowPlacement(&q, 1, 2, 3, 4);
        WINDOWPLACEMENT before = q;
        EXPECT_EQ(GetProfilePlacement(&q, "General", "P") == TRUE, c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(FormatPlacementText(q), c.text);
        else
            EXPECT_EQ(FormatPlacementText(q), FormatPlacementText(before)) << c.text;
    }
}

// Writes one user value and one machine value, so that both registry roots leave something on disk
// to check.
TEST_F(QBAppProfileTest, NothingCreatedIsOpenToOtherUsers)
{
    AppProfile().WriteProfileInt("General", "x", 1);
    AppProfile().WriteMachineInt("Special", "y", 1);
    std::string settings = Folders::SettingsFolder();
    // The walk lists the folders below the home as well as the files, so both have to be closed to
    // others.
    for (const auto& entry : fs::recursive_directory_iterator(m_home)) {
        unsigned mode = Folders::FileMode(entry.path().string());
        // 0077 keeps the bits of the group and of all others. A mode of 0600 leaves 0 and passes;
        // 0644 leaves 0044 and fails.
        EXPECT_EQ(mode & 0077u, 0u) << entry.path();
    }
}
