// The study document: opening study files and file lists, the messages of refused
// descriptors, saving without harm to the user's file, temporary descriptor files, the study
// list, and the recent-file list that opened study files join.
#include "data/DicomDoc.h"
#include "app/AppCommands.h"
#include "app/AppDocument.h"
#include "app/AppProfile.h"
#include "app/AppSessions.h"
#include "app/AppTransfers.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDocTemplate.h"
#include "data/DicomFile.h"
#include "data/DicomImage.h"
#include "data/DicomImageLoader.h"
#include "data/ImageLoadJob.h"
#include "data/ImageLoadTask.h"
#include "data/RecentFiles.h"
#include "data/ReleaseWorker.h"
#include "data/StudyDescriptor.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/Registry.h"
#include "server/CacheManager.h"
#include "server/CachedObjects.h"
#include "server/MemoryManager.h"
#include "support/TestHosts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace
{

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool Exists(const std::string& path)
{
    return std::ifstream(path).good();
}

const char* const kGoodDescriptor = "#FrameRequest: /cases/frame.jsp?f=\n#SessionID: S1\n"
                                    "#Compression: j2k\n#Host: file:///studies\n"
                                    "file:///studies/a.dcm\n";

class CDicomDocTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetStudyJobSink([this](CImageLoadJob* job) {
            ++m_jobCount;
            delete job; // never run: the job ends the task
        });
        m_folder = Folders::JoinPath(Folders::TempFolder(), "doctest");
        Folders::CreatePrivateFolders(m_folder);
        AppSessions().ClearSessionNames();
    }

    void TearDown() override
    {
        if (AppDocument().m_pStudyDoc == &m_document)
            m_document.OnCloseDocument();
        SetStudyJobSink(nullptr);
        AppSessions().ClearSessionNames();
    }

    std::string Path(const char* name) const { return Folders::JoinPath(m_folder, name); }

    // Files image number i + 1 of the study's one series, as a load of the open study does.
    CDcvImage* AddSeriesImage(const std::string& study, int i)
    {
        CImageRecord record;
        record.studyInstanceUid = study;
        record.seriesInstanceUid = study + ".1";
        record.sopInstanceUid = record.seriesInstanceUid + "." + std::to_string(i);
        record.instanceNumber = i + 1;
        return m_document.AddLoadedImage(record.sopInstanceUid.c_str(), i + 1, 0, 0, 0, &record,
            AppTransfers().m_studyGeneration, FALSE);
    }

    CDicomDoc m_document;
    std::string m_folder;
    int m_jobCount = 0;
    CScriptedDialogs m_dialogs;
};

