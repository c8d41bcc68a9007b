// Menu items that plug-ins add: where they show in every main frame, what choosing one
// delivers, how the plug-in's answer shows, and what unloading leaves.
#include "PluginTestSupport.h"

#include "app/AppMainFrames.h"
#include "app/AppMonitors.h"
#include "app/MonitorInfo.h"
#include "frames/QBMainFrm.h"
#include "plugins/PluginModule.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace
{

// Gives every test two main frames on two pretended screens, with helpers that read menus by
// title. Tests then compare the same menu in both frames, since a plug-in's item has to show in
// each.
class CPluginMenusTest : public CInstalledPluginManager
{
protected:
    void SetUp() override
    {
        CInstalledPluginManager::SetUp();
        // Two screens of 1280 by 1024 side by side, the second starting at x = 1280. The second
        // rectangle of each is 40 lower in height, 984 against 1024.
        AppMainFrames().m_testScreens = { { RECT { 0, 0, 1280, 1024 }, RECT { 0, 0, 1280, 984 } },
            { RECT { 1280, 0, 2560, 1024 }, RECT { 1280, 0, 2560, 984 } } };
        ASSERT_TRUE(AppMainFrames().CreateMainFrames(TRUE));
        // An entry may be null or have no frame, so both are checked before the frame is taken.
        for (const auto& info : AppMonitors().m_monitorInfos)
            if (info && info->m_pFrame)
                m_frames.push_back(info->m_pFrame);
        // The tests index frames 0 and 1 directly. A fatal failure in SetUp keeps the test body
        // from running with fewer.
        ASSERT_EQ(m_frames.size(), 2u);
    }
    void TearDown() override
    {
        // The base part is taken down while the frames still exist, and they close after it. The
        // screens were set on AppMainFrames(), not on the fixture, so they are emptied by hand.
        CInstalledPluginManager::TearDown();
        AppMainFrames().CloseAllStudies();
        AppMainFrames().m_testScreens.clear();
    }
    // Takes a QWidget because menu bars and pop-ups both keep their entries in its action list. A
    // separator shows up as an empty title.
    static QStringList Titles(QWidget* menu)
    {
        QStringList titles;
        for (QAction* action : menu->actions())
            titles << action->text();
        return titles;
    }
    // Null means either that no entry has this title or that the first one that has it opens no
    // pop-up.
    static QMenu* Popup(QWidget* menu, const QString& title)
    {
        for (QAction* action : menu->actions())
            if (action->text() == title)
                return action->menu();
        return nullptr;
    }
    // Borrowed pointers: the fixture never deletes the frames, and TearDown closes them through
    // AppMainFrames().
    std::vector<CQBMainFrm*> m_frames;
};

} // namespace

TEST_F(CPluginMenusTest, ItemsShowInEveryFrameAtTheirKeysPlaces)
{
    const QStringList before = Titles(m_frames[0]->menuBar());
    // The place after the sixth entry only exists with six entries or more, and the insert at
    // index 6 below relies on it.
    ASSERT_GE(before.size(), 6);
    ASSERT_TRUE(Manager().LoadPluginByPath(TestPluginPath("qbtest_full"), TRUE));
    // Key 0 goes after the sixth entry.
    QStringList expected = before;
    expected.insert(6, "Tools");
    for (CQBMainFrm* frame : m_frames) {
        EXPECT_EQ(Titles(frame->menuBar()), expected);
        QMenu* tools = Popup(frame->menuBar(), "Tools");
        ASSERT_NE(tools, nullptr);
        ASSERT_EQ(Titles(tools), QStringList { "Test item" });
        // The action carries the host's command id, not the plug-in's. The first item gets
        // kFirstCommand, and the same id in both frames.
        EXPECT_EQ(tools->actions()[0]->data().toUInt(), CPluginManager::kFirstCommand);
    }
    // Key 1 goes first.
    ASSERT_TRUE(Manager().LoadPluginByPath(TestPluginPath("qbtest_nohooks"), FALSE));
    // The backslash splits the path into the pop-up and the item in it. The module was loaded
    // without initialisation, so this call alone adds its item.
    EXPECT_EQ(QBAddMenu("test.nohooks", 1, "Plug-in\\Key one item", 8, FALSE), 1);
    // Going in at index 0 moves "Tools" from index 6 to 7, so the earlier expectation is extended,
    // not replaced.
    expected.insert(0, "Plug-in");
    for (CQBMainFrm* frame : m_frames) {
        EXPECT_EQ(Titles(frame->menuBar()), expected);
        ASSERT_NE(Popup(frame->menuBar(), "Plug-in"), nullptr);
        EXPECT_EQ(Titles(Popup(frame->menuBar(), "Plug-in")), QStringList { "Key one item" });
    }
    // A menu bar made later gets the items of key 0 only.
    QMenuBar later;
    for (const QString& title : before)
        later.addMenu(title);
    // The first argument picks the key whose items are put in, so "Plug-in" from key 1 must not
    // appear.
    Manager().Menus().RebuildIntoMenu(0, &later);
    expected = before;
    expected.insert(6, "Tools");
    EXPECT_EQ(Titles(&later), expected);
}

