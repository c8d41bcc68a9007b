// The server's plug-in list over verified HTTPS: a newer library is offered as an update,
// downloaded, installed and loaded; names that are no plain ".so" file names never become files.
#include "PluginTestSupport.h"

#include "support/MessageWait.h"
#include "support/StandinServerProcess.h"
#include "support/StudyLoads.h"

#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLife.h"
#include "app/AppPlugins.h"
#include "app/AppSessions.h"
#include "app/QBWnd.h"
#include "data/CodecRegistration.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "platform/Registry.h"
#include "plugins/LoadPluginsDlg.h"
#include "plugins/PluginFileRequest.h"
#include "plugins/PluginInfo.h"
#include "plugins/PluginListRequest.h"
#include "plugins/PluginModule.h"
#include "server/ServerClient.h"

#include <dcmtk/dcmdata/dctk.h>

#include <QCheckBox>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace
{

void WriteImage(const std::string& path, const std::string& study)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, (study + ".1.1").c_str());
    ds->putAndInsertString(DCM_StudyInstanceUID, study.c_str());
    ds->putAndInsertString(DCM_SeriesInstanceUID, (study + ".1").c_str());
    ds->putAndInsertString(DCM_Modality, "OT");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_Rows, 8);
    ds->putAndInsertUint16(DCM_Columns, 8);
    ds->putAndInsertUint16(DCM_BitsAllocated, 8);
    ds->putAndInsertUint16(DCM_BitsStored, 8);
    ds->putAndInsertUint16(DCM_HighBit, 7);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    // 8 rows by 8 columns at one byte per sample makes 64 bytes, matching the dimensions set
    // above.
    std::vector<Uint8> pixels(64, 7);
    ds->putAndInsertUint8Array(DCM_PixelData, pixels.data(), pixels.size());
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}

// Gives each test a private folder tree and home, with the job, cache and window objects that
// opening a study needs. Tests fill the folders, start the server if they want one, and call
// OpenStudy. TearDown first lets running loads finish, then takes the shared objects apart.
class CPluginDownloadTest : public CInstalledPluginManager
{
protected:
    void SetUp() override
    {
        CInstalledPluginManager::SetUp();
        const char* home = std::getenv("QUORBEX_HOME");
        m_savedHome = home ? home : "";
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        m_root = Folders::JoinPath(Folders::TempFolder(), "plugdown-" + std::to_string(getpid()));
        fs::create_directories(m_root + "/images");
        fs::create_directories(m_root + "/listed");
        fs::create_directories(m_root + "/home");
        // The home must change before the registry roots are reset, so that the store is reopened
        // under the test's folder and not the user's.
        setenv("QUORBEX_HOME", (m_root + "/home").c_str(), 1);
        CRegistryStore::ResetRoots();
        CCodecRegistration::RegisterDecoders();
        // The shift makes 256 MiB, or 268435456 bytes.
        AppJobs().CreateJobsAndCache(m_root + "/cache", 0, 256u << 20);
        AppSessions().ClearSessionNames();
        m_standby = std::make_unique<CQBWnd>();
        // Two unique pointers now hold the same window. TearDown therefore releases this one
        // before it resets the fixture's own, since letting both delete it would free it twice.
        AppLife().m_pStandbyWnd.reset(m_standby.get());
    }
    void TearDown() override
    {
        // Loads still running may use the document and the jobs that are taken down next.
        WaitForStudyLoads(std::chrono::seconds(60));
        if (AppDocument().m_pStudyDoc)
            AppDocument().m_pStudyDoc->OnCloseDocument();
        AppDocument().m_pStudyDoc = nullptr;
        AppJobs().DestroyJobsAndCache();
        CPrivateMessages::Pump();
        AppLife().m_pStandbyWnd.release();
        m_standby.reset();
        // The list holds counted references as plain pointers, so clearing it alone would leak the
        // entries.
        for (CPluginInfo* plugin : AppPlugins().m_plugins)
            plugin->Release();
        AppPlugins().m_plugins.clear();
        {
            // The client's settings are shared between threads and are changed only while its
            // mutex is held. The inner block frees the lock before the server is stopped.
            std::lock_guard lock(AppSessions().ServerClient().Mutex());
            AppSessions().ServerClient().caFile.clear();
        }
        m_server.Stop();
        CInstalledPluginManager::TearDown();
        setenv("QUORBEX_HOME", m_savedHome.c_str(), 1);
        CRegistryStore::ResetRoots();
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    // Obtains the study file from the server, opens it and waits for the loads it started. Only
    // then does the document become the application's current one.
    void OpenStudy(const std::string& uid)
    {
        const std::string path = m_root + "/" + uid + ".qbs";
        ASSERT_TRUE(m_server.WriteStudyFile(uid, path));
        // The temporary stream closes at the end of this statement, so the added line is on disk
        // before the document is opened.
        std::ofstream(path, std::ios::app) << "#UserName: viewer\n";
        ASSERT_TRUE(m_document.OnOpenDocument(path));
        WaitForStudyLoads(std::chrono::seconds(60));
        AppDocument().m_pStudyDoc = &m_document;
    }
    std::string InstalledPath(const std::string& file) const
    {
        return Folders::JoinPath(PluginFolder(), file);
    }

    std::string m_root;
    std::string m_savedHome;
    CStandinServerProcess m_server;
    CDicomDoc m_document;
    CScriptedDialogs m_dialogs;
    std::unique_ptr<CQBWnd> m_standby;
};

} // namespace

