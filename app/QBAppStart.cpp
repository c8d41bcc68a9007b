#include "annotations/SpineLabelDialog.h"
#include "app/FieldLists.h"
#include "app/LayoutLearner.h"
#include "app/QBApp.h"
#include "app/QBCommandLineInfo.h"
#include "app/QBWnd.h"
#include "data/CodecRegistration.h"
#include "data/DibSurface.h"
#include "data/DicomDirStudies.h"
#include "data/DicomDocTemplate.h"
#include "data/DicomIdentity.h"
#include "frames/CachePanel.h"
#include "frames/DicomDirRows.h"
#include "frames/GridListCtrl.h"
#include "platform/Folders.h"
#include "platform/LibraryVersions.h"
#include "platform/LocalService.h"
#include "platform/PrivateMessages.h"
#include "platform/Registry.h"
#include "platform/WindowsVersion.h"
#include "plugins/PluginManager.h"
#include "report/DicomReportStore.h"
#include "report/audio/AudioController.h"
#include "server/CacheManager.h"
#include "server/SavedStudies.h"
#include "viewer/ImagePanelFactory.h"
#include "viewer/LayoutRules.h"
#include "viewer/TagLabel.h"
#include "viewer/TagLayout.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

constexpr DWORD kDefaultCacheSize = 2097152000u;
constexpr int kHandOverWaitMs = 30000;
QMetaObject::Connection s_idleConnection;

std::string FormatVersionMessage(LPCSTR library, const LibraryVersion& found,
                                 const LibraryVersion& needed)
{
    char text[256];
    std::snprintf(text, sizeof text, "%s old version\nv %u.%u.%u.%u found.\nv %u.%u.%u.%u needed",
                  library, found[0], found[1], found[2], found[3], needed[0], needed[1],
                  needed[2], needed[3]);
    return text;
}

} // namespace

BOOL CAppLife::HasUnregServer(const std::string& raw)
{
    static const std::string word = "-UnregServer";
    for (std::size_t at = raw.find(word); at != std::string::npos; at = raw.find(word, at + 1)) {
        std::size_t end = at + word.size();
        if (end == raw.size() || raw[end] == ' ' || raw[end] == '\t')
            return TRUE;
    }
    return FALSE;
}

BOOL CQBApp::CheckFileVersion(LPCSTR library, WORD major, WORD minor, WORD build, WORD revision)
{
    LibraryVersion found;
    if (!GetLibraryVersion(library, &found))
        return FALSE;
    LibraryVersion needed {major, minor, build, revision};
    if (found < needed) {
        MessageBox(FormatVersionMessage(library, found, needed).c_str(), nullptr, MB_ICONERROR);
        return FALSE;
    }
    return TRUE;
}

std::string CQBApp::GetProductName()
{
    return GetProfileString("General", "ProductName", "Quorbex");
}

BOOL CQBApp::InitInstance()
{
    std::vector<std::string> arguments;
    const QStringList list = QCoreApplication::arguments();
    if (!list.isEmpty())
        SetProgramPath(list[0].toLocal8Bit().toStdString());
    for (int i = 1; i < list.size(); ++i)
        arguments.push_back(list[i].toLocal8Bit().toStdString());
    return StartUp(arguments);
}