TEST_F(CPluginMenusTest, ChoosingAnItemTellsThePluginItsOwnCommand)
{
    ASSERT_TRUE(Manager().LoadPluginByPath(TestPluginPath("qbtest_full"), TRUE));
    ASSERT_TRUE(Manager().LoadPluginByPath(TestPluginPath("qbtest_other"), TRUE));
    QMenu* tools = Popup(m_frames[1]->menuBar(), "Tools");
    ASSERT_NE(tools, nullptr);
    // Both plug-ins name the same pop-up, so they share one, with the items in load order.
    ASSERT_EQ(Titles(tools), (QStringList { "Test item", "Other item" }));
    // Chosen in reverse order and in the second frame, so neither the position nor the frame can
    // decide which plug-in is told.
    tools->actions()[1]->trigger();
    tools->actions()[0]->trigger();
    // Each plug-in hears only of its own item, by the id it gave (7 for both).
    EXPECT_EQ(PluginState("test.full").commands, std::vector<uint32_t> { 7 });
    // Both gave the id 7, so only separate host ids can keep the two items apart.
    EXPECT_EQ(PluginState("test.other").commands, std::vector<uint32_t> { 7 });
}

TEST_F(CPluginMenusTest, ThePluginsAnswerSetsTheItemsState)
{
    ASSERT_TRUE(Manager().LoadPluginByPath(TestPluginPath("qbtest_full"), TRUE));
    QMenu* tools = Popup(m_frames[0]->menuBar(), "Tools");
    ASSERT_NE(tools, nullptr);
    // The pointer is kept through all the cases, so UpdateMenu must change the item in place
    // rather than make a new one.
    QAction* item = tools->actions()[0];
    struct Case {
        uint32_t flags;
        bool enabled;
        bool checked;
        bool indeterminate;
    };
    // Bit 0x2 enables, 0x4 checks and 0x8 sets the third state, each independently of the others:
    // 0x2 | 0x8 is enabled with the picture, 0x8 alone is disabled and still has it.
    const Case cases[] = {
        { 0x2, true, false, false },
        { 0x2 | 0x8, true, false, true },
        { 0x2 | 0x4, true, true, false },
        { 0x0, false, false, false },
        { 0x8, false, false, true },
    };
    for (const Case& c : cases) {
        PluginState("test.full").commandFlags = c.flags;
        // Updating the pop-up is what asks the plug-in for the item's flags, so the answer has to
        // be set before it.
        m_frames[0]->UpdateMenu(tools);
        EXPECT_EQ(item->isEnabled(), c.enabled) << c.flags;
        EXPECT_EQ(item->isChecked(), c.checked) << c.flags;
        // The third state is drawn as the item's picture.
        EXPECT_EQ(!item->icon().isNull(), c.indeterminate) << c.flags;
        // An item in the third state cannot be checkable at the same time. The row after the first
        // 0x8 needs a check mark, so the update must also turn this back.
        EXPECT_EQ(item->isCheckable(), !c.indeterminate) << c.flags;
    }
    // The queries were no commands.
    EXPECT_TRUE(PluginState("test.full").commands.empty());
}

