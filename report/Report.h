// The report of a study: the workstation's working copy of the radiology report as the server
// keeps it. The report proper and its addenda (interpretations), the external reports the
// server attaches, the lock this user holds, the status, and which parts the server and the
// local report file do not have yet. Read from server answers and saved texts, built into the
// forms the server takes.
//
// Reference-counted: the study holds one reference, a running upload another; the last release
// deletes. Everything but the lock fields belongs to the user-interface thread.
#pragma once

#include "base/RefCounted.h"
#include "platform/WinTypes.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CDcvStudy;
class CImageTile;
class CImageViewState;

// Change bits of both masks, on the report and on each interpretation.
constexpr int kChangedText = 1;
constexpr int kChangedImpression = 2;
constexpr int kChangedNote = 4;
constexpr int kChangedFigures = 8;
constexpr int kChangedDictation = 16;
constexpr int kChangedState = 32;
constexpr int kChangedAuthor = 64;
constexpr int kChangedAll = 127;

// Report state index of a status code: 0 "Unviewed" .. 5 "Final".
int StateIndexOfStatus(int code);
// "CREATED" 0 .. "APPROVED" 3, compared exactly; 0 for any other text.
int InterpretationStateIndex(const std::string& text);
const char* InterpretationStateName(int index);
// The interpretation state a status code stands for.
const char* InterpretationStateForStatus(int code);
// "NORMAL" or "ABNORMAL".
const char* NormalityName(BOOL normal);
BOOL IsNotAbnormal(const std::string& normality);
// A name that may stand as a file name inside a folder: not empty, no '/', not "." or "..".
bool IsSafeFileStem(const std::string& name);

class CReportInterpretation
{
public:
    explicit CReportInterpretation(int index)
        : m_index(index)
    {
    }
    virtual ~CReportInterpretation();
    CReportInterpretation(const CReportInterpretation&) = delete;
    CReportInterpretation& operator=(const CReportInterpretation&) = delete;

    void SetStateByIndex(int index);
    void SetStateText(const std::string& text) { m_state = text; }
    // Recomputes the cached index from the state text; true when it changed.
    BOOL UpdateStateIndex();
    bool IsApproved() const { return m_state == "APPROVED"; }
    // Not approved, or an amendment in progress.
    bool IsOpen() const { return !IsApproved() || m_amendmentInProgress; }
    // A new addendum nobody touched yet: the forms leave it out.
    bool IsBlankAddendum() const;

    int m_index;
    std::string m_sopInstanceUid;
    std::string m_state = "CREATED";
    std::string m_kind;
    std::string m_recordDate; // YYYYMMDD
    std::string m_recordTime; // HHMMSS
    std::string m_authorName; // display form
    std::string m_author;     // as given
    std::string m_approvalDate;
    std::string m_approvalTime;
    std::string m_approverName;
    std::string m_normality = "ABNORMAL";
    std::string m_textRich;
    std::string m_textPlain;
    std::string m_textChecksum = "*";
    std::string m_noteRich;
    std::string m_notePlain;
    std::string m_noteChecksum = "*";
    std::string m_figureText;
    std::string m_soundText; // the dictation wave, binary-text encoded
    std::string m_dictationUid;
    int m_soundLength = 0;   // ms
    int m_soundPosition = 0; // ms
    std::vector<CImageViewState*> m_figures; // owned
    int m_stateIndex = 0;
    int m_amendmentInProgress = 0;
    int m_unsentMask = 0;
    int m_unsavedMask = 0;
};

class CExternalReport
{
public:
    explicit CExternalReport(int index)
        : m_index(index)
    {
    }
    virtual ~CExternalReport() = default;

    int m_index;
    std::string m_recordDate;
    std::string m_recordTime;
    std::string m_authorName;
    std::string m_approvalDate;
    std::string m_approvalTime;
    std::string m_approverName;
    std::string m_normality;
    std::string m_text;
};

