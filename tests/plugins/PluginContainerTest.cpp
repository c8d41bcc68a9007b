// Plug-in windows in grid cells: made in the active cell, coloured by right clicks, saved with
// the page and made again from it, kept as text while the plug-in is away, and asked before the
// studies close.
#include "PluginTestSupport.h"

#include "app/AppActive.h"
#include "app/AppCommands.h"
#include "app/AppMainFrames.h"
#include "app/AppPlugins.h"
#include "app/MonitorInfo.h"
#include "base/StateText.h"
#include "frames/QBGridView.h"
#include "frames/QBMainFrm.h"
#include "plugins/PluginContainer.h"
#include "plugins/PluginModule.h"
#include "viewer/GridPage.h"
#include "viewer/ImagePanel.h"
#include "viewer/PageCell.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace
{

class CPluginContainerTest : public CInstalledPluginManager
{
protected:
    void SetUp() override
    {
        CInstalledPluginManager::SetUp();
        m_page = MakeFirstFramePage(2, 1, TRUE);
        ASSERT_NE(m_page, nullptr);
        ASSERT_TRUE(m_page->SetActiveCell(m_page->GetCells()[1]));
        ASSERT_TRUE(Manager().LoadPluginByPath(TestPluginPath("qbtest_full"), TRUE));
    }
    void TearDown() override
    {
        AppActive().SetActivePanel(nullptr, FALSE);
        AppPlugins().CloseOpenedPlugins();
        CInstalledPluginManager::TearDown();
        AppMainFrames().CloseAllStudies();
        AppMainFrames().m_testScreens.clear();
    }
    CPluginContainer* Container(int cell) const
    {
        return dynamic_cast<CPluginContainer*>(m_page->GetCells()[std::size_t(cell)]->GetContent());
    }
    std::string PageState() const
    {
        std::string text;
        m_page->WriteState(text, 1);
        return text;
    }
    CGridPage* m_page = nullptr;
};

} // namespace

