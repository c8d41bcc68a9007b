// A plug-in window's tool state and data reach the other member of a collaboration through the
// fake server, named by the window's place; without a manager they reach only the plug-in.
#include "PluginTestSupport.h"

#include "../collab/CollabMembers.h"

#include "app/AppActive.h"
#include "app/AppMainFrames.h"
#include "app/AppPlugins.h"
#include "base/StateText.h"
#include "collab/CollabViewerChannel.h"
#include "frames/QBGridView.h"
#include "frames/QBMainFrm.h"
#include "plugins/PluginContainer.h"
#include "plugins/PluginModule.h"
#include "plugins/QBPlugin.h"
#include "viewer/GridPage.h"
#include "viewer/PageCell.h"
#include "viewer/QBPanel.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using collabtest::CTestChannel;
using collabtest::CTestMember;
using collabtest::WaitFor;

namespace
{

// Sets up one plug-in window in a single-cell page and two members joined to the same fake server,
// of which m_a sends and m_b receives. The collaboration manager is not set here: the test
// switches it on and off itself, as that is what it examines. Split takes a received payload apart
// into message name, window place and raw bytes.
class CPluginCollabPeersTest : public CInstalledPluginManager
{
protected:
    void SetUp() override
    {
        CInstalledPluginManager::SetUp();
        CGridPage* page = MakeFirstFramePage(1, 1, TRUE);
        ASSERT_NE(page, nullptr);
        // The export used below puts its window into the active cell, so a cell must be active
        // before the window is made.
        ASSERT_TRUE(page->SetActiveCell(page->GetCells()[0]));
        ASSERT_TRUE(Manager().LoadPluginByPath(TestPluginPath("qbtest_full"), TRUE));
        m_container = static_cast<CPluginContainer*>(QBCreateWindowInActiveCell("test.full", ""));
        ASSERT_NE(m_container, nullptr);
        ASSERT_TRUE(m_a.ConnectAndJoin(m_server));
        ASSERT_TRUE(m_b.ConnectAndJoin(m_server));
        // Takes control away from the second member, which only listens in this test.
        m_b.manager.GetControlChannel()->SetControl(false);
    }
    void TearDown() override
    {
        // The global may still point at m_a's manager if an assertion ended the test early. It is
        // cleared before the sessions close and the fixture's members go.
        SetCollabManager(nullptr);
        m_a.Session()->Disconnect();
        m_b.Session()->Disconnect();
        AppActive().SetActivePanel(nullptr, FALSE);
        AppPlugins().CloseOpenedPlugins();
        CInstalledPluginManager::TearDown();
        AppMainFrames().CloseAllStudies();
        AppMainFrames().m_testScreens.clear();
    }

    // The name and the place before the NUL, and the bytes after it.
    static void Split(const collabtest::CReceived& message, std::string& name, std::string& place,
        std::string& data)
    {
        // The whole payload: the channel kept it without a last NUL.
        std::string text = message.text;
        text.resize(message.length, '\0');
        // Only the first NUL separates head from data, because the data itself may hold zero
        // bytes. Without a NUL the whole text is the head and the data is empty.
        const std::size_t nul = text.find('\0');
        const std::string head = text.substr(0, nul);
        const char* cursor = head.c_str();
        // The parser moves the cursor past the name, so what remains of the head is the place.
        ParseStringToken(cursor, name);
        place = cursor;
        data = nul == std::string::npos ? std::string() : text.substr(nul + 1);
    }

    CFakeCollabServer m_server;
    CTestMember m_a;
    CTestMember m_b;
    CPluginContainer* m_container = nullptr;
};

TEST_F(CPluginCollabPeersTest, ToolStateAndDataGoToThePeerByThePlace)
{
    QWidget* window = m_container->GetPluginWindow();
    ASSERT_NE(window, nullptr);
    const std::string place = GetPanelPlaceName(m_container);
    // A record whose first word is its length: the block travels unchanged.
    BYTE record[12] = {};
    WriteWireDword(record, sizeof record);
    // Four different bytes, so a change of byte order on the way would show. The last four bytes
    // of the record stay zero, which tests that trailing NULs survive.
    WriteWireDword(record + 4, 0x01020304);
    const char data[] = "peer data";
    struct Case {
        const char* name;
        std::function<void()> run;
        const char* message;
        std::string bytes; // what follows the NUL
    };
    // The expected block is the number 7 as a four-byte word followed by the 12-byte record, 16
    // bytes in all.
    std::string toolState(4, '\0');
    WriteWireDword(reinterpret_cast<BYTE*>(toolState.data()), 7);
    toolState.append(reinterpret_cast<const char*>(record), sizeof record);
    // The last argument decides whether the local plug-in hears the message as well; the peer must
    // get the same bytes either way. The data row sends 9 bytes, the text without its terminating
    // NUL.
    const Case cases[] = {
        { "tool state sent to the plug-in too",
            [&] { QBSendToolStateToCollaborationPeers(window, 7, record, 1); },
            "pluginwindowtoolset", toolState },
        { "tool state for the peers alone",
            [&] { QBSendToolStateToCollaborationPeers(window, 7, record, 0); },
            "pluginwindowtoolset", toolState },
        { "data", [&] { QBSendDataToCollaborationPeers(window, const_cast<char*>(data), 9, 1); },
            "pluginwindowdata", std::string(data, 9) },
    };
    SetCollabManager(&m_a.manager);
    for (const Case& c : cases) {
        m_b.viewer.received.clear();
        c.run();
        // The message arrives asynchronously, and the vector is read by index below, so the test
        // must stop here if nothing comes.
        ASSERT_TRUE(WaitFor([&] { return !m_b.viewer.received.empty(); }, 5000)) << c.name;
        // Leaves time for an unwanted second copy to arrive before the count is checked.
        collabtest::Settle(100);
        ASSERT_EQ(m_b.viewer.received.size(), 1u) << c.name;
        std::string name;
        std::string at;
        std::string bytes;
        Split(m_b.viewer.received[0], name, at, bytes);
        EXPECT_EQ(name, c.message) << c.name;
        EXPECT_EQ(at, place) << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.name;
        // The receiving member's viewer channel reads it whole.
        std::vector<BYTE> payload(m_b.viewer.received[0].text.begin(),
            m_b.viewer.received[0].text.end());
        // Puts back the trailing NUL dropped from the stored text, so that the check sees the full
        // length.
        payload.resize(m_b.viewer.received[0].length, 0);
        EXPECT_TRUE(CCollabViewerChannel::CheckMessage(payload.data(), payload.size())) << c.name;
    }

    // Without a manager nothing goes out.
    SetCollabManager(nullptr);
    m_b.viewer.received.clear();
    for (const Case& c : cases)
        c.run();
    // There is no event to wait for when nothing should come, so a fixed pause has to do.
    collabtest::Settle(200);
    EXPECT_TRUE(m_b.viewer.received.empty());
}

} // namespace
