// Opening and closing a study served by the stand-in server, as the user does it: a long
// address list (plain or in the version form) lets the open return (and the first images arrive)
// before every image has been asked for, the rest following in the list's order; a study that is
// closing is not laid out again in the thumbnail panel.
#include "support/ServedStudyScreen.h"
#include "support/TestSlice.h"

#include "app/AppCards.h"
#include "app/AppDocument.h"
#include "app/AppLife.h"
#include "app/AppMainFrames.h"
#include "app/AppStudyDoc.h"
#include "app/QBAppStudyCloseTrim.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "frames/QBMasterFrm.h"
#include "frames/StudyPanel.h"
#include "platform/Folders.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

constexpr const char* kListStudy = "1.2.826.0.1.3680043.2.93.904.1";
constexpr int kListImages = 120;

bool WriteSmallSlice(const std::string& folder, int instance)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    FillTestSlice(ds, { kListStudy, 1, instance, "CT", "Phantom^List", 16, 16 });
    ds->putAndInsertString(DCM_StudyDate, "20260105");
    ds->putAndInsertString(DCM_SeriesDescription, "Long list");
    ds->putAndInsertString(DCM_PatientID, "QB-LIST");
    std::vector<Uint16> samples(16 * 16, Uint16(100 + instance));
    ds->putAndInsertUint16Array(DCM_PixelData, samples.data(), (unsigned long)samples.size());
    return SaveSyntheticSlice(file, folder + "/" + std::to_string(instance) + ".dcm");
}

// The image names of the objects the server was asked for, in the order asked.
std::vector<std::string> RequestedImages(const CStandinServerProcess& server)
{
    std::vector<std::string> names;
    std::istringstream lines(server.Get("/main/received"));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find("/cases/dcm.jsp?");
        if (at == std::string::npos)
            continue;
        const size_t start = at + 15;
        names.push_back(line.substr(start, line.find_first_of("&\r", start) - start));
    }
    return names;
}

// The image names of a study file's address lines, in its order.
std::vector<std::string> ListedImages(const std::string& studyFile)
{
    std::vector<std::string> names;
    std::ifstream in(studyFile);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find("/cases/dcm.jsp?");
        if (!line.empty() && line[0] != '#' && at != std::string::npos)
            names.push_back(line.substr(at + 15));
    }
    return names;
}

// Rewrites a study file's address list in the version form: a version line, then each address
// after "Dicom-URL:", with a line that names no image among them.
bool WriteAsVersionList(const std::string& studyFile)
{
    std::ifstream in(studyFile);
    std::string header, body = "Protocol-Version: 1.1\nPutreport-URL: /cases/report.jsp\n";
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            header += line + "\n";
        else
            body += "Dicom-URL: " + line + "\n";
    }
    in.close();
    std::ofstream out(studyFile, std::ios::trunc);
    out << header << body;
    return bool(out);
}

int FiledImages()
{
    int filed = 0;
    if (!AppDocument().m_pStudyDoc)
        return 0;
    for (CDcvStudy* study : AppDocument().m_pStudyDoc->GetStudies())
        for (CDcvGroup* group : study->GetGroups())
            filed += group->GetImageCount();
    return filed;
}

// Counts the child windows made inside a widget.
class CChildCounter : public QObject
{
public:
    explicit CChildCounter(QObject* watched)
        : m_watched(watched)
    {
        m_watched->installEventFilter(this);
    }
    ~CChildCounter() override { m_watched->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded)
            ++added;
        return false;
    }
    int added = 0;

private:
    QObject* m_watched;
};

class CStudyOpenCloseTest : public CServedStudyScreenTest
{
protected:
    void TearDown() override
    {
        CServedStudyScreenTest::TearDown();
        if (!m_folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
    }
    std::string m_folder;
};

// Each form of the address list: plain, or the version form.
class CLongListOpenTest : public CStudyOpenCloseTest, public ::testing::WithParamInterface<bool>
{
};

// A study closed with every image in, or with a load still running (the last slice stalls).
class CIdleTrimAfterCloseTest : public CStudyOpenCloseTest, public ::testing::WithParamInterface<bool>
{
protected:
    void TearDown() override
    {
        CIdleMemoryTrim::SetAfterClose(std::chrono::seconds(30));
        CStudyOpenCloseTest::TearDown();
    }
};

} // namespace

// The pixel blocks a closed study leaves stay kept for a study opened soon after, and go back
// once the workstation stays idle: the close asks for that trim ahead, and nothing of the closed
// study (a load still running, its images being let go) holds it off for good.
TEST_P(CIdleTrimAfterCloseTest, TheIdleTrimRunsOnceTheTimeAfterTheCloseHasPassed)
{
    const bool loadRunning = GetParam();
    CIdleMemoryTrim& idle = CIdleMemoryTrim::ApplicationIdle();
    // What an earlier close asked for runs first.
    idle.Request();
    ASSERT_TRUE(idle.WaitUntilDone(std::chrono::seconds(10)));
    if (loadRunning)
        m_serverOptions
            = { "--stall", std::string(kSampleStudyUid) + ".2.12", "--stall-seconds", "20" };
    ASSERT_NO_FATAL_FAILURE(ShowMainFrames(loadRunning ? "idle-trim-loading" : "idle-trim"));
    ASSERT_TRUE(m_server.Start(BuiltStudyFolder("sample_study"), m_serverOptions));
    const std::string file = m_root + "/study.qbs";
    ASSERT_TRUE(m_server.WriteStudyFile(kSampleStudyUid, file));
    ASSERT_TRUE(AppLife().OpenDocumentFile(file.c_str()));
    ASSERT_TRUE(PumpUntil([&] { return FiledImages() >= (loadRunning ? 23 : 24); }, 60));
    Settle();

    constexpr auto kAfter = std::chrono::seconds(2);
    CIdleMemoryTrim::SetAfterClose(kAfter);
    const std::uint64_t before = idle.TrimsRun();
    const auto closed = std::chrono::steady_clock::now();
    ASSERT_TRUE(AppStudyDoc().CloseStudy(TRUE));
    if (std::chrono::steady_clock::now() - closed < kAfter / 2) {
        EXPECT_EQ(idle.TrimsRun(), before) << "the blocks went before a next study could reuse them";
    }
    EXPECT_TRUE(idle.WaitUntilDone(std::chrono::seconds(20)));
    EXPECT_EQ(idle.TrimsRun(), before + 1);
    EXPECT_GE(std::chrono::steady_clock::now() - closed, kAfter);
}