// Follows the whole route: opening a study brings the server's list, the list brings up the
// dialog, and accepting it leads to download, replacement of the installed file and loading.
TEST_F(CPluginDownloadTest, ANewerPluginIsOfferedDownloadedInstalledAndLoaded)
{
    WriteImage(m_root + "/images/1.dcm", "1.2.3");
    // Installed: 1.2.0.0; listed: 1.10.0.0, which is newer number by number.
    fs::create_directories(PluginFolder());
    // The installed and the listed library share one file name, which makes the listed one an
    // update of the other and not a second plug-in.
    fs::copy_file(TestPluginPath("qbtest_full"), InstalledPath("qbtest.so"));
    fs::copy_file(TestPluginPath("qbtest_newer"), m_root + "/listed/qbtest.so");
    std::ofstream(m_root + "/listed/qbtest.so.version") << "1.10.0.0\n";
    const std::string authority = m_root + "/authority.pem";
    ASSERT_TRUE(m_server.Start(m_root + "/images",
        { "--https", "--plugins", m_root + "/listed", "--certificate-out", authority }));
    {
        // The server presents a certificate from its own authority, written to this file at start.
        // The client has to know it before the study is opened, or verification would fail.
        std::lock_guard lock(AppSessions().ServerClient().Mutex());
        AppSessions().ServerClient().caFile = authority;
    }
    std::vector<std::pair<std::string, bool>> lines;
    // The answer must be in place before the study opens, because the dialog appears during that
    // work. It records the lines and accepts them as ticked, without changing a choice.
    m_dialogs.AnswerDialog([&lines](QDialog& dialog) {
        if (auto* load = dynamic_cast<CLoadPluginsDlg*>(&dialog))
            for (QCheckBox* box : load->GetCheckBoxes())
                lines.emplace_back(box->text().toStdString(), box->isChecked());
        return static_cast<int>(IDOK);
    });
    OpenStudy("1.2.3");
    // Download and loading go on after OpenStudy returns, so the module's appearance serves as the
    // sign that the sequence is complete.
    ASSERT_TRUE(WaitUntil([this] { return Manager().FindModule("test.full") != nullptr; }));
    ASSERT_EQ(lines.size(), 1u);
    // Compared as text, "1.10" would sort before "1.2" and the line would not offer an update.
    EXPECT_EQ(lines[0].first, "Update qbtest by Stand-in version 1.2.0.0 with version 1.10.0.0");
    EXPECT_TRUE(lines[0].second);
    // The download took the installed file's place, and its own version is read from it.
    EXPECT_EQ(ReadLibraryVersion(InstalledPath("qbtest.so")), "1.10.0.0");
    ASSERT_EQ(AppPlugins().m_plugins.size(), 1u);
    EXPECT_EQ(AppPlugins().m_plugins[0]->m_installedVersion, "1.10.0.0");
    // A single module shows that the older library was not loaded beside the new one.
    EXPECT_EQ(Manager().Modules().size(), 1u);
    EXPECT_EQ(PluginState("test.full").initialised, 1);
    // Nothing else is left in the folder: no temporary file stays behind.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(PluginFolder()))
        ++files;
    EXPECT_EQ(files, 1);
}

