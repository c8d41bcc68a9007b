// Hosts for the study model alone: its own locks, settings and modality rows kept in memory, no
// views, no tiles and no report. Installed for its lifetime, the previous hosts come back afterwards.
#pragma once

#include "data/StudyHost.h"
#include "platform/Mutex.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcitem.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Answers for the application, the study views and, unless a test passes its own, the tiles, so
// study code can run without any window. The constructor hands this one object to SetStudyHosts
// and the destructor gives back what that call returned, so nested stubs must end in reverse
// order. Some calls store into or answer from the public fields; the rest do nothing or return a
// fixed neutral value. Tests set the fields to steer the code and read them to see what it did.
// The class takes no lock around its fields; its two mutexes are only handed out to callers.
class CStubStudyHost final : public CStudyHost, public CStudyViews, public CTileViews
{
public:
    // The tiles are the stub's own (none is ever made) unless a test gives the viewer's.
    explicit CStubStudyHost(CTileViews* tiles = nullptr)
        : m_previous(SetStudyHosts({ this, this, tiles ? tiles : this }))
    {
    }
    // The body runs before the fields are destroyed, so the hosts are switched back while the
    // locks and maps still exist.
    ~CStubStudyHost() { SetStudyHosts(m_previous); }
    // A copy would put the previous hosts back a second time when it ended, perhaps while the
    // original was still meant to be installed.
    CStubStudyHost(const CStubStudyHost&) = delete;
    CStubStudyHost& operator=(const CStubStudyHost&) = delete;

