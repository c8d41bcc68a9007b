// The exported host services that need no study: the export table, the server text, profile
// values of a loaded plug-in, and null handles.
#include "PluginTestSupport.h"

#include "app/AppProfile.h"
#include "app/AppSessions.h"
#include "plugins/ExportTable.h"
#include "plugins/QBPlugin.h"
#include "server/ServerClient.h"
#include "support/TestPaths.h"

#include <fstream>
#include <set>

namespace
{

// Copies a text from an exported service and frees it with QBFree; the pointer is dead afterwards.
// A null result becomes "(null)" so that it can be compared.
std::string Take(char* text)
{
    std::string copy = text ? text : "(null)";
    QBFree(text);
    return copy;
}

} // namespace

TEST(CHostExports, EveryListedNameHasItsAddress)
{
    std::ifstream list(TestSourceDir() + "/tests/plugins/ExportedNames.txt");
    // A set merges repeated lines, so its size counts different names. A list that cannot be
    // opened leaves it empty and fails the count below.
    std::set<std::string> names;
    std::string name;
    while (std::getline(list, name))
        if (!name.empty())
            names.insert(name);
    EXPECT_EQ(names.size(), 135u);
    // The table must be as long as the list; together with the lookup of each name this catches an
    // export added to only one of them. A new export changes both numbers.
    EXPECT_EQ(HostExportCount(), 135);
    for (const std::string& listed : names)
        EXPECT_NE(CPluginManager::GetHostExport(listed), nullptr) << listed;
    EXPECT_EQ(CPluginManager::GetHostExport("QBNoSuchService"), nullptr);
    // The aliases are the services they stand for, or forward to them.
    EXPECT_NE(CPluginManager::GetHostExport("QBGetPalceOfWindow"), nullptr);
}