TEST_F(CPluginMenusTest, UnloadingTakesOnlyTheModulesItems)
{
    const int entries = int(m_frames[0]->menuBar()->actions().size());
    ASSERT_TRUE(Manager().LoadPluginByPath(TestPluginPath("qbtest_full"), TRUE));
    ASSERT_TRUE(Manager().LoadPluginByPath(TestPluginPath("qbtest_other"), TRUE));
    // Read before unloading, while the other item is still at index 1; afterwards it stands at
    // index 0.
    const UINT otherId = Popup(m_frames[0]->menuBar(), "Tools")->actions()[1]->data().toUInt();
    Manager().UnloadByFileName("qbtest_full.so");
    for (CQBMainFrm* frame : m_frames) {
        QMenu* tools = Popup(frame->menuBar(), "Tools");
        ASSERT_NE(tools, nullptr) << "the other module's item keeps the shared pop-up";
        EXPECT_EQ(Titles(tools), QStringList { "Other item" });
    }
    // An entry of 0 marks a host id that is free again. The first plug-in loaded held
    // kFirstCommand, and the other's id must stay taken.
    EXPECT_EQ(Manager().CommandEntry(CPluginManager::kFirstCommand), 0);
    EXPECT_NE(Manager().CommandEntry(otherId), 0);
    // The tree keeps the other module's node alone.
    ASSERT_FALSE(Manager().Menus().Sets().empty());
    const auto& nodes = Manager().Menus().Sets()[0]->nodes;
    ASSERT_EQ(nodes.size(), 1u);
    ASSERT_EQ(nodes[0]->children.size(), 1u);
    EXPECT_EQ(nodes[0]->children[0]->name, "Other item");

    // The last one takes the pop-up with it.
    Manager().UnloadAllModules();
    EXPECT_EQ(Popup(m_frames[0]->menuBar(), "Tools"), nullptr);
    // Back to the count from before loading, so no empty pop-up or stray entry is left in the bar.
    EXPECT_EQ(m_frames[0]->menuBar()->actions().size(), entries);
}

TEST_F(CPluginMenusTest, PathsSeparatorsAndSharedIds)
{
    ASSERT_TRUE(Manager().LoadPluginByPath(TestPluginPath("qbtest_nohooks"), FALSE));
    const char* id = "test.nohooks";
    struct Step {
        LONG key;
        const char* path;
        LONG command;
        BOOL separator;
        int result;
    };
    // The result is 1 for an added entry and 0 for a refused one. An empty path is refused because
    // it names no item, while a command of 0 is accepted.
    const Step steps[] = {
        { 2, "A\\First", 11, FALSE, 1 },
        { 2, "A\\", 0, TRUE, 1 }, // a separator as the pop-up's last entry
        { 2, "A\\Again", 11, FALSE, 1 }, // the same command shares its host id
        { 2, "A\\First\\Deeper", 12, FALSE, 1 }, // the item becomes a pop-up
        { 2, "", 13, FALSE, 0 },
        { 2, "A\\X", 0, FALSE, 1 },
    };
    for (const Step& s : steps)
        EXPECT_EQ(QBAddMenu(id, s.key, s.path, s.command, s.separator), s.result) << s.path;
    // An id that belongs to no loaded module is refused, as there is no module to own the item.
    EXPECT_EQ(QBAddMenu("test.none", 0, "B\\Item", 1, FALSE), 0);
    QMenu* a = Popup(m_frames[0]->menuBar(), "A");
    ASSERT_NE(a, nullptr);
    // Four entries from the five accepted steps: First, the separator, Again and X. "Deeper" went
    // inside First and adds none here.
    ASSERT_EQ(a->actions().size(), 4);
    ASSERT_NE(a->actions()[0]->menu(), nullptr);
    EXPECT_EQ(a->actions()[0]->text(), "First");
    EXPECT_TRUE(a->actions()[1]->isSeparator());
    EXPECT_EQ(a->actions()[2]->text(), "Again");
    // Command 11 got kFirstCommand with the first step. "Again" keeps that id even though "First"
    // has since become a pop-up.
    EXPECT_EQ(a->actions()[2]->data().toUInt(), CPluginManager::kFirstCommand);
    CPluginModule* module = nullptr;
    LONG command = 0;
    // The way back from a host id to the module and the command number it gave, which is what
    // choosing an item needs.
    ASSERT_TRUE(
        Manager().Menus().FindPluginCommand(CPluginManager::kFirstCommand, &module, &command));
    EXPECT_EQ(command, 11);
    EXPECT_EQ(module, Manager().FindModule(id));
    EXPECT_FALSE(
        Manager().Menus().FindPluginCommand(CPluginManager::kLastCommand + 1, &module, &command));
    // Once it opens a pop-up, the node can no longer be chosen, so it gives up its owner and host
    // id. "Again" alone now stands for the command.
    const auto& first = Manager().Menus().Sets()[0]->nodes[0]->children[0];
    EXPECT_EQ(first->owner, nullptr);
    EXPECT_EQ(first->hostId, CPluginManager::kNoCommand);
}