BOOL CQBApp::StartUp(const std::vector<std::string>& arguments)
{
    m_startTrace.clear();
    m_arguments = arguments;
    std::string raw;
    for (const std::string& a : arguments)
        raw += (raw.empty() ? "" : " ") + a;
    if (HasUnregServer(raw)) {
        m_startTrace.push_back("unregserver");
        return FALSE;
    }
    CPrivateMessages::SetGuiThread();
    CPrivateMessages::Open();
    m_modalDepth = 0;
    m_pReportStore = std::make_unique<CDicomReportStore>();
    m_messageBoxPending = FALSE;
    m_greyPalette = BuildPalette(FALSE);
    m_colourPalette = BuildPalette(TRUE);
    CDibSurface::RgbQuad grey[256];
    for (int i = 0; i < 256; ++i) {
        DWORD c = m_greyPalette[static_cast<std::size_t>(i)];
        grey[i].red = static_cast<BYTE>(c & 0xFF);
        grey[i].green = static_cast<BYTE>((c >> 8) & 0xFF);
        grey[i].blue = static_cast<BYTE>((c >> 16) & 0xFF);
    }
    CDibSurface::SetLogPalette(grey);

    // The rich edit, internet and shell libraries are Qt and libcurl here.
    if (!CheckFileVersion("riched20.dll", 5, 0, 0, 0)) {
        MessageBox("The user-interface library is too old: version 5.0 or later is needed.",
                   nullptr, MB_ICONERROR | MB_OK);
        return FALSE;
    }
    if (!CheckFileVersion("wininet.dll", 4, 72, 0, 0)) {
        MessageBox("The internet library is too old: version 4.72 or later is needed.", nullptr,
                   MB_ICONERROR);
        return FALSE;
    }
    if (!CheckFileVersion("shlwapi.dll", 4, 72, 0, 0)) {
        MessageBox("The shell library is too old: version 4.72 or later is needed.", nullptr,
                   MB_ICONERROR);
        return FALSE;
    }
    m_startTrace.push_back("versions");
    // Before any bar: the dictation bars take the controller once, when they are built.
    m_dictationBusy = 0;
    if (!m_pAudioController)
        m_pAudioController = CreateAudioController();

    DetectWindowsVersion();
    CreateLocks();
    m_startTrace.push_back("locks");
    RegisterPrivateDictionary();
    CCodecRegistration::RegisterDecoders();
    m_startTrace.push_back("codecs");
    LoadStartupSettings();
    LoadSavedLayoutNames();
    CLayoutRuleList::Instance().Load();
    CLayoutLearner::Instance().LoadClusters();
    BuildFieldIndexMaps();
    LoadApplicationTagLayouts();
    CTagSettingEnum::Instance().Load();
    m_startTrace.push_back("settings");

    CQBCommandLineInfo info;
    info.Parse(arguments, TRUE);
    m_debugPlugins = info.m_debugPluginNames;
    m_commandLineFile = info.m_fileName;
    m_startTrace.push_back("commandline");
    if (info.m_setup) {
        // No browser keeps plug-in folders in a registry here: only the copy is removed.
        std::error_code error;
        std::filesystem::remove(Folders::JoinPath(Folders::ProgramFolder(), "NPquorbex.dll"),
                                error);
        m_startTrace.push_back("setup");
        return FALSE;
    }
    if (info.m_shellCommand == CQBCommandLineInfo::FileNew && info.m_standby
        && !m_standbyModeSetting) {
        m_startTrace.push_back("standby");
        return FALSE;
    }

    // A second start hands its study file to the program already running.
    if (info.m_shellCommand == CQBCommandLineInfo::FileOpen && !info.m_fileName.empty()) {
        std::error_code error;
        std::filesystem::path absolute = std::filesystem::absolute(info.m_fileName, error);
        std::string command = "[open(\"" + (error ? info.m_fileName : absolute.string()) + "\")]";
        // A program that is there but busy (loading, on a loaded machine) answers late; a
        // second program beside it would be worse than the wait. None there fails at once.
        if (CLocalService::Execute(kServiceName, "system", {command}, kHandOverWaitMs) >= 0) {
            m_startTrace.push_back("handed");
            return FALSE;
        }
    }
    m_standbyMode = m_standbyModeSetting;

    // A folder named before start-up is tried first; the defaults fall back from it.
    const std::string configured = m_cacheFolder;
    ResetCacheSettings(TRUE);
    m_cacheFolder = configured;
    if (!CreateCacheFolder(m_cacheFolder))
        return FALSE;
    CreateJobsAndCache(m_cacheFolder, 0, kDefaultCacheSize);
    if (!m_pCacheManager || !m_pProcScheduler || !m_pStartScheduler)
        return FALSE;
    m_startTrace.push_back("cache");
    if (info.m_finalClear) {
        EmptyCache(nullptr, TRUE);
        m_startTrace.push_back("finalclear");
        return FALSE;
    }

    m_pStandbyWnd = std::make_unique<CQBWnd>();
    m_startTrace.push_back("standbywindow");
    SwitchSpeechMike();
    CaptureFootPedal();
    LoadCursors();
    LoadButtonImages();
    StartMarkerAnimation();
    StartHourlyTimer();
    m_startTrace.push_back("timers");
    // No library is loaded yet: "dlldebug" and the server's list come with the first sign-on.
    m_pPluginManager = std::make_unique<CPluginManager>();
    m_pPluginManager->InitializeAll();
    m_firstCommand = TRUE;

    // The frames' grid pages rebuild their panels from saved layouts through the factory.
    RegisterDocTemplate();
    if (!m_pPanelFactory)
        m_pPanelFactory = std::make_unique<CImagePanelFactory>();
    m_startTrace.push_back("document");

    // The CD contents card takes the studies of a DICOMDIR beside the program when it is made.
    auto studies = std::make_unique<CGridListCtrl>();
    LoadDicomDirStudies(*studies);
    CCachePanel::SetPreparedList(std::move(studies));

    if (!CreateMainFrames(FALSE))
        return FALSE;
    m_startTrace.push_back("frames");

    m_pLocalService = std::make_unique<CLocalService>();
    m_pLocalService->AddTopic("system", [this](const std::string& c) { return OnDDECommand(c.c_str()); },
                              {});
    m_ddeStopService.Register(m_pLocalService.get());
    if (m_pLocalService->Listen(kServiceName))
        m_startTrace.push_back("service");

    // The loop is idle when it is about to wait for events.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        QObject::disconnect(s_idleConnection);
        s_idleConnection = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                                            [this] { OnIdle(0); });
    }

    if (info.m_shellCommand != CQBCommandLineInfo::FileDDE)
        CPrivateMessages::Post(m_pStandbyWnd->Target(), WM_APP_COMMANDLINE);
    CPrivateMessages::Post(m_pStandbyWnd->Target(), WM_APP_STARTED);
    return TRUE;
}