TEST(CHostExports, TheServerTextShowsAPortOnlyWhenItIsNotTheSchemesOwn)
{
    // The session is shared by the whole application, so it is saved here and put back at the end.
    // The loop uses only EXPECT, which does not return early and skip that.
    const CServerSessionInfo before = AppSessions().ServerClient().Info(false);
    struct Case {
        const char* scheme;
        const char* host;
        WORD port;
        const char* text;
    };
    // Port 443 is left out for https but shown for http, so the rule depends on the scheme and not
    // on the number alone. Without a host there is no text at all.
    const Case cases[] = {
        { "https", "images.example", 8443, "https://images.example:8443" },
        { "https", "images.example", 443, "https://images.example" },
        { "http", "images.example", 80, "http://images.example" },
        { "http", "images.example", 443, "http://images.example:443" },
        { "http", "", 80, "(null)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CServerSessionInfo info;
        info.scheme = c.scheme;
        info.host = c.host;
        info.port = c.port;
        AppSessions().ServerClient().SetSession(false, info, nullptr);
        EXPECT_EQ(Take(QBGetCurrentServer()), c.text);
    }
    AppSessions().ServerClient().SetSession(false, before, nullptr);
}

using CProfileExports = CInstalledPluginManager;

// Flag 0 selects the user's store under "General" and flag 1 the machine's under "Special"; the
// plug-in's id and the section complete the path.
TEST_F(CProfileExports, ValuesLiveUnderThePlugInsSectionOfEitherStore)
{
    ASSERT_TRUE(Manager().LoadPluginByPath(TestPluginPath("qbtest_reader")));
    const char* id = "test.reader";
    const std::string user = "General/plugins/test.reader/view";
    const std::string machine = "Special/plugins/test.reader/view";

    EXPECT_TRUE(QBWriteProfileInt(id, 0, "view", "count", 12));
    // Read past the export first, which proves the path, and then through the export, which proves
    // that both directions agree.
    EXPECT_EQ(AppProfile().GetProfileInt(user.c_str(), "count", -1), 12);
    EXPECT_EQ(QBGetProfileInt(id, 0, "view", "count", -1), 12);
    EXPECT_TRUE(QBWriteProfileHex(id, 0, "view", "mask", 255));
    // A value written in hexadecimal reads back through the plain integer getter as 255.
    EXPECT_EQ(QBGetProfileInt(id, 0, "view", "mask", -1), 255);
    EXPECT_TRUE(QBWriteProfileString(id, 1, "view", "name", "axial"));
    EXPECT_EQ(AppProfile().GetMachineString(machine.c_str(), "name", ""), "axial");
    EXPECT_EQ(Take(QBGetProfileString(id, 1, "view", "name", "none")), "axial");
    EXPECT_TRUE(QBWriteProfileBool(id, 1, "view", "on", 1));
    EXPECT_EQ(QBGetProfileBool(id, 1, "view", "on", 0), 1);

    // The delete with the machine flag takes the key from both stores.
    AppProfile().WriteProfileString(machine.c_str(), "name", "user copy");
    // The line before planted a user copy under the machine path, so both stores hold the key and
    // both must lose it.
    QBDeleteProfileEntry(id, 1, "view", "name");
    EXPECT_EQ(AppProfile().GetMachineString(machine.c_str(), "name", "gone"), "gone");
    EXPECT_EQ(AppProfile().GetProfileString(machine.c_str(), "name", "gone"), "gone");

    // A plug-in id that is not loaded reads the default and writes nothing.
    EXPECT_EQ(QBGetProfileInt("test.none", 0, "view", "count", 7), 7);
    EXPECT_EQ(Take(QBGetProfileString("test.none", 0, "view", "count", "d")), "d");
    EXPECT_EQ(QBWriteProfileInt("test.none", 0, "view", "count", 5), 0);
    // The refused write must not leave a section behind for the unknown id.
    EXPECT_EQ(AppProfile().GetProfileInt("General/plugins/test.none/view", "count", -1), -1);
}

TEST(CHostExports, NullHandlesGiveTheFailureResult)
{
    EXPECT_EQ(QBGetViewCount(nullptr), 0);
    EXPECT_EQ(QBGetView(nullptr, 0), nullptr);
    EXPECT_EQ(QBGetActiveView(nullptr), 0);
    EXPECT_EQ(QBGetImagePanelOfView(nullptr), nullptr);
    EXPECT_EQ(QBGetPlaceOfImagePanel(nullptr), nullptr);
    EXPECT_EQ(QBGetImagePanelOfPlace(nullptr), nullptr);
    EXPECT_EQ(QBGetOrientation(nullptr), 0);
    EXPECT_EQ(QBGetImageID(nullptr), nullptr);
    EXPECT_EQ(QBGetImageCount(nullptr), 0);
    EXPECT_EQ(QBGetGroupImageID(nullptr, 0), nullptr);
    EXPECT_EQ(QBGetGroupCount(nullptr), 0);
    EXPECT_EQ(QBGetPlaceOfWindow(nullptr), nullptr);
    EXPECT_EQ(QBActivateInGrid(nullptr), 0);
    EXPECT_EQ(QBGetMonitorIndex(nullptr), 0);
    EXPECT_EQ(QBGetDicomElementCount(nullptr), 0);
    EXPECT_EQ(QBGetDicomStringArray(nullptr, 8, 8), nullptr);
    // Both start at 1, so the zeros below show that a failed call clears its outputs.
    uint16_t group = 1, element = 1;
    EXPECT_EQ(QBGetDicomTagKey(nullptr, 0, &group, &element), 0);
    EXPECT_EQ(group, 0);
    EXPECT_EQ(element, 0);
    // The count claims four ids, but the list itself is null and must be checked before it is
    // read.
    EXPECT_EQ(QBCreateVolume(4, nullptr, 0), nullptr);
    EXPECT_EQ(QBUpdateVolume(nullptr), 0);
    // Neither call returns anything; the test is that null is accepted.
    QBReleaseVolume(nullptr);
    QBFree(nullptr);
    QBWindowLevelRecord record {};
    record.size = sizeof record;
    // A value other than 0 shows that the record is cleared even without a view, unlike a record
    // whose stated size is too small, which is left untouched.
    record.windowWidth = 5;
    QBGetWindowLevel(nullptr, &record);
    EXPECT_EQ(record.windowWidth, 0); // cleared, then nothing to fill from
}