class CReport : public CRefCounted<CReport>
{
public:
    explicit CReport(CDcvStudy* owner);
    // A working copy that compares a saved text with the live report: it keeps the owner for
    // the study key and the images, but names no working dictation file and tells no one.
    static CReport* CreateTemporary(const CReport& source);
    CReport(const CReport&) = delete;
    CReport& operator=(const CReport&) = delete;

    CDcvStudy* GetOwner() const { return m_pOwner; }
    // The study goes while a request still holds its report: the report lets go of the study's
    // images and sound, and keeps only the study key that names its working dictation files.
    void ForgetOwner();
    void Reset();
    void CopyFrom(const CReport& source);
    BOOL IsNew() const;

    // ---- Interpretations ----
    int GetInterpretationCount() const { return static_cast<int>(m_interpretations.size()); }
    CReportInterpretation* GetInterpretation(int index, BOOL create = FALSE);
    const CReportInterpretation* FindInterpretation(int index) const;
    // By list position (not index).
    CReportInterpretation* InterpretationAt(int position) const;
    CReportInterpretation* FindOrAddInterpretationByUid(const std::string& uid);
    int FindInterpretationByDictationUid(const std::string& uid) const;
    void AddLegacyInterpretation();
    void RemoveAllInterpretations();
    void RemoveAllExternalReports();
    BOOL NormalizeInterpretations();
    void SetCurrentInterpretation(int index, BOOL force = FALSE);
    int GetCurrentInterpretation() const { return m_current; }
    int SelectEditableInterpretation(BOOL force);
    BOOL IsInterpretationEditable(int index) const;
    BOOL IsAnyInterpretationEditable() const;
    void SetAmendmentInProgress(BOOL flag, int index);
    BOOL IsAmendmentInProgress(int index) const;
    int GetExternalReportCount() const { return static_cast<int>(m_externals.size()); }
    CExternalReport* GetExternalReport(int index, BOOL create = FALSE);

    // ---- Lock (written by the lock and upload jobs' workers) ----
    // The lock id the server sent with a granted lock ("HVLockID:"); empty when none.
    std::string GetLockId() const;
    // "locked" (this user holds it), "norights", "uneditable", "interrupted", "timeout",
    // "failed <owner>", "cd_report".
    std::string GetLockState() const;
    DWORD GetLockAge() const;
    // Null keeps the lock id, an empty text empties it; an empty state stores "locked".
    void SetLockState(const char* lockId, const std::string& state, DWORD lockValue);

    // ---- Change masks ----
    void SetLocalChanged(int bits); // unsent
    void SetUnsavedChanged(int bits);
    void SetChanged(int unsentBits, int unsavedBits);
    void SetInterpretationChanged(int index, int bits);
    int GetUnsentChanged() const { return m_unsentMask; }
    int GetUnsavedChanged() const { return m_unsavedMask; }
    int GetInterpretationChanged(int index) const;

    // ---- Fields ----
    std::string GetStatusText() const { return m_statusText; }
    int GetStatusCode() const { return m_statusCode; }
    std::string GetResultUid() const { return m_resultUid; }
    void SetResultUid(const std::string& uid) { m_resultUid = uid; }
    void SetImpressionText(const std::string& rich) { m_impressionRich = rich; }
    std::string GetImpressionText() const { return m_impressionRich; }
    std::string GetImpression() const { return m_impressionPlain; }
    void SetImpressionPlain(const std::string& plain, const std::string& checksum)
    {
        m_impressionPlain = plain;
        m_impressionChecksum = checksum;
    }
    void SetStudyNotePlain(const std::string& plain, const std::string& checksum)
    {
        m_studyNotePlain = plain;
        m_studyNoteChecksum = checksum;
    }
    void SetStudyNoteText(const std::string& rich) { m_studyNoteRich = rich; }
    std::string GetStudyNoteText() const { return m_studyNoteRich; }
    std::string GetAllText() const;
    std::string GetLocalFilePath() const { return m_localFilePath; }
    void SetLocalFilePath(const std::string& path) { m_localFilePath = path; }