INSTANTIATE_TEST_SUITE_P(LoadedOrLoading, CIdleTrimAfterCloseTest, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) {
        return info.param ? std::string("LoadStillRunning") : std::string("AllImagesIn");
    });

TEST_P(CLongListOpenTest, TheOpenReturnsBeforeALongListIsAskedForAndTheRestFollowsInOrder)
{
    m_folder = Folders::JoinPath(Folders::TempFolder(), "long-list-" + std::to_string(getpid()));
    std::filesystem::create_directories(m_folder);
    for (int i = 1; i <= kListImages; ++i)
        ASSERT_TRUE(WriteSmallSlice(m_folder, i));
    ASSERT_NO_FATAL_FAILURE(ShowMainFrames("long-list-open"));
    ASSERT_TRUE(m_server.Start(m_folder));
    const std::string file = m_root + "/study.qbs";
    ASSERT_TRUE(m_server.WriteStudyFile(kListStudy, file));
    if (GetParam()) {
        ASSERT_TRUE(WriteAsVersionList(file));
    }
    const std::vector<std::string> listed = ListedImages(file);
    ASSERT_EQ(listed.size(), size_t(kListImages));

    ASSERT_TRUE(AppLife().OpenDocumentFile(file.c_str()));
    // Without the event loop nothing more is asked for: what the open queued is all the server
    // sees, however long it is given.
    std::vector<std::string> asked;
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::vector<std::string> now = RequestedImages(m_server);
        if (now.size() == asked.size() && i >= 10)
            break;
        asked = now;
    }
    ASSERT_FALSE(asked.empty());
    EXPECT_LT(asked.size(), size_t(kListImages) / 2);
    // The first ones of the list, not any others.
    const std::set<std::string> head(
        listed.begin(), listed.begin() + long(std::min(asked.size(), listed.size())));
    for (const std::string& name : asked)
        EXPECT_TRUE(head.count(name)) << name;

    CQBMasterFrm* master = AppMainFrames().m_pMasterFrame;
    ASSERT_TRUE(PumpUntil([&] { return master->GetStudyLoadedCount() == 1; }, 60));
    Settle();
    EXPECT_EQ(FiledImages(), kListImages);
    const std::vector<std::string> all = RequestedImages(m_server);
    ASSERT_EQ(all.size(), size_t(kListImages));
    // Each asked for once; the load numbers follow the list.
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), size_t(kListImages));
    std::set<int> numbers;
    for (CDcvStudy* study : AppDocument().m_pStudyDoc->GetStudies())
        for (CDcvGroup* group : study->GetGroups())
            for (CDcvImage* image : group->GetImages())
                numbers.insert(image->GetLoadNumber());
    ASSERT_EQ(numbers.size(), size_t(kListImages));
    EXPECT_EQ(*numbers.begin(), 1);
    EXPECT_EQ(*numbers.rbegin(), kListImages);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CLongListOpenTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
        return std::string(info.param ? "VersionList" : "AddressList");
    });

// A close that comes while the load is still running ends the load progress; that must not lay
// the closing study's series out again as thumbnails.
TEST_F(CStudyOpenCloseTest, AStudyThatIsClosingIsNotLaidOutAgainInTheThumbnailPanel)
{
    // The last bone slice never arrives before the close: the load is still running.
    m_serverOptions
        = { "--stall", std::string(kSampleStudyUid) + ".2.12", "--stall-seconds", "20" };
    ASSERT_NO_FATAL_FAILURE(ShowMainFrames("closing-thumbs"));
    ASSERT_TRUE(m_server.Start(BuiltStudyFolder("sample_study"), m_serverOptions));
    const std::string file = m_root + "/study.qbs";
    ASSERT_TRUE(m_server.WriteStudyFile(kSampleStudyUid, file));
    ASSERT_TRUE(AppLife().OpenDocumentFile(file.c_str()));
    CStudyPanel* thumbs = AppCards().m_pStudyPanels[1];
    ASSERT_NE(thumbs, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return FiledImages() == 23; }, 60));
    Settle();
    ASSERT_EQ(AppMainFrames().m_pMasterFrame->GetStudyLoadedCount(), 0);

    CChildCounter counter(thumbs->viewport());
    ASSERT_TRUE(AppStudyDoc().CloseStudy(TRUE));
    EXPECT_EQ(counter.added, 0);
    EXPECT_TRUE(thumbs->GetItems().empty());
    EXPECT_EQ(FiledImages(), 0);
}
