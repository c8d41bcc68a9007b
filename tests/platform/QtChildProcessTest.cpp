// The test programs start helpers (the DICOM print server, the PDF tools) with QProcess while
// other threads run. Under the thread sanitizer that once ended the whole program at the next
// thread it started; see tests/support/SanitizerChildStart.cpp.
#include <gtest/gtest.h>

#include <QProcess>

#include <atomic>
#include <future>
#include <thread>

TEST(QtChildProcess, ThreadsStartAfterAChildRanWhileAnotherThreadWaited)
{
    // A second thread alive while the child starts, as the test programs always have.
    std::promise<void> release;
    std::thread waiting([done = release.get_future()]() mutable { done.wait(); });

    QProcess child;
    child.start("true", {});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    release.set_value();
    waiting.join();

    std::atomic<int> ran { 0 };
    std::thread later([&ran] { ran = 1; });
    later.join();
    EXPECT_EQ(ran.load(), 1);
}
