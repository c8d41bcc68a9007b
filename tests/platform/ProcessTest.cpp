/*
 * Exercises name lookup and loading of shared libraries, running a program to its end, and
 * starting one without waiting, all against the real system. The programs run are mostly /bin/sh
 * scripts that check their own arguments or folder and answer through the exit code, so a single
 * returned number carries the verdict. Tests that need files build a folder with TempFolder and
 * remove it as their last step.
 */
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

fs::path TempFolder(const std::string& name)
{
    // The process id keeps two runs at the same time apart. Within one run only the name differs,
    // so each test needs its own, or remove_all would wipe another's folder.
    fs::path dir = fs::temp_directory_path() / (name + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(CDynamicLibrary, CandidatesForWindowsNames)
{
    const std::string here = ProgramDirectory();
    struct Case {
        std::string name;
        std::vector<std::string> expected;
    };
    // A bare name is tried beside the program first, then left to the loader's search; a name with
    // a folder stays in that folder. Lower-case spellings are added only where they differ from
    // the given one.
    const Case cases[] = {
        { "mdpcint.dll",
            { here + "/libmdpcint.so", here + "/mdpcint.so", "libmdpcint.so", "mdpcint.so" } },
        { "Spell.DLL",
            { here + "/libSpell.so", here + "/Spell.so", here + "/libspell.so", here + "/spell.so",
                "libSpell.so", "Spell.so", "libspell.so", "spell.so" } },
        { "/opt/x/ab.dll", { "/opt/x/libab.so", "/opt/x/ab.so" } },
        { "C:\\plug\\ab.dll", { "C:/plug/libab.so", "C:/plug/ab.so" } },
        { "libz.so.1", { here + "/libz.so.1", "libz.so.1" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDynamicLibrary::Candidates(c.name), c.expected) << c.name;
}

TEST(CDynamicLibrary, LoadsByDllNameAndFindsSymbols)
{
    const fs::path dir = TempFolder("qbdl");
    // A library named the Linux way in a folder, asked for by its Windows name.
    fs::create_symlink("/lib/x86_64-linux-gnu/libm.so.6", dir / "libmathx.so");
    CDynamicLibrary lib;
    ASSERT_TRUE(lib.Load((dir / "MathX.dll").string())) << lib.Error();
    // The folder holds only the lower-case link, so Path() must name the candidate that opened,
    // not the name asked for.
    EXPECT_EQ(lib.Path(), (dir / "libmathx.so").string());
    auto cosine = lib.Function<double (*)(double)>("cos");
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(lib.Symbol("no_such_symbol_here"), nullptr);

    CDynamicLibrary moved(std::move(lib));
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_TRUE(moved.IsLoaded());
    moved.Free();
    EXPECT_EQ(moved.Symbol("cos"), nullptr);
    fs::remove_all(dir);
}

TEST(CDynamicLibrary, MissingOrBrokenLibrariesFailWithAReason)
{
    const fs::path dir = TempFolder("qbdlbad");
    // This file is found under the name broken.dll but is no library, so it fails in the loader
    // rather than in the search.
    std::ofstream(dir / "libbroken.so") << "not a library";
    for (const std::string& name :
        { std::string("no_such_lib_anywhere.dll"), std::string(), (dir / "broken.dll").string() }) {
        CDynamicLibrary lib;
        EXPECT_FALSE(lib.Load(name)) << name;
        EXPECT_FALSE(lib.IsLoaded());
        EXPECT_FALSE(lib.Error().empty()) << name;
        EXPECT_EQ(lib.Symbol("x"), nullptr);
    }
    fs::remove_all(dir);
}

TEST(RunProcess, ArgumentsArriveUntouchedAndExitCodeReturns)
{
    // Shell metacharacters in an argument must reach the program as plain text.
    const std::string tricky = "a b; exit 9 $(false) `x` \"q\" 'r' *";
    // The word "sh" after the script becomes $0, which makes the two copies $1 and $2.
    EXPECT_EQ(RunProcess("/bin/sh", { "-c", "test \"$1\" = \"$2\"", "sh", tricky, tricky }), 0);
    EXPECT_EQ(RunProcess("/bin/sh", { "-c", "exit 7" }), 7);
    EXPECT_EQ(RunProcess("/no/such/program", {}), -1);
    EXPECT_EQ(RunProcess("", {}), -1);
    EXPECT_EQ(RunProcess("sh", { "-c", "exit 4" }), 4) << "found along PATH";
    EXPECT_EQ(RunProcess("no-such-program-anywhere", {}), -1);
    EXPECT_EQ(RunProcess("/bin/sh", { "-c", "exit 0" }, "/no/such/folder"), -1);
}

TEST(RunProcess, FileThatCannotRun)
{
    const fs::path dir = TempFolder("qbnoexec");
    const fs::path text = dir / "text";
    std::ofstream(text) << "plain text\n";
    fs::permissions(text, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(RunProcess(text.string(), {}), -1) << "not executable";
    fs::permissions(text, fs::perms::owner_all);
    // Without a #! line or a binary format the kernel refuses the file. Handing it to a shell
    // instead would give the shell's exit code, not -1.
    EXPECT_EQ(RunProcess(text.string(), {}), -1) << "executable, but no program";
    fs::remove_all(dir);
}

TEST(RunProcess, WorkingDirectory)
{
    // pwd -P prints the path with links resolved, so the expected path must be resolved too.
    const fs::path dir = fs::canonical(TempFolder("qbwd"));
    EXPECT_EQ(RunProcess("/bin/sh", { "-c", "test \"$(pwd -P)\" = \"$1\"", "sh", dir.string() },
                  dir.string()),
        0);
    fs::remove_all(dir);
}

TEST(LaunchProcess, StartsWithoutWaiting)
{
    const fs::path dir = TempFolder("qblaunch");
    const fs::path marker = dir / "done";
    long long pid = 0;
    ASSERT_TRUE(
        LaunchProcess("/bin/sh", { "-c", "echo ok > \"$1\"", "sh", marker.string() }, {}, &pid));
    EXPECT_GT(pid, 0);
    // Waits at most 500 times 10 ms, about 5 seconds, and stops as soon as the marker appears.
    for (int i = 0; i < 500 && !fs::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_FALSE(LaunchProcess("/no/such/program", {}, {}, &pid));
    // A failed start must overwrite the id left by the earlier successful one.
    EXPECT_EQ(pid, 0);
    EXPECT_FALSE(LaunchProcess("/bin/sh", { "-c", "true" }, "/no/such/folder"));
    fs::remove_all(dir);
}

} // namespace
