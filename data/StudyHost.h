// What the study model needs of the program above it: the application (its locks, the session a
// study file sets up, the settings, the open document) and the views that show a study. The
// application object installs them at start-up; the study model asks them and never the
// application, the viewer or the frames (a test installs stubs of its own).
#pragma once

#include "platform/WinTypes.h"

#include <string>

class CDcvGroup;
class CDcvImage;
class CDcvStudy;
class CDicomDoc;
class CDicomReportStore;
class CMutex;

// The application as the study model sees it.
class CStudyHost
{
public:
    // The named locks over the image lists and the images' tile lists.
    virtual CMutex* ImageListLock() = 0;
    virtual CMutex* DcvImageLock() = 0;

    // The session and transfer choices a study file sets up.
    virtual void SetFrameRequestPath(const char* path) = 0;
    virtual void SetCompression(const char* name) = 0;
    virtual std::string Compression() = 0;
    virtual void SetViewSessionId(const char* id) = 0;
    virtual void SplitStudyUrl(LPCSTR url) = 0;
    virtual void SetMultiPart(const char* text) = 0;
    virtual void SetThisUrl(const char* url) = 0;
    virtual void SetNextUrl(const char* url) = 0;
    virtual void SetPrevUrl(const char* url) = 0;
    virtual BOOL FindSessionName(LPCSTR name) = 0;
    virtual void AddSessionName(LPCSTR name) = 0;
    virtual void ClearSessionNames() = 0;
    virtual void ParseServerUrl(
        LPCSTR url, std::string& scheme, std::string& host, WORD& port, std::string& path)
        = 0;
    virtual BOOL ConnectToServer(DWORD connection) = 0;
    virtual BOOL CheckSessionServer(DWORD connection) = 0;
    virtual BOOL WithoutServer() = 0;
    virtual BOOL GetTransferCompression(BOOL prefetch) = 0;
    virtual BOOL ThumbnailStream() = 0;
    // The program is closing or was told to stop.
    virtual BOOL IsStopping() = 0;

    // Loading progress and the reading modes a study file may ask for.
    virtual void BeginLoadProgress() = 0;
    virtual void StepLoadProgress(int images) = 0;
    virtual void EndLoadProgress() = 0;
    virtual int LoadingCount() = 0;
    virtual void LeaveReadingModes() = 0;
    virtual BOOL EnterDictationMode() = 0;
    virtual BOOL EnterTranscriptionMode(BOOL reportEditor) = 0;

    // The settings.
    // The row of the modality settings for a modality code; 0 the "Default" row.
    virtual int ModalityIndex(const char* modality) = 0;
    virtual void SelectModalitySettings(const char* modality) = 0;
    virtual DWORD GetModalitySettingByName(const char* modality, BOOL prefetch, DWORD connection)
        = 0;
    virtual int GetAutoWindowPercent(const char* modality) = 0;
    virtual void GetLevelRange(int modality, int* automatic, int* lower, int* upper) = 0;
    virtual BOOL NegLevel() = 0;
    virtual BOOL CemaxKludge() = 0;
    virtual std::string GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue) = 0;
    virtual BOOL WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value) = 0;
    virtual BOOL DeleteProfileSection(LPCSTR section) = 0;
    virtual void RegisterAttributeTag(WORD group, WORD element) = 0;
    virtual void ClearAttributeTags() = 0;

    // The open study document and what goes with it.
    virtual CDicomDoc* CurrentDocument() = 0;
    virtual void SetCurrentDocument(CDicomDoc* document) = 0;
    virtual void ClearCurrentDocument() = 0;
    virtual void ForgetDocument(CDicomDoc* document) = 0;
    virtual void DrainPendingLoads(BOOL stopAgain) = 0;
    virtual void ClearFocusRecords() = 0;
    virtual void AdvanceStudyGeneration() = 0;
    virtual void ChangeStudyReadingCount(int delta) = 0;
    virtual void ChangeOpenedImageCount(int delta) = 0;
    virtual CDicomReportStore* GetReportStore() = 0;

protected:
    ~CStudyHost() = default;
};

// The views of a study: what the model tells them when it changes.
class CStudyViews
{
public:
    virtual void RefreshStudyPanels() = 0;
    virtual void RefreshStudyPanel() = 0;
    // A group was split (added after source) or joined (added absent).
    virtual void TellStudyPanels(CDcvGroup* source, CDcvGroup* added, bool addAfter) = 0;
    virtual void ApplyGroupColors() = 0;
    virtual void RelayoutAllFrames() = 0;
    // The info card, the thumbnails and the monitor card's miniatures let go of the images.
    virtual void ReleaseStudyViews() = 0;
    virtual CDcvImage* GetActiveImage() = 0;
    virtual void ClearActivePanel() = 0;
    virtual void RefreshActiveWindowLevel() = 0;
    virtual void InvalidateImageThumbnails(CDcvImage* image) = 0;
    virtual CDcvImage* CurrentImage() = 0;
    virtual int AllLocalizerLines() = 0;
    virtual int AllHashMarks() = 0;
    virtual void ApplySpineLabelSettings() = 0;
    // The tag settings read the next study's tags when they next add one.
    virtual void MarkTagSettingsChanged() = 0;

protected:
    ~CStudyViews() = default;
};

// Installs the hosts (the application at start-up, a test its stubs); returns what was there.
struct CStudyHosts {
    CStudyHost* study = nullptr;
    CStudyViews* views = nullptr;
};
CStudyHosts SetStudyHosts(const CStudyHosts& hosts);

// The hosts installed; calling one before start-up installed it is a fault.
CStudyHost& StudyHost();
CStudyViews& StudyViews();
