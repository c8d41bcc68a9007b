// The test programs of the core (server/, data/) and of the viewer (viewer/, annotations/) start
// here, without the application object: a private home for the settings store, the offscreen
// platform, the C numeric locale, one QApplication, this thread as the GUI thread and default
// answers for dialogs, as the application's test main does; stub hosts stand where the
// application installs its own (the viewer's tiles are its own).
#include "support/TestHome.h"
#include "support/StubServerHost.h"
#include "support/TestDocument.h"
#include "support/TestHosts.h"
#ifdef QB_TEST_STUDY_HOSTS
#include "data/ServedStudyModel.h"
#include "support/StubStudyHost.h"
#endif
#ifdef QB_TEST_VIEWER_HOSTS
#include "support/StubViewerHost.h"
#include "viewer/TileViews.h"
#endif
#include "base/LockHolder.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{

// The stub installed now: the run's own or one a test put in its place.
CStubServerHost& InstalledStub()
{
    return dynamic_cast<CStubServerHost&>(JobHost());
}

} // namespace

void EnsureTestLocks()
{
    CPrivateMessages::SetGuiThread();
}

void LendCacheManager(CCacheManager* manager)
{
    InstalledStub().cacheManager.release();
    InstalledStub().cacheManager.reset(manager);
}

void LendMemoryManager(CMemoryManager* manager)
{
    InstalledStub().memoryManager.release();
    InstalledStub().memoryManager.reset(manager);
}

void SetTestDocument([[maybe_unused]] CDicomDoc* document)
{
#ifdef QB_TEST_STUDY_HOSTS
    dynamic_cast<CStubStudyHost&>(StudyHost()).currentDocument = document;
#endif
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string home = UsePrivateTestHome();
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    EnsureTestLocks();
    // The GUI thread never blocks on a lock: a worker holding it may wait for a message to it.
    SetLockWait([](CSingleLock* lock) {
        if (!lock || !lock->Mutex())
            return FALSE;
        if (!CPrivateMessages::IsGuiThread())
            return lock->Lock();
        while (!lock->Lock(10))
            CPrivateMessages::Pump();
        return TRUE;
    });
#if defined(QB_TEST_VIEWER_HOSTS)
    CStubStudyHost studyHost(&ViewerTileViews());
    CStubServerHost serverHost(&ServedStudyModel());
    CStubViewerHost viewerHost;
#elif defined(QB_TEST_STUDY_HOSTS)
    CStubStudyHost studyHost;
    CStubServerHost serverHost(&ServedStudyModel());
#else
    CStubServerHost serverHost;
#endif
    CScriptedDialogs defaultAnswers;
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return rc;
}