// Only a plain ".so" name from a secure server may become a file, and only under the plug-in
// folder.
TEST(CPluginListNames, OnlyPlainLibraryNamesFromSecureServersAreTaken)
{
    struct Case {
        const char* file;
        const char* scheme;
        bool mayDownload;
    };
    const Case cases[] = {
        { "tool.so", "https", true },
        { "../x.so", "https", false },
        { "/tmp/x.so", "https", false },
        { "sub/x.so", "https", false },
        { "tool.dll", "https", false },
        { ".so", "https", false },
        { "tool.so", "http", false },
    };
    for (const Case& c : cases) {
        const std::string text = std::string("#PluginPath: /cases/plugins/\n# PluginFile: ")
            + c.file + "\n#PluginName: Tool\n#PluginVersion: 1.0.0.0\n";
        // The parser returns counted entries that the caller must release, which happens at the
        // end of each round.
        std::vector<CPluginInfo*> list = ParsePluginList(text, c.scheme, "127.0.0.1", 8443);
        ASSERT_EQ(list.size(), 1u) << c.file;
        // Two separate rules meet here. "tool.so" over http has a plain name and so gets a local
        // path, yet it may not be downloaded because of the scheme. "../x.so" over https fails on
        // its name and gets no path at all.
        EXPECT_EQ(CPluginFileRequest::MayDownload(*list[0]), c.mayDownload) << c.file << c.scheme;
        const bool plainName = CPluginInfo::IsSafeFileName(c.file);
        EXPECT_EQ(list[0]->m_localPath.empty(), !plainName) << c.file;
        if (plainName) {
            EXPECT_EQ(list[0]->m_localPath, Folders::JoinPath(PluginFolder(), c.file));
        }
        list[0]->Release();
    }
}

TEST(CPluginVersions, FourNumbersCompareNumerically)
{
    struct Case {
        const char* installed;
        const char* listed;
        const char* line;
        bool checked;
    };
    const Case cases[] = {
        { "1.2.0.0", "1.10.0.0", "Update Tool version 1.2.0.0 with version 1.10.0.0", true },
        { "1.10.0.0", "1.2.0.0", "Overwrite Tool version 1.10.0.0 with version 1.2.0.0", false },
        { "1.2.0.0", "1.2.0.0", "Reload Tool version 1.2.0.0", false },
        { "1.2.0.0", "1.3.0", "Overwrite Tool version 1.2.0.0 with version 1.3.0", false },
        { "1.3.0", "1.2.0.0", "Overwrite Tool version 1.3.0 with version 1.2.0.0", false },
        { "1.3.0", "1.3.0", "Reload Tool version 1.3.0", false },
        { "beta", "beta", "Reload Tool version beta", false },
        { "beta", "Beta", "Overwrite Tool version beta with version Beta", false },
        { "", "1.0.0.0", "Load Tool version 1.0.0.0", true },
    };
    for (const Case& c : cases) {
        CPluginInfo* plugin = new CPluginInfo;
        plugin->m_name = "Tool";
        plugin->m_installedVersion = c.installed;
        plugin->m_version = c.listed;
        // Starts as the opposite of the expected value, so a call that never writes the flag is
        // caught.
        bool checked = !c.checked;
        EXPECT_EQ(CLoadPluginsDlg::LineText(*plugin, &checked), c.line);
        EXPECT_EQ(checked, c.checked) << c.line;
        EXPECT_EQ(plugin->IsVersionNewer() != 0, c.checked) << c.line;
        plugin->Release();
    }
    // The version a library carries is read without loading it.
    EXPECT_EQ(ReadLibraryVersion(TestPluginPath("qbtest_full")), "1.2.0.0");
    EXPECT_EQ(ReadLibraryVersion(TestPluginPath("qbtest_three")), "1.3.0");
    EXPECT_EQ(ReadLibraryVersion(TestPluginPath("qbtest_missing")), "");
    // Reading the version above must not have mapped the library into the process, since mapping
    // it could run its code.
    EXPECT_FALSE(IsLibraryMapped(TestPluginPath("qbtest_three")));
}

