#include "platform/Folders.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Sets environment variables for one test and puts the old values back.
class EnvGuard
{
public:
    void Set(const char* name, const char* value)
    {
        Remember(name);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second.first)
                setenv(it->first.c_str(), it->second.second.c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    void Remember(const char* name)
    {
        const char* old = std::getenv(name);
        m_saved.emplace_back(name, std::make_pair(old != nullptr, old ? old : ""));
    }
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> m_saved;
};

class FoldersTest : public ::testing::Test
{
protected:
    void SetUp() override { m_root = MakeTestFolder("qbfolders"); }
    void TearDown() override { fs::remove_all(m_root); }
    fs::path m_root;
    EnvGuard m_env;
};

} // namespace

TEST_F(FoldersTest, AllWritableFoldersLieBelowTheHomeAndArePrivate)
{
    std::string home = (m_root / "home").string();
    m_env.Set("QUORBEX_HOME", (home + "/").c_str());
    struct Case {
        std::string (*get)();
        const char* expected;
    };
    const Case cases[]
        = { { Folders::SettingsFolder, "settings" }, { Folders::UserDataFolder, "data" },
              { Folders::CacheFolder, "cache" }, { Folders::TempFolder, "tmp" } };
    for (const Case& c : cases) {
        std::string folder = c.get();
        EXPECT_EQ(folder, home + "/" + c.expected);
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_EQ(Folders::FileMode(folder), 0700u) << folder;
    }
}

TEST_F(FoldersTest, WithoutHomeTheXdgFoldersAreUsed)
{
    m_env.Set("QUORBEX_HOME", nullptr);
    m_env.Set("HOME", (m_root / "user").c_str());
    m_env.Set("XDG_CONFIG_HOME", (m_root / "cfg").c_str());
    m_env.Set("XDG_DATA_HOME", "relative/is/ignored");
    m_env.Set("XDG_CACHE_HOME", nullptr);
    EXPECT_EQ(Folders::SettingsFolder(), (m_root / "cfg" / "quorbex").string());
    EXPECT_EQ(Folders::UserDataFolder(), (m_root / "user" / ".local/share/quorbex").string());
    EXPECT_EQ(Folders::CacheFolder(), (m_root / "user" / ".cache/quorbex").string());
}

TEST_F(FoldersTest, SharedTempFolderIsOnlyUsedWhenItIsReallyOurs)
{
    m_env.Set("QUORBEX_HOME", nullptr);
    m_env.Set("TMPDIR", m_root.c_str());
    fs::path expected = m_root / ("quorbex-" + std::to_string(geteuid()));

    // Someone planted a link under our name: it must not be followed.
    fs::create_directories(m_root / "elsewhere");
    fs::create_directory_symlink(m_root / "elsewhere", expected);
    std::string taken = Folders::TempFolder();
    EXPECT_NE(taken, expected.string());
    EXPECT_EQ(taken.rfind(expected.string() + "-", 0), 0u) << taken;
    EXPECT_EQ(Folders::FileMode(taken), 0700u);
    fs::remove(expected);

    // Our own folder with loose rights is tightened and used.
    fs::create_directory(expected);
    fs::permissions(expected, fs::perms(0755));
    EXPECT_EQ(Folders::TempFolder(), expected.string());
    EXPECT_EQ(Folders::FileMode(expected.string()), 0700u);
}

TEST_F(FoldersTest, PathTexts)
{
    struct Case {
        const char* in;
        const char* native;
    };
    const Case cases[] = { { "QBData\\x.qbr", "QBData/x.qbr" },
        { "\\\\host\\share", "//host/share" }, { "a/b\\c", "a/b/c" }, { "", "" } };
    for (const Case& c : cases)
        EXPECT_EQ(Folders::ToNativePath(c.in), c.native) << c.in;
    EXPECT_EQ(Folders::JoinPath("/a", "b"), "/a/b");
    EXPECT_EQ(Folders::JoinPath("/a/", "/b"), "/a/b");
    EXPECT_EQ(Folders::JoinPath("", "b"), "b");
}

TEST_F(FoldersTest, CreatePrivateFoldersMakesTheWholePath)
{
    std::string deep = (m_root / "x" / "y" / "z").string();
    EXPECT_TRUE(Folders::CreatePrivateFolders(deep + "/"));
    for (const char* part : { "x", "x/y", "x/y/z" })
        EXPECT_EQ(Folders::FileMode((m_root / part).string()), 0700u) << part;
    EXPECT_TRUE(Folders::CreatePrivateFolders(deep)); // already there

    std::string file = (m_root / "file").string();
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_FALSE(Folders::CreatePrivateFolders(file + "/below"));
    EXPECT_FALSE(Folders::CreatePrivateFolder(file));
    EXPECT_FALSE(Folders::CreatePrivateFolder((m_root / "missing" / "child").string()));
}

TEST_F(FoldersTest, ModesPrivateOrGroupNeverOthers)
{
    std::string dir = (m_root / "d").string();
    std::string file = (m_root / "f").string();
    fs::create_directory(dir);
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    fs::permissions(dir, fs::perms(0777));
    fs::permissions(file, fs::perms(0666));
    EXPECT_TRUE(Folders::MakePrivate(dir));
    EXPECT_TRUE(Folders::MakePrivate(file));
    EXPECT_EQ(Folders::FileMode(dir), 0700u);
    EXPECT_EQ(Folders::FileMode(file), 0600u);
    EXPECT_FALSE(Folders::MakePrivate((m_root / "none").string()));

    EXPECT_FALSE(Folders::ShareWithGroup(file, "no-such-group-qb"));
    EXPECT_FALSE(Folders::ShareWithGroup(file, ""));
    // Our own primary group is one we may hand files to.
    const group* own = getgrgid(getegid());
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(Folders::ShareWithGroup(dir, own->gr_name));
    EXPECT_TRUE(Folders::ShareWithGroup(file, own->gr_name));
    EXPECT_EQ(Folders::FileMode(dir), 02770u);
    EXPECT_EQ(Folders::FileMode(file), 0660u);
}
