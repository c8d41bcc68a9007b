// The plug-in containers the grid cells hold, as the application keeps them: restored ones are
// registered, "Update plugins" closes them all once the user agreed, and a container that goes
// with its page is forgotten.
#include "app/AppActive.h"
#include "app/AppFrames.h"
#include "app/AppPlugins.h"
#include "platform/DialogService.h"
#include "plugins/PluginContainer.h"
#include "viewer/GridPage.h"
#include "viewer/PageCell.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

constexpr UINT kUpdatePlugins = 33120;
const char kState[] = "6 viewer6 ((x)?)";

class CPluginContainersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(AppPlugins().m_pluginContainers.empty());
        m_page = std::make_unique<CGridPage>();
        ASSERT_TRUE(
            m_page->Create(900, 600, 21, 2, 0, 0xFFFFFF, 0xFF00FF, 0, nullptr, 0, nullptr, 0));
        ASSERT_TRUE(m_page->SetGrid(3, 1));
        for (int cell : { 0, 2 })
            m_containers.push_back(
                CreatePluginContainer(m_page->GetCells()[std::size_t(cell)], kState));
    }

    void TearDown() override
    {
        m_page.reset();
        // The containers that went with the page took themselves out of the routing.
        EXPECT_EQ(AppActive().m_pActivePanel, nullptr);
    }

    CQBPanel* Content(int cell) const
    {
        return m_page->GetCells()[std::size_t(cell)]->GetContent();
    }

    std::unique_ptr<CGridPage> m_page;
    std::vector<CQBPanel*> m_containers;
    CScriptedDialogs m_dialogs;
};

} // namespace

TEST_F(CPluginContainersTest, RestoredContainersAreRegisteredInOrder)
{
    ASSERT_EQ(AppPlugins().m_pluginContainers.size(), 2u);
    EXPECT_EQ(static_cast<CQBPanel*>(AppPlugins().m_pluginContainers[0]), m_containers[0]);
    EXPECT_EQ(static_cast<CQBPanel*>(AppPlugins().m_pluginContainers[1]), m_containers[1]);
    // Registering one again keeps one entry.
    AppPlugins().RegisterPluginContainer(AppPlugins().m_pluginContainers[0]);
    EXPECT_EQ(AppPlugins().m_pluginContainers.size(), 2u);
}

TEST_F(CPluginContainersTest, UpdatePluginsClosesTheOpenContainersOnlyAfterOk)
{
    AppActive().SetActivePanel(m_containers[1], FALSE);
    m_dialogs.AnswerBox(IDCANCEL);
    EXPECT_TRUE(AppFrames().OnCmdMsg(kUpdatePlugins, nullptr));
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_EQ(m_dialogs.Boxes()[0].text, "The opened plugins will be closed");
    EXPECT_EQ(m_dialogs.Boxes()[0].caption, "Update plugins");
    EXPECT_EQ(AppPlugins().m_pluginContainers.size(), 2u);
    EXPECT_EQ(Content(0), m_containers[0]);

    m_dialogs.AnswerBox(IDOK);
    EXPECT_TRUE(AppFrames().OnCmdMsg(kUpdatePlugins, nullptr));
    EXPECT_EQ(m_dialogs.Boxes().size(), 2u);
    EXPECT_TRUE(AppPlugins().m_pluginContainers.empty());
    EXPECT_EQ(Content(0), nullptr);
    EXPECT_EQ(Content(2), nullptr);
    EXPECT_EQ(AppActive().m_pActivePanel, nullptr);

    // Nothing open: no question.
    EXPECT_TRUE(AppFrames().OnCmdMsg(kUpdatePlugins, nullptr));
    EXPECT_EQ(m_dialogs.Boxes().size(), 2u);
}

TEST_F(CPluginContainersTest, AContainerThatGoesIsForgotten)
{
    // Its cell takes another panel, while it is the active panel.
    AppActive().SetActivePanel(m_containers[0], FALSE);
    m_page->GetCells()[0]->ReplaceAndDeletePanel(nullptr, FALSE);
    ASSERT_EQ(AppPlugins().m_pluginContainers.size(), 1u);
    EXPECT_EQ(static_cast<CQBPanel*>(AppPlugins().m_pluginContainers[0]), m_containers[1]);
    EXPECT_EQ(AppActive().m_pActivePanel, nullptr);
    // Its page goes.
    AppActive().SetActivePanel(m_containers[1], FALSE);
    m_page.reset();
    EXPECT_TRUE(AppPlugins().m_pluginContainers.empty());
    EXPECT_EQ(AppActive().m_pActivePanel, nullptr);
    AppPlugins().CloseOpenedPlugins();
}