    // The application.
    CMutex* ImageListLock() override { return &imageListLock; }
    // The address is that of a field, so a caller must not keep it beyond the stub's life.
    CMutex* DcvImageLock() override { return &dcvImageLock; }
    void SetFrameRequestPath(const char*) override { }
    // Null is kept as an empty name, because a std::string must not be assigned from a null
    // pointer.
    void SetCompression(const char* name) override { compression = name ? name : ""; }
    std::string Compression() override { return compression; }
    void SetViewSessionId(const char*) override { }
    void SplitStudyUrl(LPCSTR) override { }
    void SetMultiPart(const char*) override { }
    void SetThisUrl(const char*) override { }
    void SetNextUrl(const char*) override { }
    void SetPrevUrl(const char*) override { }
    BOOL FindSessionName(LPCSTR) override { return FALSE; }
    void AddSessionName(LPCSTR) override { }
    void ClearSessionNames() override { }
    // The output references are left as they were, so a caller sees its own starting values
    // afterwards.
    void ParseServerUrl(LPCSTR, std::string&, std::string&, WORD&, std::string&) override { }
    BOOL ConnectToServer(DWORD) override { return FALSE; }
    BOOL CheckSessionServer(DWORD) override { return FALSE; }
    BOOL WithoutServer() override { return withoutServer; }
    BOOL GetTransferCompression(BOOL) override { return FALSE; }
    BOOL ThumbnailStream() override { return FALSE; }
    BOOL IsStopping() override { return stopping; }
    void BeginLoadProgress() override { }
    void StepLoadProgress(int) override { }
    void EndLoadProgress() override { }
    int LoadingCount() override { return loadingCount; }
    void LeaveReadingModes() override { }
    BOOL EnterDictationMode() override { return FALSE; }
    BOOL EnterTranscriptionMode(BOOL) override { return FALSE; }
    void SetApproveAllowed(BOOL) override { }
    // Looks the name up exactly, upper and lower case being different. With modalitySlots holding
    // {"CT", 2}, "CT" gives 2, while "MR" and "ct" give 0.
    int ModalityIndex(const char* modality) override
    {
        // A null name is looked up as the empty one. find is used rather than operator[], so
        // asking for an unknown modality does not add it to the test's table.
        auto found = modalitySlots.find(modality ? modality : "");
        return found != modalitySlots.end() ? found->second : 0;
    }
    void SelectModalitySettings(const char*) override { }
    DWORD GetModalitySettingByName(const char*, BOOL, DWORD) override { return 0; }
    int GetAutoWindowPercent(const char*) override { return 0; }
    // All three results are written without a null check, so the caller must pass three valid
    // pointers.
    void GetLevelRange(int, int* automatic, int* lower, int* upper) override
    {
        *automatic = 0;
        *lower = 0;
        *upper = 0;
    }
    BOOL NegLevel() override { return FALSE; }
    BOOL CemaxKludge() override { return FALSE; }
    // Section and entry become std::string keys and must not be null; only the default may be, and
    // it then counts as empty text.
    std::string GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue) override
    {
        // An entry stored with empty text is still found and returned empty; the default is used
        // only when there is no such entry.
        auto found = profile.find({ section, entry });
        return found != profile.end() ? found->second : defaultValue ? defaultValue : "";
    }
    // A null value removes the entry, after which GetProfileString falls back to the caller's
    // default. Removing an entry that is not there changes nothing, and the result is still TRUE.
    BOOL WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value) override
    {
        // The test is on the pointer, not on the text: "" is stored as an empty value and does not
        // erase.
        if (value)
            profile[{ section, entry }] = value;
        else
            profile.erase({ section, entry });
        return TRUE;
    }
    // Only the section with exactly this name goes. Deleting "a" keeps the entries of "a\\b", and
    // a name that is not held still gives TRUE.
    BOOL DeleteProfileSection(LPCSTR section) override
    {
        // The key of each item is the pair of section and entry, so item.first.first is the
        // section.
        std::erase_if(profile, [&](const auto& item) { return item.first.first == section; });
        return TRUE;
    }
    void RegisterAttributeTag(WORD group, WORD element) override
    {
        // The set keeps one copy of a tag however many images carry it.
        // CStubViewerHost::KnowsTagName looks in this same set.
        attributeTags.insert({ group, element });
    }
    void ClearAttributeTags() override { attributeTags.clear(); }
    CDicomDoc* CurrentDocument() override { return currentDocument; }
    void SetCurrentDocument(CDicomDoc* document) override { currentDocument = document; }
    void ClearCurrentDocument() override { currentDocument = nullptr; }
    // Clears the current document only if it is the one being forgotten, so closing an older
    // document does not lose a newer one that has already taken its place.
    void ForgetDocument(CDicomDoc* document) override
    {
        if (currentDocument == document)
            currentDocument = nullptr;
    }
    void DrainPendingLoads(BOOL) override { }
    void ClearFocusRecords() override { }
    void AdvanceStudyGeneration() override { }
    void ChangeStudyReadingCount(int) override { }
    void ChangeOpenedImageCount(int) override { }
    // Both counts start again from nothing, but lastDocument is kept, so a test can still look at
    // the copy after the store was cleared.
    void ClearReportStore() override
    {
        srDocuments.clear();
        dictationDocuments.clear();
    }
    // A null item is counted too, and leaves lastDocument empty.
    void StoreSrDocument(const std::string& studyUid, DcmItem* item) override
    {
        // operator[] makes a missing count 0 first, so the first document of a study gives 1 and
        // the second gives 2.
        ++srDocuments[studyUid];
        KeepDocument(item);
    }
    void StoreDictationDocument(const std::string& studyUid, DcmItem* item) override
    {
        ++dictationDocuments[studyUid];
        // Both kinds of document share lastDocument, so it holds whichever was stored later, of
        // either kind.
        KeepDocument(item);
    }
    // A copy of the last document stored, as the report store keeps one.
    void KeepDocument(DcmItem* item)
    {
        // The caller keeps its item; the stub owns only the clone. DCMTK's clone returns the base
        // object type, hence the cast. The clone is made before reset frees the earlier copy.
        lastDocument.reset(item ? static_cast<DcmItem*>(item->clone()) : nullptr);
    }
    CReport* NewReport(CDcvStudy*) override { return nullptr; }
    void ReleaseReport(CReport*) override { }
    BOOL InsertReportFigure(CReport*, CImageViewState*, int, int, int, int, int) override
    {
        return FALSE;
    }

    // The views of a study: none.
    void RefreshStudyPanels() override { }
    void RefreshStudyPanel() override { }
    void TellStudyPanels(CDcvGroup*, CDcvGroup*, bool) override { }
    void ApplyGroupColors() override { }
    void RelayoutAllFrames() override { }
    void ReleaseStudyViews() override { }
    CDcvImage* GetActiveImage() override { return nullptr; }
    void ClearActivePanel() override { }
    void RefreshActiveWindowLevel() override { }
    void InvalidateImageThumbnails(CDcvImage*) override { }
    CDcvImage* CurrentImage() override { return nullptr; }
    int AllLocalizerLines() override { return 0; }
    int AllHashMarks() override { return 0; }
    void ApplySpineLabelSettings() override { }
    void MarkTagSettingsChanged() override { }
    CSpineLabelModel* NewSpineLabels() override { return nullptr; }
    void DeleteSpineLabels(CSpineLabelModel*) override { }
    const void* HeaderPanel(CStudyHeader*) override { return nullptr; }

    // The tiles: none is ever made.
    CImageTile* NewTile(CDcvImage*, CImagePanel*) override { return nullptr; }
    void DeleteTile(CImageTile*) override { }
    CImagePanel* TilePanel(CImageTile*) override { return nullptr; }
    int TilePanelKind(CImageTile*) override { return -1; }
    void* TileOwnerView(CImageTile*) override { return nullptr; }
    CDicomImage* TileSource(CImageTile*) override { return nullptr; }
    BOOL IsTileViewActive(CImageTile*) override { return FALSE; }
    BOOL IsTileVisible(CImageTile*) override { return FALSE; }
    DWORD TileVisibility(CImageTile*) override { return 0; }
    void SetTileVisibility(CImageTile*, DWORD) override { }
    void SetTileDownloadPriority(CImageTile*, int) override { }
    void TellTileImageChanged(CImageTile*, UINT) override { }
    void InvalidateTile(CImageTile*) override { }
    void InvalidateTileRect(CImageTile*, const RECT&) override { }
    void InvalidateTileOverlayText(CImageTile*, int) override { }
    void ClearTileOverlayText(CImageTile*) override { }
    void InvalidateTileAnnotations(CImageTile*) override { }
    BOOL ComputeTileLayout(CImageTile*, POINT*, CDcvImage*) override { return FALSE; }
    // Both results are set, so a caller that ignores the missing tile does not go on with
    // uninitialised numbers.
    void GetTileWindow(CImageTile*, int& width, int& centre) override
    {
        width = 0;
        centre = 0;
    }
    int TileInitialLightIndex(CImageTile*) override { return 0; }
    void UseTileWindowLevel(CImageTile*, int, int, int*, BOOL) override { }
    void GivePanelTileWindow(CImageTile*) override { }
    // The answer is -1 because 0 would be read as the first position.
    int PanelCurrentIndex(CImagePanel*) override { return -1; }
    void SetPanelCinePhase(CImagePanel*, int) override { }
    void RemovePanelImages(CImagePanel*, const std::vector<CDcvImage*>&) override { }
    int PanelImageDistance(CImagePanel*, const CDcvImage*) override { return -1; }
    CTileDrawing TileDrawing(const CImageTile*) override { return {}; }
    // Turns a position and size into edges without clipping anything: x 10, y 20, w 100, h 50
    // gives left 10, top 20, right 110, bottom 70.
    RECT TileClippedRect(CImageTile*, int x, int y, int w, int h) override
    {
        return { x, y, x + w, y + h };
    }
    bool TileRasterReplaced(const CImageTile*, const CTileRaster*) override { return false; }
    int RasterWidth(CTileRaster*) override { return 0; }
    int RasterHeight(CTileRaster*) override { return 0; }
    int RasterBytesPerPixel(CTileRaster*) override { return 0; }
    // A zoom of 1 leaves sizes unchanged and can be divided by, which 0 could not.
    double RasterZoomX(CTileRaster*) override { return 1; }
    double RasterZoomY(CTileRaster*) override { return 1; }
    BYTE* RasterBuffer(CTileRaster*) override { return nullptr; }
    CDicomImage* RasterPixelObject(CTileRaster*) override { return nullptr; }
    const BYTE* RasterPixelAddress(CTileRaster*, int, int, int, BYTE*) override { return nullptr; }
    CImageViewState* NewViewState(CDcvImage*) override { return nullptr; }
    void DeleteViewState(CImageViewState*) override { }
    void ResetViewState(CImageViewState*) override { }
    void CaptureViewState(CImageViewState*, CImageTile*) override { }
    void ParseViewState(CImageViewState*, const char*) override { }

    CMutex imageListLock { "IMAGELIST" };
    CMutex dcvImageLock { "DcvImage" };
    std::string compression;
    // No method of the class changes this or the next two fields; a test writes them directly.
    BOOL withoutServer = FALSE;
    BOOL stopping = FALSE;
    int loadingCount = 0;
    // Not owned: the stub never deletes the document, and whoever does must call ForgetDocument or
    // ClearCurrentDocument to avoid a stale pointer.
    CDicomDoc* currentDocument = nullptr;
    // Keyed by section and entry. Integers are held here as text as well, written by
    // CStubViewerHost::WriteProfileInt.
    std::map<std::pair<std::string, std::string>, std::string> profile;
    // The tags met in the images read since the last document.
    std::set<std::pair<WORD, WORD>> attributeTags;
    // The modalities a test gives rows of their own; the rest are the "Default" row (0).
    std::map<std::string, int> modalitySlots;
    // The report documents stored, counted by study.
    std::map<std::string, int> srDocuments;
    // Owned copy, replaced at each store and null until the first one.
    std::unique_ptr<DcmItem> lastDocument;
    std::map<std::string, int> dictationDocuments;

private:
    // Declared last, so the other fields are already built when its initialiser installs the stub.
    CStudyHosts m_previous;
};