TEST_F(CDicomDocTest, OpenMessagesByResult)
{
    const struct {
        const char* name;
        const char* text;
        BOOL opened;
        const char* message;
    } cases[] = {
        { "taken", kGoodDescriptor, TRUE, nullptr },
        { "no session", "#FrameRequest: /f\n#Compression: j2k\na\n", FALSE, "Invalid study file" },
        { "no compression", "#FrameRequest: /f\n#SessionID: S\na\n", FALSE,
            "Compression mode not supported,\nPlease update the server program\nor download the "
            "viewer\nfrom the server." },
        { "bad version",
            "#FrameRequest: /f\n#SessionID: S\n#Compression: j2k\n"
            "#Host: file:///s\nProtocol-Version: 1.2\nDicom-URL: file:///s/a\n",
            FALSE, "Invalid study file" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t boxesBefore = m_dialogs.Boxes().size();
        const std::string path = Path("study.qbs");
        WriteAll(path, c.text);
        CDicomDocTemplate docTemplate(&m_document);
        CDicomDoc* opened = docTemplate.OpenDocumentFile(path, TRUE);
        EXPECT_EQ(opened != nullptr, c.opened == TRUE);
        EXPECT_EQ(m_document.IsStudyOpen(), c.opened);
        if (c.message) {
            ASSERT_EQ(m_dialogs.Boxes().size(), boxesBefore + 1);
            EXPECT_EQ(m_dialogs.Boxes().back().text, c.message);
            EXPECT_NE(AppDocument().m_pStudyDoc, &m_document);
        } else {
            EXPECT_EQ(m_dialogs.Boxes().size(), boxesBefore);
            EXPECT_EQ(AppDocument().m_pStudyDoc, &m_document);
            EXPECT_EQ(m_document.GetStudyFolder(), m_folder);
            m_document.OnCloseDocument();
            EXPECT_EQ(AppDocument().m_pStudyDoc, nullptr);
            EXPECT_TRUE(m_document.GetStudyFolder().empty());
        }
        // The study file itself is left as it was.
        EXPECT_EQ(ReadAll(path), c.text);
    }
}

TEST_F(CDicomDocTest, SavingNeverTruncatesTheStudyFile)
{
    const std::string path = Path("saved.qbs");
    WriteAll(path, kGoodDescriptor);
    ASSERT_TRUE(m_document.OnOpenDocument(path));
    EXPECT_TRUE(m_document.OnSaveDocument(path));
    EXPECT_EQ(ReadAll(path), kGoodDescriptor);
    EXPECT_TRUE(m_dialogs.Boxes().empty());
    m_document.OnCloseDocument();

    // Without an open study: the error, a failure, and still the user's text.
    EXPECT_FALSE(m_document.OnSaveDocument(path));
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_EQ(m_dialogs.Boxes()[0].text, "Study file save error");
    EXPECT_EQ(ReadAll(path), kGoodDescriptor);

    const std::string fresh = Path("fresh.qbs");
    std::remove(fresh.c_str());
    EXPECT_FALSE(m_document.OnSaveDocument(fresh));
    EXPECT_TRUE(Exists(fresh));
    EXPECT_FALSE(m_document.OnSaveDocument(Path("missing/folder/x.qbs")));
}

TEST_F(CDicomDocTest, TemporaryDescriptorFiles)
{
    EXPECT_EQ(m_document.WriteDescriptorFile(kGoodDescriptor), nullptr); // no study file yet

    const std::string path = Path("first.qbs");
    WriteAll(path, kGoodDescriptor);
    ASSERT_TRUE(m_document.OnOpenDocument(path));
    EXPECT_EQ(m_document.WriteDescriptorFile(nullptr), nullptr);

    char* command = m_document.WriteDescriptorFile(kGoodDescriptor);
    ASSERT_NE(command, nullptr);
    const std::string text = command;
    std::free(command);
    ASSERT_EQ(text.rfind("[open(\"", 0), 0u);
    ASSERT_EQ(text.substr(text.size() - 3), "\")]");
    const std::string written = text.substr(7, text.size() - 10);
    EXPECT_EQ(ReadAll(written), kGoodDescriptor);
    EXPECT_EQ(Folders::FileMode(written) & 0777, 0600u); // it holds the session id
    EXPECT_NE(written.find("/qbs"), std::string::npos);

    // Opening it reads it and removes it.
    EXPECT_TRUE(m_document.OnOpenDocument(written));
    EXPECT_FALSE(Exists(written));

    // One never opened goes with the document.
    std::string left;
    {
        CDicomDoc other;
        WriteAll(path, kGoodDescriptor);
        ASSERT_TRUE(other.OnOpenDocument(path));
        char* again = other.WriteDescriptorFile("#x: y\n");
        ASSERT_NE(again, nullptr);
        left = std::string(again).substr(7);
        left.resize(left.size() - 3);
        std::free(again);
        EXPECT_TRUE(Exists(left));
        other.OnCloseDocument();
    }
    EXPECT_FALSE(Exists(left));
}

TEST_F(CDicomDocTest, FileListOpensAndQueues)
{
    EXPECT_EQ(m_document.OpenStudy("a.dcm\nb.dcm\n"), 1);
    EXPECT_EQ(m_jobCount, 2);
    EXPECT_TRUE(m_document.IsStudyOpen());
    EXPECT_EQ(AppDocument().m_pStudyDoc, &m_document);
}

TEST_F(CDicomDocTest, StudiesNewestFirstThenByKey)
{
    AppDocument().m_pStudyDoc = &m_document;
    const struct {
        const char* key;
        const char* date;
    } records[] = {
        { "b", "20200101" },
        { "c", "20240101" },
        { "A", "20200101" },
        { "d", "20220101" },
    };
    for (const auto& r : records) {
        CImageRecord record;
        record.studyInstanceUid = r.key;
        record.studyDate = r.date;
        CDcvStudy* study = m_document.CreateStudy(&record);
        ASSERT_NE(study, nullptr);
        study->SetStudyTexts(&record);
    }
    std::string order;
    for (CDcvStudy* study : m_document.GetStudies())
        order += study->GetStudyKey();
    EXPECT_EQ(order, "cdAb");

    CImageRecord same;
    same.studyInstanceUid = "B";
    EXPECT_EQ(m_document.CreateStudy(&same), m_document.GetStudies()[3]);
    EXPECT_EQ(m_document.GetStudyCount(), 4);
    EXPECT_EQ(m_document.GetStudyIndex(m_document.GetStudies()[1]), 1);
    CDcvStudy stranger;
    EXPECT_EQ(m_document.GetStudyIndex(&stranger), -1);

    m_document.DeleteContents();
    EXPECT_EQ(m_document.GetStudyCount(), 0);
}

// A load worker files the images of new studies while the interface thread walks the study
// list (the bars ask whether any report is editable) without waiting for "IMAGELIST": it
// sees each listed study whole, with its key and report.
TEST_F(CDicomDocTest, TheInterfaceWalksTheStudiesWhileAWorkerAddsThem)
{
    AppDocument().m_pStudyDoc = &m_document;
    constexpr int kStudies = 64;
    std::thread loader([this] {
        for (int i = 0; i < kStudies; ++i) {
            CImageRecord record;
            record.studyInstanceUid = "1.9." + std::to_string(i);
            record.seriesInstanceUid = record.studyInstanceUid + ".1";
            record.sopInstanceUid = record.seriesInstanceUid + ".1";
            m_document.AddLoadedImage(record.sopInstanceUid.c_str(), i + 1, 0, 0, 0, &record,
                AppTransfers().m_studyGeneration, FALSE);
        }
    });
    bool whole = true;
    for (int turn = 0; turn < 4 * kStudies; ++turn) {
        AppCommands().IsAnyReportEditable(nullptr);
        const std::vector<CDcvStudy*> studies = m_document.GetStudies();
        for (CDcvStudy* study : studies)
            whole = whole && study->GetReport() && !study->GetStudyKey().empty();
    }
    loader.join();
    EXPECT_TRUE(whole);
    EXPECT_EQ(m_document.GetStudyCount(), kStudies);
    EXPECT_TRUE(AppCommands().IsAnyReportEditable(nullptr)); // no lock asked for yet
    m_document.DeleteContents();
    AppDocument().m_pStudyDoc = nullptr;
}

// Closing a study takes its images out of everyone's reach at once and lets a worker of its
// own free their DICOM files and pixels: the close never frees them itself, and every one of
// them is freed once the worker is idle.
TEST_F(CDicomDocTest, CloseLeavesTheImagesFilesAndPixelsToTheReleaseWorker)
{
    AppDocument().m_pStudyDoc = &m_document;
    constexpr int kImages = 40;
    std::mutex guard;
    std::vector<std::thread::id> freedOn;
    std::vector<CDicomImage*> pixels;
    for (int i = 0; i < kImages; ++i) {
        CDcvImage* image = AddSeriesImage("1.7", i);
        ASSERT_NE(image, nullptr);
        image->ShareDicomFile(
            std::shared_ptr<CDicomFile>(new CDicomFile(nullptr, 0), [&](CDicomFile* file) {
                {
                    std::lock_guard<std::mutex> lock(guard);
                    freedOn.push_back(std::this_thread::get_id());
                }
                delete file;
            }));
        CDicomImage* full = CDicomImage::CreateObject();
        image->SetPixelImage(full); // the image takes its own reference
        pixels.push_back(full);
    }
    m_document.DeleteContents();
    EXPECT_EQ(m_document.GetStudyCount(), 0);
    CReleaseWorker::Instance().WaitIdle();
    EXPECT_EQ(CReleaseWorker::Instance().Pending(), 0u);
    {
        std::lock_guard<std::mutex> lock(guard);
        EXPECT_EQ(freedOn.size(), size_t(kImages));
        for (const std::thread::id& id : freedOn)
            EXPECT_NE(id, std::this_thread::get_id());
    }
    for (CDicomImage* full : pixels) {
        EXPECT_EQ(full->RefCount(), 1); // only the test's own
        full->Release();
    }
    AppDocument().m_pStudyDoc = nullptr;
}

// Pixels over cache files: the close lets their files go at once, so that the cache can clear
// them as soon as it returns, and leaves only the memory of their views to the worker (which
// is held up here until the files are checked). Thumbnails are mapped views of files made for
// them, the full frames copies read by their lookups.
TEST_F(CDicomDocTest, CloseLetsThePixelsCacheFilesGoAtOnceAndLeavesTheirMemoryToTheWorker)
{
    const std::string cacheFolder = Folders::JoinPath(m_folder, "cache") + "/";
    Folders::CreatePrivateFolders(cacheFolder);
    CCacheManager cache(cacheFolder, 0, 1u << 30);
    CMemoryManager memory(CMemorySize::FromBytes(1ULL << 30));
    LendCacheManager(&cache);
    LendMemoryManager(&memory);
    AppDocument().m_pStudyDoc = &m_document;
    // The worker runs and waits before the close: one started by it would take the first
    // objects handed over at once, before the close is over.
    CReleaseWorker::Instance().Hand(CDicomImage::CreateObject());
    CReleaseWorker::Instance().WaitIdle();
    constexpr int kImages = 8;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<std::string> paths;
    auto pixelsOver = [&](const std::string& name, bool thumbnail) {
        const std::string data(thumbnail ? 4096 : 65536, thumbnail ? 't' : 'f');
        paths.push_back(cachetest::WriteCached(cache, name, data, thumbnail ? "thn" : "img"));
        QbFileHandle handle = kInvalidFileHandle;
        EXPECT_TRUE(cache.OpenCachedFile(name, nullptr, thumbnail ? "thn" : "img", &handle,
            !thumbnail));
        CCacheBlock* block = nullptr;
        cache.MapCachedFile(paths.back().c_str(), 0, kMapOpenExisting, &block, handle);
        EXPECT_NE(block, nullptr);
        CDicomImage* pixels = CDicomImage::CreateObject();
        pixels->SetPixelBuffer(block);
        block->Release(); // the pixels hold it
        if (thumbnail)
            block->SetPopulateViews(false); // a view that maps its file and stays idle
        pixels->Lock();
        pixels->Unlock();
        return pixels;
    };
    for (int i = 0; i < kImages; ++i) {
        CDcvImage* image = AddSeriesImage("1.8", i);
        ASSERT_NE(image, nullptr);
        // The worker's first file holds it up until the test lets it go on.
        image->ShareDicomFile(
            std::shared_ptr<CDicomFile>(new CDicomFile(nullptr, 0), [released](CDicomFile* file) {
                released.wait();
                delete file;
            }));
        for (bool thumbnail : { true, false }) {
            CDicomImage* pixels = pixelsOver("http://server/frame" + std::to_string(i), thumbnail);
            if (thumbnail)
                image->SetThumbnailImage(pixels);
            else
                image->SetPixelImage(pixels);
            pixels->Release(); // the image holds them
        }
    }
    EXPECT_EQ(memory.GetIdleCount(), size_t(kImages)); // the thumbnails' views
    m_document.DeleteContents();
    EXPECT_EQ(m_document.GetStudyCount(), 0);
    EXPECT_EQ(memory.GetMappedTotal().value, 0u);
    EXPECT_EQ(memory.GetIdleCount(), 0u);
    // Files and pixels still with the worker.
    EXPECT_EQ(CReleaseWorker::Instance().Pending(), size_t(3 * kImages));
    for (const std::string& path : paths)
        EXPECT_FALSE(CCacheManager::IsFileOpen(path)) << path;
    cache.ClearCache();
    for (const std::string& path : paths)
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    release.set_value();
    CReleaseWorker::Instance().WaitIdle();
    EXPECT_EQ(CReleaseWorker::Instance().Pending(), 0u);
    AppDocument().m_pStudyDoc = nullptr;
    LendMemoryManager(nullptr);
    LendCacheManager(nullptr);
}

// Outside a close an image's teardown frees what it holds itself.
TEST_F(CDicomDocTest, ImagesFreedOutsideACloseFreeTheirFilesAtOnce)
{
    std::thread::id freedOn;
    {
        CDcvImageRef image(new CDcvImage, false);
        image->ShareDicomFile(
            std::shared_ptr<CDicomFile>(new CDicomFile(nullptr, 0), [&](CDicomFile* file) {
                freedOn = std::this_thread::get_id();
                delete file;
            }));
    }
    EXPECT_EQ(freedOn, std::this_thread::get_id());
}

TEST_F(CDicomDocTest, StaleImagesAreNotFiled)
{
    CImageRecord record;
    record.studyInstanceUid = "s1";
    record.seriesInstanceUid = "1.2";
    record.sopInstanceUid = "1.2.3";
    const WORD stale = static_cast<WORD>(AppTransfers().m_studyGeneration - 1);
    EXPECT_EQ(m_document.AddLoadedImage("img", 1, 0, 0, 0, &record, stale, FALSE), nullptr);
    EXPECT_EQ(m_document.GetStudyCount(), 0);
}

TEST(CRecentFileList, NewestFirstWithoutRepeatsAndKeptInTheProfile)
{
    const struct {
        const char* name;
        std::vector<const char*> added;
        const char* removed;
        BOOL found; // by the removal
        std::vector<std::string> entries;
    } cases[] = {
        { "newest first", { "/s/a.qbs", "/s/b.qbs" }, nullptr, FALSE, { "/s/b.qbs", "/s/a.qbs" } },
        { "again moves up", { "/s/a.qbs", "/s/b.qbs", "/s/a.qbs" }, nullptr, FALSE,
            { "/s/a.qbs", "/s/b.qbs" } },
        { "oldest falls off", { "/1", "/2", "/3", "/4", "/5" }, nullptr, FALSE,
            { "/5", "/4", "/3", "/2" } },
        { "names differ by case", { "/s/A.qbs", "/s/a.qbs" }, nullptr, FALSE,
            { "/s/a.qbs", "/s/A.qbs" } },
        { "empty names stay out", { "", "/s/a.qbs", "" }, nullptr, FALSE, { "/s/a.qbs" } },
        { "removed", { "/1", "/2", "/3" }, "/2", TRUE, { "/3", "/1" } },
        { "removing a stranger", { "/1" }, "/9", FALSE, { "/1" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppProfile().DeleteProfileSection(CRecentFileList::kSection);
        CRecentFileList list;
        list.ReadList();
        EXPECT_TRUE(list.GetEntries().empty());
        for (const char* path : c.added)
            list.Add(path);
        if (c.removed) {
            EXPECT_EQ(list.Remove(c.removed), c.found);
        }
        EXPECT_EQ(list.GetEntries(), c.entries);
        // What the next start reads.
        CRecentFileList next;
        next.ReadList();
        EXPECT_EQ(next.GetEntries(), c.entries);
    }
    AppProfile().DeleteProfileSection(CRecentFileList::kSection);
}

// Opening the study opened last leaves the store alone; a list that the store no longer holds
// is written again even so.
TEST(CRecentFileList, TheStoreIsWrittenOnlyWhenItHoldsAnotherList)
{
    const std::string store = CRegistryStore::ForRoot(HKEY_CURRENT_USER)->FilePath();
    // Every write replaces the store's file: a new file is a write.
    auto fileId = [&store] {
        struct stat info {
        };
        return ::stat(store.c_str(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    AppProfile().DeleteProfileSection(CRecentFileList::kSection);
    CRecentFileList list;
    list.ReadList();
    list.Add("/s/a.qbs");
    list.Add("/s/b.qbs");
    const ino_t written = fileId();
    ASSERT_NE(written, ino_t(0));
    list.Add("/s/b.qbs");
    EXPECT_EQ(fileId(), written) << "the same list was written again";

    list.Add("/s/a.qbs");
    EXPECT_NE(fileId(), written);
    // Changed behind the list's back: the list is written over it.
    AppProfile().WriteProfileString(CRecentFileList::kSection, "File2", nullptr);
    list.Add("/s/a.qbs");
    CRecentFileList next;
    next.ReadList();
    EXPECT_EQ(next.GetEntries(), (std::vector<std::string> { "/s/a.qbs", "/s/b.qbs" }));
    AppProfile().DeleteProfileSection(CRecentFileList::kSection);
}

TEST_F(CDicomDocTest, OpenedStudyFilesJoinTheRecentFilesButServerDescriptorsDoNot)
{
    const std::string path = Path("recent.qbs");
    WriteAll(path, kGoodDescriptor);
    ASSERT_TRUE(m_document.OnOpenDocument(path));
    ASSERT_FALSE(RecentFiles().GetEntries().empty());
    EXPECT_EQ(RecentFiles().GetEntries().front(), path);

    char* command = m_document.WriteDescriptorFile(kGoodDescriptor);
    ASSERT_NE(command, nullptr);
    std::string written = std::string(command).substr(7);
    written.resize(written.size() - 3);
    std::free(command);
    const std::vector<std::string> before = RecentFiles().GetEntries();
    ASSERT_TRUE(m_document.OnOpenDocument(written));
    EXPECT_EQ(RecentFiles().GetEntries(), before);
    RemoveFromRecentFiles(path);
}

} // namespace
