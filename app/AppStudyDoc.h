// The open studies: opening and closing them, the study in focus, display values, window tables and
// attribute tags. One role of the application object (app/QBApp.h), included by the code that uses
// this role alone; CQBApp implements the calls.
#pragma once

#include "platform/WinTypes.h"
#include "viewer/TagNameMap.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CCloseStudyEntry;
class CCompressionInfo;
class CDcvImage;
class CDcvStudy;
class CDicomDoc;
class CLockResult;
class CReportAnswer;
class CStreamProgress;
class CWindowLut;

class CAppStudyDoc
{
public:
    WORD m_audioGeneration = 0; // the study generation the audio source was last set in
    virtual void RefreshStudyPanel() = 0;
    // The report of the study in focus takes the figure size of the study's modality.
    virtual void ApplyStudyThumbnailSize() = 0;
    virtual void RefreshActiveWindowLevel() = 0; // window/level menu and bars of the active tile
    virtual void ApplyGroupColors() = 0;
    virtual int GetAutoWindowPercent(const char* modality) const = 0;
    int m_openedImageCount = 0;
    std::atomic<int> m_closingStudies = 0; // raised by CloseStudy; render workers read it
    int m_loadingCount = 0; // raised by BeginLoadProgress
    BOOL m_panelRebuild = FALSE; // read by the second study panel's layout
    // Per-modality display settings of the images.
    BOOL m_negLevel = FALSE; // "NegLevel"
    BOOL m_cemaxKludge = TRUE; // "CemaxKludge"
    int m_allLocalizerLines = 0; // "AllLocalizerLines", 0-2
    int m_allHashMarks = 0; // "AllHashMarks", 0-2
    // From the per-modality tables ("WLFilter", "LevelRangeAuto", "LevelRangeMin/Max").
    virtual void GetLevelRange(int modality, int* automatic, int* lower, int* upper) const = 0;
    int m_studyReadingCount = 0; // raised while a study document is read
    // Every address line of a study file checks the connection: the profile file is read at
    // the first of them only, and again at the next study file.
    BOOL m_profileReadWhileReading = FALSE;
    // Opening a study (app/QBAppStudyOpen.cpp): the values a study descriptor sets. The mode
    // switches and the load progress stand in until the main frame and the report modes exist.
    virtual void SetFrameRequestPath(const char* path) = 0;
    virtual void SetCompression(const char* name) = 0;
    virtual void SetViewSessionId(const char* id) = 0;
    virtual void SetThisUrl(const char* url) = 0;
    virtual void SetNextUrl(const char* url) = 0;
    virtual void SetPrevUrl(const char* url) = 0;
    virtual void SetMultiPart(const char* text) = 0;
    virtual void BeginLoadProgress() = 0;
    virtual void StepLoadProgress(int images) = 0; // raises the expected total by this many images
    virtual void EndLoadProgress() = 0;
    // "WAIT : %d" in status pane 1 of every main frame; blank at 0.
    virtual void ShowWaitCount(LONG count) = 0;
    std::string m_compression;
    std::string m_thisUrl;
    std::string m_nextUrl;
    std::string m_prevUrl;
    std::string m_selectedModality;
    BOOL m_multiPart = FALSE;
    long long m_expectedLoadImages = 0; // expected total of the loading progress
    // Shared window/level tables (app/QBAppWindowLut.cpp), listed under "LIGHTCHARLIST".
    virtual CWindowLut* AcquireWindowLut(double slope, double intercept, int windowWidth,
        int windowCenter, BOOL invert, int inputBits, int shift, int entryBits, int outputBits)
        = 0;
    virtual void ReleaseWindowLut(CWindowLut* table) = 0;
    // The same two as the tiles know them: a table shared by every tile of equal parameters.
    CWindowLut* AcquireSharedBuffer(double slope, double intercept, int windowWidth,
        int windowCenter, BOOL invert, int inputBits, int shift, int entryBits, int outputBits)
    {
        return AcquireWindowLut(slope, intercept, windowWidth, windowCenter, invert, inputBits,
            shift, entryBits, outputBits);
    }
    void ReleaseSharedBuffer(CWindowLut* table) { ReleaseWindowLut(table); }
    virtual void DeleteWindowLuts() = 0; // at exit: the tables still listed
    std::vector<std::unique_ptr<CWindowLut>> m_windowLuts; // the list owns the tables
    // Closing the open study (app/QBAppStudyClose.cpp).
    virtual BOOL CloseStudy(BOOL force) = 0;
    virtual BOOL CheckReportsBeforeClose() = 0;
    // Carries out what the user chose in the "Close studies" dialog; false when the studies
    // must stay open. Entries the dialog never showed are left alone.
    virtual BOOL ApplyCloseChoices(std::vector<struct CCloseStudyEntry>& entries) = 0;
    virtual void UnlockStudyReports() = 0;
    virtual void SendLockCommand(CDcvStudy* study, LPCSTR command) = 0;
    virtual void AdvanceStudyGeneration() = 0;
    virtual void HideFramesForClose() = 0;
    // The open study document and the studies the user works on (app/QBAppCurrentStudy.cpp).
    // Opening one closes the document in use; clearing lets it go without closing it.
    virtual void SetCurrentDocument(CDicomDoc* document) = 0;
    virtual void ClearCurrentDocument() = 0;
    virtual CDcvStudy* GetCurrentStudy() const = 0;
    // Before dictation with several studies open: lets the user pick the study (its own file).
    virtual BOOL SelectStudyForDictation() = 0;
    // The study a dictation goes into: the given one when its report may be changed (unless
    // forced), else the newest open study of the same patient whose report may be; that study's
    // series becomes the active panel and its report takes an editable interpretation. Null
    // when there is none, or (with a box) when the open studies are of several patients.
    virtual CDcvStudy* GetDictationStudy(CDcvStudy* study, BOOL force) = 0;
    virtual CDcvStudy* GetStudyInFocus() const = 0;
    virtual std::string GetCurrentPatientName() const = 0;
    virtual std::string GetCurrentStudyTitle() const = 0;
    virtual std::string FindStudyTitleOfImage(const std::string& sopInstanceUid) const = 0;
    // The title of the open study holding the last image that matches; empty when none.
    virtual std::string FindStudyTitleWhere(
        const std::function<bool(const CDcvImage&)>& match) const = 0;
    // Stops the foreground loads and waits until none is pending, serving the private
    // messages and dropping keyboard and mouse input; stopAgain repeats the stop each turn.
    virtual void DrainPendingLoads(BOOL stopAgain) = 0;
    static LONG GetWaitCount();
    int m_droppedInput = 0; // input events dropped by the drains
    BOOL m_studyClosed = FALSE; // set by the first close
    virtual void OnReportSendResult(CDcvStudy* study, BOOL success) = 0; // 0xA011
    virtual void OnReportTemplateSent(BOOL success) = 0; // 0xA012
    virtual void OnReportTemplateDeleted(BOOL success) = 0; // 0xA013
    virtual void OnStudyLockResult(struct CLockResult* result, BOOL notify, BOOL quiet) = 0;
    // A lock the server did not grant: why, in a box.
    virtual void TellLockRefused(const std::string& word) = 0;
    // A report answer (0xA00F): its lock word, then its text, go to its report.
    virtual void OnReportAnswer(struct CReportAnswer* answer) = 0;
    virtual void AddLoadProgress(WPARAM count, const struct CStreamProgress* record) = 0;
    virtual void HandleImageLoaded(WPARAM flags, CCompressionInfo* record) = 0;
    // The attribute tags met in the open study's images (app/QBAppLoadNotices.cpp); the
    // loader records them on the load workers.
    virtual void RegisterAttributeTag(WORD group, WORD element) = 0;
    CTagNameMap& GetTagNameMap() { return m_tagNames; }
    virtual void ClearAttributeTags() = 0;
    CTagNameMap m_tagNames;

protected:
    CAppStudyDoc() = default;
    ~CAppStudyDoc() = default;
    CAppStudyDoc(const CAppStudyDoc&) = delete;
    CAppStudyDoc& operator=(const CAppStudyDoc&) = delete;
};

extern CAppStudyDoc& g_appStudyDoc;
inline CAppStudyDoc& AppStudyDoc()
{
    return g_appStudyDoc;
}