int CQBApp::ExitInstance()
{
    m_exitTrace.clear();
    m_pDdeConversations.reset();
    m_pLocalService.reset();
    CCachePanel::ClearPreparedList();
    m_exitTrace.push_back("service");
    QObject::disconnect(s_idleConnection);
    if (m_settingsLoaded || m_settingsChanged) {
        CRegistryBatch batch; // the places and the settings in one write of each store
        if (!m_standbyState)
            SaveWindowPositions();
        SaveSettings(FALSE);
        m_settingsLoaded = FALSE;
        m_settingsChanged = FALSE;
        m_exitTrace.push_back("settings");
    }
    DeleteAllLightPresets();
    ClearAllLightPresets();
    StopIdleRefreshTimer();
    StopHourlyTimer();
    StopMarkerAnimation();
    StopPrefetchTimer(FALSE, nullptr);
    m_exitTrace.push_back("timers");
    CloseSpeechMike();
    ReleaseFootPedal();
    // The plug-ins go while their menus and the windows they show in cells are still there.
    m_pPluginManager.reset();
    CloseAllStudies();
    m_pReportStore.reset();
    delete m_pSavedStudies;
    m_pSavedStudies = nullptr;
    m_exitTrace.push_back("frames");
    // The document closes its studies while the workers and the message queue still run.
    m_pDocTemplate.reset();
    m_pPanelFactory.reset();
    // Its labels belong to the studies, all closed now.
    m_pSpineLabelDialog.reset();
    CTagLayoutTable::InstallApplication(nullptr); // no tile is left to read it
    m_exitTrace.push_back("document");
    // A worker blocked in Send must be released before anything below waits for the workers:
    // those waits do not pump the queue.
    CPrivateMessages::Shutdown();
    m_exitTrace.push_back("messages");
    // The workers stop before the tables, codecs and locks they use go.
    DestroyJobsAndCache();
    m_exitTrace.push_back("cache");
    FreeButtonImages();
    DeleteWindowLuts();
    m_exitTrace.push_back("windowluts");
    CCodecRegistration::UnregisterDecoders();
    m_exitTrace.push_back("codecs");
    DeleteListLocks();
    m_exitTrace.push_back("listlocks");
    m_pStandbyWnd.reset();
    m_exitTrace.push_back("standbywindow");
    // The bars that listened to it are gone; its sound is stored as it closes.
    delete m_pAudioController;
    m_pAudioController = nullptr;
    while (GetPrefetchActivityCount() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    FreePluginList();
    m_pPrintConfig.reset();
    DeleteClassLocks();
    m_exitTrace.push_back("classlocks");
    return 0;
}