    void SetInterpretationText(const std::string& rich, int index);
    std::string GetInterpretationText(int index) const;
    std::string GetInterpretationPlainText(int index) const;
    void SetInterpretationNote(const std::string& rich, int index);
    std::string GetInterpretationNote(int index) const;
    void SetInterpretationUid(const std::string& uid, int index);
    std::string GetInterpretationUid(int index) const;
    void SetKind(const std::string& kind, int index);
    std::string GetKind(int index) const;
    void SetAuthor(const std::string& author, int index);
    void SetCollabAuthor(const std::string& author, int index);
    std::string GetAuthor(int index) const;
    std::string GetAuthorName(int index) const;
    void SetAuthorIfChanged(const std::string& author, int index);
    void SetApprover(const std::string& approver, int index);
    void SetCollabApprover(const std::string& approver, int index);
    std::string GetApproverName(int index) const;
    // (month, day, year, hour, minute)
    void SetRecordDateTime(int month, int day, int year, int hour, int minute, int index);
    std::string GetRecordDate(int index) const;
    std::string GetRecordTime(int index) const;
    void SetNormality(const std::string& text, int index);
    void SetNormal(BOOL normal, int index);
    std::string GetNormality(int index);
    BOOL IsNormal(int index);
    void SetDictationUid(const std::string& uid, int index);
    std::string GetDictationUid(int index) const;

    // ---- States ----
    static int StateIndexOfText(const std::string& text);
    static int StatusFromLetter(char letter);
    void SetStatusCode(int code);
    void SetStateIndex(int index);
    void SetStatusFromText(const std::string& text);
    void SetStatusFromTextAtLeast(const std::string& text);
    void SetStatus(int code);
    int GetStateIndex() const { return m_stateIndex; }
    std::string GetStateName() const;
    void RaiseStatusFromInterpretations();
    void UpdateInterpretationStateIndexes();
    void RefreshPanels() const;
    void SetInterpretationState(const std::string& text, int index);
    void RaiseInterpretationState(const std::string& text, int index);
    std::string GetInterpretationState(int index) const;
    int GetInterpretationStateChoice(int index) const;
    int GetInterpretationStateIndex(int index) const;
    void SetInterpretationStateIndex(int choice, int index);
    int GetProposedStatus() const;

    // ---- Figures ----
    struct FigurePosition {
        int interpretation = 0; // list position
        int figure = -1;
    };
    void CreateFiguresFromText();
    void SetFigureText(const std::string& text, int index);
    // The stored figure text (as last read or written), not regenerated.
    std::string GetFigureTextField(int index) const;
    std::string GetFigureText(int index) const;
    std::string GetAllFiguresText() const;
    // Into interpretation `index` before `position` (appended when out of range).
    BOOL InsertFigure(CImageViewState* figure, int position, int index);
    BOOL RemoveFigure(CImageViewState* figure, BOOL force = FALSE);
    BOOL RemoveFiguresOfImage(CImageTile* tile, BOOL force);
    void RemoveAllFigures();
    CImageViewState* GetFirstFigure(FigurePosition& position) const;
    CImageViewState* GetNextFigure(FigurePosition& position) const;
    // Every figure of every interpretation, in order.
    std::vector<CImageViewState*> GetFigures() const;
    int GetFigureCount(int index) const;
    int GetTotalFigureCount() const;
    std::string GetFigureCountText(int index) const;
    void ApplyFigureSize(int width, int height);
    int GetFigureWidth() const { return m_figureWidth; }
    int GetFigureHeight() const { return m_figureHeight; }
    void SetFigureOutputSize(int width, int height)
    {
        m_figureWidth = width;
        m_figureHeight = height;
    }
    // The largest figure number given out in the study, which a new numbered label raises and
    // takes.
    int GetHighestFigureNumber() const { return m_highestFigureNumber; }
    int NextFigureNumber() { return ++m_highestFigureNumber; }
    void RaiseHighestFigureNumber(int number)
    {
        m_highestFigureNumber = std::max(m_highestFigureNumber, number);
    }