TEST_F(CPluginMenusTest, ACommandIdOfZeroHoldsItsHostIdLikeAnyOther)
{
    ASSERT_TRUE(Manager().LoadPluginByPath(TestPluginPath("qbtest_nohooks"), FALSE));
    const char* id = "test.nohooks";
    ASSERT_EQ(QBAddMenu(id, 3, "Z\\Zero", 0, FALSE), 1);
    ASSERT_EQ(QBAddMenu(id, 3, "Z\\Five", 5, FALSE), 1);
    QMenu* z = Popup(m_frames[0]->menuBar(), "Z");
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(Titles(z), (QStringList { "Zero", "Five" }));
    const UINT zero = z->actions()[0]->data().toUInt();
    const UINT five = z->actions()[1]->data().toUInt();
    // If 0 were taken to mean an unused place, "Five" could be given the host id of "Zero".
    EXPECT_NE(zero, five);
    struct Case {
        UINT host;
        LONG command;
    };
    for (const Case& c : { Case { zero, 0 }, Case { five, 5 } }) {
        CPluginModule* module = nullptr;
        // Starts at -1 so that a 0 afterwards can only have been written by the call.
        LONG command = -1;
        ASSERT_TRUE(Manager().Menus().FindPluginCommand(c.host, &module, &command)) << c.host;
        EXPECT_EQ(command, c.command) << c.host;
    }
}

TEST_F(CPluginMenusTest, UnloadingTakesEveryItemOfAnIdAddedUnderTwoPaths)
{
    const int entries = int(m_frames[0]->menuBar()->actions().size());
    ASSERT_TRUE(Manager().LoadPluginByPath(TestPluginPath("qbtest_nohooks"), FALSE));
    const char* id = "test.nohooks";
    ASSERT_EQ(QBAddMenu(id, 3, "A\\Item", 11, FALSE), 1);
    // The same module and command again, so both items share one host id under different pop-ups.
    // Removal must not stop at the first item it finds.
    ASSERT_EQ(QBAddMenu(id, 3, "B\\Same item", 11, FALSE), 1);
    for (CQBMainFrm* frame : m_frames) {
        ASSERT_NE(Popup(frame->menuBar(), "A"), nullptr);
        ASSERT_NE(Popup(frame->menuBar(), "B"), nullptr);
    }
    Manager().UnloadAllModules();
    for (CQBMainFrm* frame : m_frames) {
        EXPECT_EQ(Popup(frame->menuBar(), "A"), nullptr);
        EXPECT_EQ(Popup(frame->menuBar(), "B"), nullptr) << "a stale item of a freed host id";
        EXPECT_EQ(int(frame->menuBar()->actions().size()), entries);
    }
}

// Deleting an item tidies the separators it leaves behind.
TEST(CPluginMenuRemoval, SeparatorsLeftDoubledOrAtTheEndsGo)
{
    struct Case {
        const char* items; // '-' a separator, a letter an item with id 1 ('x') or 2
        const char* left;
    };
    // In "a-x-b" the two separators meet once x is gone, and one is dropped. In "-x-a-" what
    // remains is "--a-", whose separators all stand at an end, so only "a" is left.
    const Case cases[] = {
        { "a-x-b", "a-b" },
        { "x-a", "a" },
        { "a-x", "a" },
        { "-x-a-", "a" },
        { "ax", "a" },
        { "a", "a" },
    };
    for (const Case& c : cases) {
        QMenu menu;
        for (const char* p = c.items; *p; ++p) {
            if (*p == '-')
                menu.addSeparator();
            else
                menu.addAction(QString(QChar(*p)))
                    ->setData(QVariant::fromValue(*p == 'x' ? 1u : 2u));
        }
        const bool found = std::string(c.items).find('x') != std::string::npos;
        // The result says whether anything was removed: TRUE for each row with an x, FALSE for the
        // last, which must also stay unchanged.
        EXPECT_EQ(CPluginMenus::RemoveMenuItems(&menu, 1), found ? TRUE : FALSE) << c.items;
        std::string left;
        for (QAction* action : menu.actions())
            left += action->isSeparator() ? "-" : action->text().toStdString();
        EXPECT_EQ(left, c.left) << c.items;
    }
    // An emptied sub-menu goes with its item.
    QMenuBar bar;
    QMenu* sub = bar.addMenu("Sub");
    sub->addAction("x")->setData(QVariant::fromValue(1u));
    bar.addMenu("Keep")->addAction("k")->setData(QVariant::fromValue(2u));
    // Removal goes down into pop-ups and takes a menu bar as well as a menu. "Sub" loses its only
    // item and goes too, while "Keep" holds id 2 and stays.
    EXPECT_TRUE(CPluginMenus::RemoveMenuItems(&bar, 1));
    ASSERT_EQ(bar.actions().size(), 1);
    EXPECT_EQ(bar.actions()[0]->text(), "Keep");
}
