// Desktop entries as the setup programs write them: the command line a desktop will run, and
// the target and arguments read back.
#include "SetupTestSupport.h"

#include "setup/DesktopEntries.h"

#include <gtest/gtest.h>

namespace
{

using namespace setuptest;

// Quotes group and are then dropped, even in the middle of a word: -f"/a b/uninst.isu" becomes the
// one argument -f/a b/uninst.isu. An empty pair still counts, so a "" b gives three arguments. A
// quote left open makes the call fail.
TEST(DesktopEntriesTest, SplitsArgumentsAtBlanksAndGroupsQuotedOnes)
{
    struct Case {
        const char* text;
        bool ok;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "", true, {} },
        { "  -standby  ", true, { "-standby" } },
        { "-f\"/a b/uninst.isu\" -c\"/a b/qbuninst\"", true,
            { "-f/a b/uninst.isu", "-c/a b/qbuninst" } },
        { "a \"\" b", true, { "a", "", "b" } },
        { "\"open", false, {} },
    };
    for (const Case& c : cases) {
        // The stale element must be gone after a successful call: the empty text expects an empty
        // list, so a split that only appended would fail here.
        std::vector<std::string> arguments { "stale" };
        EXPECT_EQ(DesktopEntries::SplitArguments(c.text, &arguments), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(arguments, c.expected) << c.text;
        }
    }
}

TEST(DesktopEntriesTest, WritesAnExecLineTheDesktopRunsAsGivenAndReadsItBack)
{
    struct Case {
        std::string target;
        std::string arguments;
        const char* execLine;
    };
    const Case cases[] = {
        { "/opt/q/bin/quorbex", "-standby", "Exec=/opt/q/bin/quorbex -standby\n" },
        { "/opt/my q/bin/quorbex", "", "Exec=\"/opt/my q/bin/quorbex\"\n" },
        // Reserved characters stay data: quoted, with '$' and '"' escaped and the escape itself
        // doubled by the key's own escaping; '%' is no field code.
        { "/opt/$HOME/x", "\"a\"\"b\" 100%", "Exec=\"/opt/\\\\$HOME/x\" ab 100%%\n" },
    };
    CFreshMachine machine("entries");
    for (const Case& c : cases) {
        const fs::path file = machine.Root() / "entry.desktop";
        DesktopEntries::CEntry entry;
        entry.name = "Name";
        entry.target = c.target;
        entry.arguments = c.arguments;
        // The line feed must be escaped in the file. Written raw it would end the key's line, and
        // the folder read back would stop at "/opt/q".
        entry.workingFolder = "/opt/q\nwith line";
        ASSERT_TRUE(DesktopEntries::Write(file, entry));
        const std::string text = ReadFile(file);
        EXPECT_NE(text.find(c.execLine), std::string::npos) << text;
        DesktopEntries::CEntry back;
        ASSERT_TRUE(DesktopEntries::Read(file, &back));
        EXPECT_EQ(back.target, c.target);
        // The arguments come back exactly as given, which the Exec line alone could not provide:
        // the third case's "a""b" 100% stands there as ab 100%%, with its quotes gone.
        EXPECT_EQ(back.arguments, c.arguments);
        EXPECT_EQ(back.workingFolder, entry.workingFolder);
    }
}

TEST(DesktopEntriesTest, ArgumentsWithAnOpenQuoteWriteNoEntryAndForeignFilesReadAsNone)
{
    CFreshMachine machine("foreign");
    DesktopEntries::CEntry entry;
    entry.target = "/bin/x";
    entry.arguments = "\"open";
    EXPECT_FALSE(DesktopEntries::Write(machine.Root() / "bad.desktop", entry));
    EXPECT_FALSE(fs::exists(machine.Root() / "bad.desktop"));

    WriteFile(machine.Root() / "other.desktop", "[Desktop Entry]\nType=Application\nExec=foo\n");
    DesktopEntries::CEntry read;
    // An entry with a plain Exec line is not enough for Read: it returns false and leaves the
    // target empty.
    EXPECT_FALSE(DesktopEntries::Read(machine.Root() / "other.desktop", &read));
    EXPECT_TRUE(read.target.empty());
}

} // namespace