    // ---- Dictations ----
    // The working wave file of an interpretation in the private temporary folder; empty for a
    // temporary report or a study key that cannot stand as a file name.
    std::string GetSoundFileName(int index) const;
    // Size of the "data" chunk of a wave image; -1 when it is no wave or has no data chunk.
    static long long GetWaveDataSize(const BYTE* bytes, std::size_t length);
    BOOL ReadSoundFile(int index, std::string& bytes);
    BOOL ReadFirstSoundFile(std::string& bytes) { return ReadSoundFile(0, bytes); }
    std::string GetSoundText(int index);
    std::string GetFirstSoundText() { return GetSoundText(0); }
    // Null bytes write an empty wave of the recording format.
    BOOL StoreSoundFile(const BYTE* bytes, std::size_t length, int index);
    BOOL SetSoundFromText(const std::string& text, int index);
    BOOL RestoreAllSounds();
    void SetSoundText(const std::string& text, int index);
    std::string GetSoundTextField(int index) const;
    void SetSoundLength(int ms, int index);
    void SetSoundPosition(int ms, int index);
    int GetSoundLength(int index) const;
    int GetSoundPosition(int index) const;
    std::string GetDictationLengthText(int index) const;
    BOOL CanDeleteRestOfDictation() const;

    // ---- Texts in and out ----
    // False only when the user refused a saved text of another study.
    BOOL ParseServerReport(const char* text, BOOL saved);
    BOOL ParseStatusAnswer(const std::string& text);
    // Applies an upload answer; true when it held an "int<n>_sopiuid=" line.
    BOOL ParseDictationEntry(const std::string& answer, int notify);
    // How many "int<n>_sopiuid=" lines an upload answer holds (any thread: reads nothing else).
    static int CountAnswerUids(const std::string& answer);
    void CheckTextChecksums();
    BOOL MergeLocalText(const std::string& text);

    std::string BuildSimpleUploadForm(BOOL lineForm);
    std::string BuildUploadForm(BOOL lineForm, int soundMode, BOOL* statusOnly, BOOL* statesOnly);
    // A heap (malloc) multipart body owned by the caller; null when memory runs out.
    BYTE* BuildMultipartUpload(const char* boundary, DWORD* length);

    // 19 while an upload runs; the upload job writes 20 (failed) or 21 (sent).
    std::atomic<LONG> m_uploadState { 0 };
    BOOL m_dicom = FALSE;
    BOOL m_legacy = FALSE;
    BOOL m_loadedLocally = FALSE;

private:
    friend class CRefCounted<CReport>;
    virtual ~CReport();

    struct ParseState;
    void ApplyReportLine(const std::string& key, std::string& value, BOOL saved, bool& refused);
    void ApplyInterpretationKey(int index, const std::string& subKey, const std::string& value);
    void ApplyExternalKey(int index, const std::string& subKey, const std::string& value);
    void LegacyFirst();
    void RemoveFigureAt(CReportInterpretation* interpretation, std::size_t at);
    bool FiguresIncluded() const;
    // Releases the audio controller's hold on this report's files; true when it had one.
    bool ReleaseAudio(int index) const;
    void GiveBackAudio() const;
    void NotifyMaskChange() const;
    bool IsShown() const;

    CDcvStudy* m_pOwner;
    std::string m_ownerKey;
    BOOL m_temporary = FALSE;
    int m_unsentMask = 0;
    int m_unsavedMask = kChangedAll;
    std::string m_localFilePath;
    std::string m_statusText = "0";
    std::string m_resultUid;
    std::string m_impressionRich;
    std::string m_impressionPlain;
    std::string m_impressionChecksum = "*";
    std::string m_studyNoteRich;
    std::string m_studyNotePlain;
    std::string m_studyNoteChecksum = "*";
    std::vector<std::unique_ptr<CReportInterpretation>> m_interpretations;
    std::vector<std::unique_ptr<CExternalReport>> m_externals;
    int m_statusCode = 0;
    int m_stateIndex = 0;
    int m_current = -1;
    int m_figureWidth = 0;
    int m_figureHeight = 0;
    int m_highestFigureNumber = 0;

    mutable std::mutex m_lockMutex;
    std::string m_lockId;
    std::string m_lockState;
    DWORD m_lockValue = 0;
};
