// Every test program that links the application starts here: a private home for the settings
// store, the offscreen platform, the C numeric locale, one QApplication for the widget tests, the
// named locks with this thread as the GUI thread, and default answers for message boxes and
// dialogs, so that no test can sit in a modal loop (a test that cares installs its own
// CScriptedDialogs).
#include "support/TestHome.h"
#include "support/TestHosts.h"

#include "platform/DialogService.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string home = UsePrivateTestHome();
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    EnsureTestLocks();
    CScriptedDialogs defaultAnswers;
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return rc;
}