TEST_F(CPluginContainerTest, TheWindowGoesIntoTheActiveCell)
{
    auto* made = static_cast<CPluginContainer*>(QBCreateWindowInActiveCell("test.full", "hello"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Container(1), made);
    EXPECT_EQ(Container(0), nullptr);
    ASSERT_NE(made->GetPluginWindow(), nullptr);
    EXPECT_EQ(made->GetPluginWindow()->parentWidget(), made->GetWindow());
    EXPECT_EQ(PluginState("test.full").windows, std::vector<std::string> { "hello" });
    EXPECT_EQ(AppCommands().GetActivePluginContainer(), made);
    ASSERT_EQ(AppPlugins().m_pluginContainers.size(), 1u);
    // The plug-in's window covers the container as it is sized.
    made->GetWindow()->window()->show();
    made->GetWindow()->resize(300, 200);
    QApplication::processEvents();
    EXPECT_EQ(made->GetPluginWindow()->geometry(), made->GetWindow()->rect());

    // A refusal or an unknown plug-in leaves the cell as it was.
    EXPECT_EQ(QBCreateWindowInActiveCell("test.full", "refuse"), nullptr);
    EXPECT_EQ(QBCreateWindowInActiveCell("test.none", "x"), nullptr);
    EXPECT_EQ(Container(1), made);
    EXPECT_EQ(AppPlugins().m_pluginContainers.size(), 1u);
}

TEST_F(CPluginContainerTest, AContainerThatGoesLeavesNoActivePanelBehind)
{
    // A second window in the active cell replaces the active container.
    auto* first = static_cast<CPluginContainer*>(QBCreateWindowInActiveCell("test.full", "one"));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(AppActive().m_pActivePanel, first);
    auto* second = static_cast<CPluginContainer*>(QBCreateWindowInActiveCell("test.full", "two"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Container(1), second);
    EXPECT_EQ(AppCommands().GetActivePluginContainer(), second);
    // Emptied out of its cell while active, it takes itself out of the routing.
    m_page->GetCells()[1]->ReplaceAndDeletePanel(nullptr, TRUE);
    EXPECT_EQ(AppActive().m_pActivePanel, nullptr);
    EXPECT_EQ(AppCommands().GetActivePluginContainer(), nullptr);
    EXPECT_TRUE(AppPlugins().m_pluginContainers.empty());
}

TEST_F(CPluginContainerTest, RightClicksCycleRedGreenTeal)
{
    CPluginContainer* made = CreatePluginContainerInCell(m_page->GetCells()[0], "test.full", "x");
    ASSERT_NE(made, nullptr);
    QWidget* window = made->GetWindow();
    // The click lands on the plug-in's window and reaches the container beneath it.
    QWidget* target = made->GetPluginWindow();
    const COLORREF colours[] = { 0x0000AA00, 0x00AAAA00, 0x000000AA, 0x0000AA00 };
    EXPECT_EQ(made->GetColor(), 0x000000AAu);
    for (COLORREF colour : colours) {
        const QPointF at(5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::RightButton,
            Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        EXPECT_EQ(made->GetColor(), colour);
    }
    EXPECT_NE(window, nullptr);
    // A mirror container keeps its blue.
    CPluginContainer mirror(TRUE);
    EXPECT_EQ(mirror.GetColor(), 0x00AA3333u);
    mirror.CycleColour();
    EXPECT_EQ(mirror.GetColor(), 0x00AA3333u);
}

TEST_F(CPluginContainerTest, TheSavedPageHoldsTheIdAndStateAndMakesTheWindowAgain)
{
    ASSERT_NE(CreatePluginContainerInCell(m_page->GetCells()[0], "test.full", "first"), nullptr);
    ASSERT_NE(CreatePluginContainerInCell(m_page->GetCells()[1], "test.full", ""), nullptr);
    const std::string saved = PageState();
    // The id and the state the plug-in gave, as string tokens; an empty one when it gave none.
    EXPECT_NE(saved.find("container24 9 test.full10 kept first"), std::string::npos) << saved;
    EXPECT_NE(saved.find("container13 9 test.full0 "), std::string::npos) << saved;
    // Every text the plug-in handed over went back to it, the missing one too.
    const TestPluginState& state = PluginState("test.full");
    EXPECT_GT(state.statesAsked, 0);
    EXPECT_EQ(state.frees, state.statesAsked);
    EXPECT_EQ(state.nullFrees, state.emptyStates);
    EXPECT_GT(state.nullFrees, 0);

    AppPlugins().CloseOpenedPlugins();
    EXPECT_EQ(Container(0), nullptr);
    PluginState("test.full").windows.clear();
    CStateReader reader(saved);
    ASSERT_TRUE(m_page->ReadState(reader));
    ASSERT_NE(Container(0), nullptr);
    ASSERT_NE(Container(0)->GetPluginWindow(), nullptr);
    EXPECT_EQ(PluginState("test.full").windows, (std::vector<std::string> { "first", "" }));
    EXPECT_EQ(PageState(), saved);
}

TEST_F(CPluginContainerTest, WithoutThePluginTheCellKeepsItsText)
{
    ASSERT_NE(CreatePluginContainerInCell(m_page->GetCells()[0], "test.full", "first"), nullptr);
    const std::string saved = PageState();
    // Unloading closes the plug-in's windows before its code goes.
    Manager().UnloadAllModules();
    EXPECT_EQ(Container(0), nullptr);
    CStateReader reader(saved);
    ASSERT_TRUE(m_page->ReadState(reader));
    CPluginContainer* kept = Container(0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetPluginWindow(), nullptr);
    EXPECT_EQ(PageState(), saved);
    std::string cell;
    kept->WriteState(cell, 1);
    EXPECT_EQ(cell, "9 test.full10 kept first");
}

TEST_F(CPluginContainerTest, AnAnswerOfOneFromAWindowKeepsTheStudiesOpen)
{
    ASSERT_NE(CreatePluginContainerInCell(m_page->GetCells()[0], "test.full", "x"), nullptr);
    struct Case {
        int window;
        BOOL mayClose;
    };
    for (const Case& c : { Case { 1, FALSE }, Case { 2, TRUE }, Case { 0, TRUE } }) {
        PluginState("test.full").queryCloseAnswer = c.window;
        EXPECT_EQ(Manager().MayCloseStudies(), c.mayClose) << c.window;
    }
}

TEST_F(CPluginContainerTest, AMessageTheWindowLeavesGoesToTheGlobalWindow)
{
    CPluginContainer* made = CreatePluginContainerInCell(m_page->GetCells()[0], "test.full", "x");
    ASSERT_NE(made, nullptr);
    LONG record[2] = { 8, 1 };
    PluginState("test.full").globalMessages.clear();
    EXPECT_EQ(made->ForwardToPlugin(WM_PLUGIN_COMMAND, 61, reinterpret_cast<LPARAM>(record)), 0);
    const auto& heard = PluginState("test.full").globalMessages;
    EXPECT_NE(std::find(heard.begin(), heard.end(),
                  std::make_pair(uint32_t(WM_PLUGIN_COMMAND), uintptr_t(61))),
        heard.end());
    // Closing on the plug-in's behalf empties the cell.
    EXPECT_EQ(SendPluginMessage(made->GetWindow(), WM_APP_PLUGINCLOSE, 0, 0), 0);
    EXPECT_EQ(Container(0), nullptr);
    EXPECT_TRUE(AppPlugins().m_pluginContainers.empty());
}

TEST_F(CPluginContainerTest, ImagePanelsGoToThePluginThatHoldsTheCell)
{
    // The image panel a new container replaces is handed to the plug-in first.
    auto* replaced = new CImagePanel(3);
    m_page->GetCells()[0]->ReplacePanel(replaced);
    CPluginContainer* made = CreatePluginContainerInCell(m_page->GetCells()[0], "test.full", "x");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(PluginState("test.full").droppedPanels,
        std::vector<uintptr_t> { reinterpret_cast<uintptr_t>(replaced) });

    // Dropped on the cell, a panel is asked for and handed over, and stays where it was.
    CImagePanel dragged(3);
    auto* pageWindow = made->GetWindow()->parentWidget();
    ASSERT_NE(pageWindow, nullptr);
    const RECT r = m_page->GetCells()[0]->GetRect();
    const QPoint screen
        = pageWindow->mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    EXPECT_TRUE(m_page->CanDropPanel(screen.x(), screen.y(), &dragged));
    CQBPanel* displaced = &dragged;
    EXPECT_TRUE(m_page->DropPanel(screen.x(), screen.y(), &dragged, &displaced));
    EXPECT_EQ(displaced, nullptr);
    EXPECT_EQ(Container(0), made);
    ASSERT_EQ(PluginState("test.full").droppedPanels.size(), 2u);
    EXPECT_EQ(PluginState("test.full").droppedPanels[1], reinterpret_cast<uintptr_t>(&dragged));
}