// Builds 103 entries that would each be ticked by default. The dialog makes 100 boxes, so entries
// 100 to 102 must come out unselected instead of being taken unseen.
TEST(CLoadPluginsDialog, LinesPastTheHundredthAreNotChosen)
{
    std::vector<CPluginInfo*> list;
    for (int i = 0; i < 103; ++i) {
        auto* plugin = new CPluginInfo;
        plugin->m_name = "Tool " + std::to_string(i);
        plugin->m_version = "1.0.0.0"; // not installed: "Load", ticked
        list.push_back(plugin);
    }
    {
        // The inner block destroys the dialog before the entries it was run with are released.
        CLoadPluginsDlg dialog;
        dialog.Run(list);
        ASSERT_EQ(dialog.GetCheckBoxes().size(), 100u);
        // The lines scroll: the dialog stays far smaller than a hundred lines would make it.
        EXPECT_LT(dialog.sizeHint().height(), 20 * dialog.GetCheckBoxes()[0]->sizeHint().height());
        // Carries the ticks from the boxes over to the entries' m_selected, which is checked
        // below.
        dialog.ApplyChoices();
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i]->m_selected, i < 100 ? TRUE : FALSE) << i;
        list[i]->Release();
    }
}

// A listed plug-in loads from its installed file when its version is known and the file is
// there; without a manager there is nothing to load it into, and that is no failure.
TEST_F(CPluginDownloadTest, AListedPluginLoadsOnlyWithVersionAndFile)
{
    fs::create_directories(PluginFolder());
    const std::string library = InstalledPath("qbtest.so");
    struct Case {
        const char* name;
        const char* installed;
        bool fileThere;
        bool manager;
        BOOL result;
        bool loaded;
    };
    const Case cases[] = {
        { "version and file", "1.2.0.0", true, true, TRUE, true },
        { "no installed version", "", true, true, FALSE, false },
        { "file deleted after its version was read", "1.2.0.0", false, true, FALSE, false },
        { "no plug-in manager", "1.2.0.0", true, false, TRUE, false },
    };
    for (const Case& c : cases) {
        std::unique_ptr<CPluginManager> manager = std::make_unique<CPluginManager>();
        // The manager may be moved into the application on the next line, so its modules are
        // reached through this pointer. In the row without a manager the local pointer keeps
        // ownership, and the object lives until the round ends.
        CPluginManager* raw = manager.get();
        AppPlugins().m_pPluginManager = c.manager ? std::move(manager) : nullptr;
        // Removing a file that is not there is no error, so the first round and the one after the
        // deleted file work too.
        fs::remove(library);
        if (c.fileThere)
            fs::copy_file(TestPluginPath("qbtest_nohooks"), library);
        // Created on the heap because the entry is counted and Release may delete it.
        CPluginInfo& plugin = *new CPluginInfo;
        plugin.m_localPath = library;
        plugin.m_installedVersion = c.installed;
        EXPECT_EQ(AppPlugins().LoadListedPlugin(&plugin), c.result) << c.name;
        EXPECT_EQ(raw->Modules().size(), c.loaded ? 1u : 0u) << c.name;
        plugin.Release();
        // Each round ends without a manager, so no loaded module carries over while the next round
        // replaces the library file.
        AppPlugins().m_pPluginManager.reset();
    }
    // The rows used up the fixture's manager, so a new one is put back before TearDown runs.
    AppPlugins().m_pPluginManager = std::make_unique<CPluginManager>();
}

// Plug-in commands run from 3725 to 4748, which is 1024 ids, and the index is the id less 3725:
// 4748 gives 1023. The ids just outside, 3724 and 4749, must leave both end entries alone.
TEST_F(CPluginDownloadTest, OnlyPluginIdsFreeTheirEntries)
{
    struct Case {
        UINT id;
        int clearedIndex; // -1: nothing changes
    };
    const Case cases[] = { { 3724, -1 }, { 4749, -1 }, { 3725, 0 }, { 4748, 1023 } };
    for (const Case& c : cases) {
        // Both ends are filled again in every round, so an entry cleared by an earlier row cannot
        // pass for this row's work.
        for (UINT id : { 3725u, 4748u })
            Manager().CommandEntry(id) = 5;
        AppPlugins().RemovePluginMenusFromFrames(c.id);
        // With -1 expected, both comparisons demand a nonzero entry. With an end index, exactly
        // that end must be zero and the other kept.
        EXPECT_EQ(Manager().CommandEntry(3725) == 0, c.clearedIndex == 0) << c.id;
        EXPECT_EQ(Manager().CommandEntry(4748) == 0, c.clearedIndex == 1023) << c.id;
    }
}
