// Loading plug-in libraries: which load, what runs once, what unloads, and their share of the
// program's idle time, input and close query.
#include "PluginTestSupport.h"

#include "app/AppLife.h"
#include "app/AppModes.h"
#include "platform/LibraryTrust.h"
#include "plugins/PluginModule.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWindow>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

using CPluginLoadTest = CInstalledPluginManager;

// Each path goes straight through LoadPluginModule, which returns null for a library it refuses.
// The manager itself is only asked further down, so its list must still be empty at the end.
TEST_F(CPluginLoadTest, OnlyLibrariesWithTheEightEntriesLoad)
{
    const std::string folder
        = fs::temp_directory_path() / ("qbplugins-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string notALibrary = folder + "/text.so";
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // loader opens the file.
    std::ofstream(notALibrary) << "not a library";
    // The hooks column covers m_preTranslate and m_onIdle. They are optional: a library without
    // them still loads and leaves both pointers null.
    struct Case {
        std::string path;
        bool loads;
        bool hooks;
    };
    const Case cases[] = {
        { TestPluginPath("qbtest_full"), true, true },
        { TestPluginPath("qbtest_nohooks"), true, false },
        { TestPluginPath("qbtest_nofree"), false, false },
        { TestPluginPath("qbtest_missing"), false, false },
        { notALibrary, false, false },
    };
    for (const Case& c : cases) {
        std::unique_ptr<CPluginModule> module(LoadPluginModule(c.path));
        // An assertion rather than an expectation, because a module that is wrongly null would be
        // dereferenced below. An expected null skips the remaining checks.
        ASSERT_EQ(module != nullptr, c.loads) << c.path;
        if (!module)
            continue;
        // The name is kept without its folder, the form that UnloadByFileName is given in the
        // tests below.
        EXPECT_EQ(module->m_fileName, fs::path(c.path).filename().string());
        EXPECT_EQ(module->m_preTranslate != nullptr, c.hooks) << c.path;
        EXPECT_EQ(module->m_onIdle != nullptr, c.hooks) << c.path;
    }
    // A failed load leaves the list as it was, and says nothing.
    EXPECT_FALSE(Manager().LoadPluginByPath(TestPluginPath("qbtest_nofree"), TRUE));
    EXPECT_TRUE(Manager().Modules().empty());
    // TRUE asked for initialisation, yet the count stays 0: the refusal comes before the plug-in
    // is initialised.
    EXPECT_EQ(PluginState("test.nofree").initialised, 0);
    fs::remove_all(folder);
}

TEST_F(CPluginLoadTest, ALoadedModuleKnowsItsNamesAndIsInitialisedOnce)
{
    // The second argument decides whether the plug-in is initialised on loading: TRUE gives a
    // count of 1 here, while FALSE loads the module and leaves its count at 0.
    ASSERT_TRUE(Manager().LoadPluginByPath(TestPluginPath("qbtest_full"), TRUE));
    ASSERT_TRUE(Manager().LoadPluginByPath(TestPluginPath("qbtest_nohooks"), FALSE));
    ASSERT_EQ(Manager().Modules().size(), 2u);
    // Modules are listed in load order, so index 0 is the full plug-in and index 1 the one without
    // hooks.
    CPluginModule* full = Manager().Modules()[0];
    EXPECT_EQ(full->m_humanName, "Test plug-in");
    EXPECT_EQ(full->GetUniqueId(), "test.full");
    EXPECT_EQ(full->m_debug, 0);
    EXPECT_EQ(PluginState("test.full").initialised, 1);
    EXPECT_EQ(PluginState("test.nohooks").initialised, 0);
    EXPECT_EQ(Manager().FindModule("test.nohooks"), Manager().Modules()[1]);
    EXPECT_EQ(Manager().FindModule("test.none"), nullptr);

    // The same id twice: both load, the first is found.
    ASSERT_TRUE(Manager().LoadPluginByPath(TestPluginPath("qbtest_newer"), TRUE));
    EXPECT_EQ(Manager().FindModule("test.full"), full);
    // The recorded state is looked up by id, so both libraries count into one entry: one
    // initialisation each makes 2.
    EXPECT_EQ(PluginState("test.full").initialised, 2);
}

TEST_F(CPluginLoadTest, DebugLibrariesStayOnlyWithDebugIdAndName)
{
    // The library that fails stands in the middle, so the last one staying shows that a failure
    // does not end the loop over the list.
    const std::vector<std::string> files = { TestPluginPath("qbtest_debugname"),
        TestPluginPath("qbtest_missing"), TestPluginPath("qbtest_debug") };
    Manager().LoadDebugPlugins(files);
    ASSERT_EQ(Manager().Modules().size(), 1u);
    EXPECT_EQ(Manager().Modules()[0]->GetUniqueId(), "test.debug(Debug)");
    EXPECT_EQ(Manager().Modules()[0]->m_debug, 1);
    EXPECT_EQ(PluginState("test.debug(Debug)").initialised, 1);
    // The name alone ending "(Debug)" is not enough: it went again, uninitialised.
    EXPECT_EQ(PluginState("test.debugname").initialised, 0);
    // The module had to be created before its id and name could be judged, so turning it down
    // includes deleting it and unmapping its library.
    EXPECT_EQ(PluginState("test.debugname").deleted, 1);
    EXPECT_FALSE(IsLibraryMapped(TestPluginPath("qbtest_debugname")));
}

TEST_F(CPluginLoadTest, DeleteRunsWhileTheLibraryIsStillThere)
{
    const std::string path = TestPluginPath("qbtest_full");
    ASSERT_TRUE(Manager().LoadPluginByPath(path, TRUE));
    ASSERT_TRUE(Manager().LoadPluginByPath(TestPluginPath("qbtest_nohooks"), TRUE));
    // Without this check, finding the library unmapped at the end would prove nothing.
    ASSERT_TRUE(IsLibraryMapped(path));
    // A file name that matches no module changes nothing.
    Manager().UnloadByFileName("qbtest_none.so");
    EXPECT_EQ(Manager().Modules().size(), 2u);
    Manager().UnloadByFileName("qbtest_full.so");
    ASSERT_EQ(Manager().Modules().size(), 1u);
    EXPECT_EQ(PluginState("test.full").deleted, 1);
    // Recorded by the plug-in's delete at the moment it runs. That code lives in the library, so
    // unmapping first would leave the call without code to run.
    EXPECT_TRUE(PluginState("test.full").libraryLoadedAtDelete);
    EXPECT_FALSE(IsLibraryMapped(path));
    Manager().UnloadAllModules();
    EXPECT_TRUE(Manager().Modules().empty());
    EXPECT_EQ(PluginState("test.nohooks").deleted, 1);
}

// A library or a folder that another user could have written is never loaded.
TEST_F(CPluginLoadTest, LibrariesOthersMayWriteAreRefused)
{
    const std::string base = fs::temp_directory_path() / ("qbunsafe-" + std::to_string(getpid()));
    struct Case {
        const char* name;
        mode_t folderMode;
        mode_t fileMode;
        bool loads;
    };
    // A case loads exactly when neither mode has a write bit for group or others, that is mode &
    // 022 is 0. For example 0755 gives 0, 0770 gives 020 and 0757 gives 002.
    const Case cases[] = {
        { "private", 0700, 0700, true },
        { "readable by all", 0755, 0755, true },
        { "file writable by the group", 0700, 0770, false },
        { "file writable by all", 0700, 0757, false },
        { "folder writable by all", 0777, 0700, false },
        { "folder writable by the group", 0770, 0700, false },
    };
    for (const Case& c : cases) {
        // The distance from the start of the array is the case's index, so every case gets its own
        // folder, 0 to 5, and no mode carries over to the next.
        const std::string folder = base + "/" + std::to_string(&c - cases);
        fs::create_directories(folder);
        const std::string copy = folder + "/copy.so";
        fs::copy_file(TestPluginPath("qbtest_nohooks"), copy, fs::copy_options::overwrite_existing);
        // The modes are set with chmod after the copy, because it applies them exactly, whereas
        // modes given on creation are cut by the umask.
        chmod(copy.c_str(), c.fileMode);
        chmod(folder.c_str(), c.folderMode);
        EXPECT_EQ(IsTrustedLibraryFile(copy), c.loads) << c.name;
        // The loader must give the same answer as the file check above, which shows that it
        // refuses such files itself and does not rely on its caller.
        std::unique_ptr<CPluginModule> module(LoadPluginModule(copy));
        EXPECT_EQ(module != nullptr, c.loads) << c.name;
    }
    fs::remove_all(base);
}

TEST_F(CPluginLoadTest, IdleTimeGoesToTheHookOrTheGlobalWindow)
{
    ASSERT_TRUE(Manager().LoadPluginByPath(TestPluginPath("qbtest_full"), TRUE));
    ASSERT_TRUE(Manager().LoadPluginByPath(TestPluginPath("qbtest_nohooks"), TRUE));
    // The program's idle hook passes it on.
    AppLife().OnIdle(0);
    AppLife().OnIdle(0);
    // A module with an idle hook is called through it and gets no message. One without the hook
    // gets a message instead, so two idle calls give 2 and 0 here, and 2 messages for the other.
    EXPECT_EQ(PluginState("test.full").idle, 2);
    EXPECT_EQ(PluginState("test.full").idleMessages, 0);
    EXPECT_EQ(PluginState("test.nohooks").idleMessages, 2);
}

TEST_F(CPluginLoadTest, APluginThatTakesAKeyKeepsItFromLaterModulesAndTheWindow)
{
    ASSERT_TRUE(Manager().LoadPluginByPath(TestPluginPath("qbtest_full"), TRUE));
    ASSERT_TRUE(Manager().LoadPluginByPath(TestPluginPath("qbtest_other"), TRUE));
    // The filter has to be in place before the first event is sent, since the hooks get their
    // input through it.
    AppModes().InstallInputFilter();
    QLineEdit edit;
    // Showing the edit creates the native window that windowHandle() returns, and processing
    // events lets activation and focus settle. Without focus the typed text would not reach the
    // edit.
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    QApplication::processEvents();
    auto press = [&edit](Qt::Key key, const QString& text) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        // Sent to the native window rather than to the edit, so that the key takes the route of
        // real input and can be stopped on the way.
        QApplication::sendEvent(edit.windowHandle(), &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(edit.windowHandle(), &up);
    };
    PluginState("test.full").swallowKey = 'B';
    press(Qt::Key_A, "a");
    press(Qt::Key_B, "b");
    press(Qt::Key_C, "c");
    EXPECT_EQ(edit.text(), "ac");
    // Down and up of three keys reached the first; the second missed the taken one.
    EXPECT_EQ(PluginState("test.full").preTranslated, 6);
    // Only the press of B was taken, its release went on: 6 events less 1 makes 5.
    EXPECT_EQ(PluginState("test.other").preTranslated, 5);

    // The mouse goes to the hooks as well.
    const QPointF at(3, 4);
    QMouseEvent move(
        QEvent::MouseMove, at, edit.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(edit.windowHandle(), &move);
    // 0x0200 is WM_MOUSEMOVE: the hooks are handed Windows message numbers, not Qt event types.
    EXPECT_EQ(PluginState("test.other").lastPreTranslated, 0x0200u);
}

TEST_F(CPluginLoadTest, AnAnswerOfOneToTheCloseQueryKeepsTheStudiesOpen)
{
    EXPECT_TRUE(Manager().MayCloseStudies()) << "nothing loaded";
    ASSERT_TRUE(Manager().LoadPluginByPath(TestPluginPath("qbtest_full"), TRUE));
    ASSERT_TRUE(Manager().LoadPluginByPath(TestPluginPath("qbtest_nohooks"), TRUE));
    struct Case {
        int full;
        int nohooks;
        BOOL mayClose;
    };
    // Only the answer 1 refuses; 2 is no refusal although it is not zero. The last two rows put
    // the 1 in the second and then in the first module, so one refusal is enough wherever it
    // stands.
    const Case cases[] = { { 0, 0, TRUE }, { 2, 2, TRUE }, { 0, 1, FALSE }, { 1, 2, FALSE } };
    for (const Case& c : cases) {
        PluginState("test.full").globalQueryCloseAnswer = c.full;
        PluginState("test.nohooks").globalQueryCloseAnswer = c.nohooks;
        EXPECT_EQ(Manager().MayCloseStudies(), c.mayClose) << c.full << " " << c.nohooks;
    }
}
