/*
 * Checks that the helpers for sharing files, folders and registry keys set owner-only modes, and
 * that they open things to a group only after SetAccessSharingGroup has named one. Every test
 * works in its own folder, with QUORBEX_HOME pointing into it so that the registry files land
 * there too. The sharing group, the environment variable and the registry roots are shared by the
 * whole process. The fixture therefore resets them around each test, and the roots are reset after
 * every change of the variable.
 */
#include "app/AccessRights.h"
#include "platform/Folders.h"
#include "platform/Registry.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

class AccessRightsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* home = std::getenv("QUORBEX_HOME");
        m_savedHome = home ? home : "";
        m_root = MakeTestFolder("qbaccess");
        fs::create_directories(m_root / "home");
        setenv("QUORBEX_HOME", (m_root / "home").c_str(), 1);
        CRegistryStore::ResetRoots();
    }
    void TearDown() override
    {
        // A test may leave a group set, even one that does not exist. The empty name brings back
        // owner-only rights for the next test.
        SetAccessSharingGroup("");
        setenv("QUORBEX_HOME", m_savedHome.c_str(), 1);
        CRegistryStore::ResetRoots();
        fs::remove_all(m_root);
    }
    // The mode is set explicitly after creation, since the mode that fopen gives depends on the
    // process's umask.
    std::string Touch(const char* name, fs::perms perms)
    {
        std::string path = (m_root / name).string();
        FILE* f = std::fopen(path.c_str(), "w");
        if (f)
            std::fclose(f);
        fs::permissions(path, perms);
        return path;
    }
    std::string m_savedHome;
    fs::path m_root;
};

} // namespace

TEST_F(AccessRightsTest, GrantingToEveryoneKeepsThingsPrivate)
{
    std::string file = Touch("f", fs::perms(0666));
    std::string dir = (m_root / "d").string();
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms(0777));

    EXPECT_TRUE(GrantEveryoneFileAccess(file.c_str()));
    EXPECT_TRUE(GrantEveryoneFullAccess(dir.c_str(), kAccessObjectFile));
    // The file goes from 0666 to 0600. The folder goes from 0777 to 0700, because its owner needs
    // the execute bit to enter it.
    EXPECT_EQ(Folders::FileMode(file), 0600u);
    EXPECT_EQ(Folders::FileMode(dir), 0700u);

    // A null path, a file path passed off as a registry key and a missing file each make the call
    // return false.
    EXPECT_FALSE(GrantEveryoneFullAccess(nullptr, kAccessObjectFile));
    EXPECT_FALSE(GrantEveryoneFullAccess(file.c_str(), kAccessObjectRegistryKey));
    EXPECT_FALSE(GrantEveryoneFileAccess((m_root / "missing").c_str()));
}

TEST_F(AccessRightsTest, SharedDirectories)
{
    std::string made = (m_root / "new").string();
    EXPECT_TRUE(CreateSharedDirectory(made.c_str()));
    EXPECT_EQ(Folders::FileMode(made), 0700u);

    // An existing folder is fine, and gets the rights all the same.
    fs::permissions(made, fs::perms(0755));
    EXPECT_TRUE(CreateSharedDirectory(made.c_str()));
    EXPECT_EQ(Folders::FileMode(made), 0700u);

    // Only the last folder of a path is created, so a missing parent is a failure.
    EXPECT_FALSE(CreateSharedDirectory((m_root / "no" / "parent").c_str()));
    EXPECT_FALSE(CreateSharedDirectory(nullptr));
}

TEST_F(AccessRightsTest, TheInstallerSharesWithAGroupNeverWithEveryone)
{
    // The process's own group is used because an ordinary user may hand a file only to a group
    // they belong to.
    const group* own = getgrgid(getegid());
    ASSERT_NE(own, nullptr);
    SetAccessSharingGroup(own->gr_name);
    std::string file = Touch("f", fs::perms(0666));
    std::string made = (m_root / "shared").string();
    EXPECT_TRUE(CreateSharedDirectory(made.c_str()));
    EXPECT_TRUE(GrantEveryoneFileAccess(file.c_str()));
    // The mask leaves out special bits such as setgid, which a folder may carry besides its
    // rights.
    EXPECT_EQ(Folders::FileMode(made) & 0777u, 0770u);
    EXPECT_EQ(Folders::FileMode(file), 0660u);

    // With an unknown group the grant fails, and the file still has no rights for others.
    SetAccessSharingGroup("no-such-group-qb");
    EXPECT_FALSE(GrantEveryoneFileAccess(file.c_str()));
    EXPECT_EQ(Folders::FileMode(file) & 0007u, 0u);
}

TEST_F(AccessRightsTest, SharedRegistryKeys)
{
    // A key that is not null to begin with shows that a failed open sets it to null.
    HKEY key = reinterpret_cast<HKEY>(0x1);
    EXPECT_FALSE(OpenRegistryKeyShared(HKEY_LOCAL_MACHINE, "Software\\Missing", &key));
    EXPECT_EQ(key, nullptr);

    HKEY created = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Halvern", &created), ERROR_SUCCESS);
    RegCloseKey(created);
    // Creating the key has written this file. It is loosened to 0644 so that 0600 afterwards must
    // come from the shared open.
    std::string file = (m_root / "home" / "settings" / "machine.reg").string();
    fs::permissions(file, fs::perms(0644));
    EXPECT_TRUE(OpenRegistryKeyShared(HKEY_LOCAL_MACHINE, "Software\\Halvern", &key));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(Folders::FileMode(file), 0600u);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Without an out key the key is closed again.
    EXPECT_TRUE(OpenRegistryKeyShared(HKEY_LOCAL_MACHINE, "Software\\Halvern", nullptr));
    EXPECT_FALSE(GrantEveryoneHandleAccess(nullptr, kAccessObjectRegistryKey));
}

TEST_F(AccessRightsTest, RootIsAnAdministrator)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    EXPECT_TRUE(IsAdministrator());
}
