// The report of a study. Reference-counted; the study holds one reference and the last
// release deletes.
// Least interface until reporting is built: what the study model needs.
#pragma once

#include "base/RefCounted.h"
#include "platform/WinTypes.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CDcvStudy;
class CImageViewState;

class CReport : public CRefCounted<CReport>
{
public:
    explicit CReport(CDcvStudy* owner)
        : m_pOwner(owner)
    {
    }
    CReport(const CReport&) = delete;
    CReport& operator=(const CReport&) = delete;

    // The recorded sound length (ms) of the current interpretation's dictation.
    DWORD GetSoundLength() const { return m_soundLength; }
    void SetSoundLength(DWORD length) { m_soundLength = length; }
    // Where the dictation's playback stands (ms).
    DWORD GetSoundPosition() const { return m_soundPosition; }
    void SetSoundPosition(DWORD position) { m_soundPosition = position; }
    // Least interface until the report model is built: one dictation file, length and play
    // position for every interpretation.
    std::string GetSoundFileName(int /*interpretation*/) const { return m_soundFileName; }
    void SetSoundFileName(const std::string& name) { m_soundFileName = name; }
    DWORD GetSoundLength(int /*interpretation*/) const { return m_soundLength; }
    void SetSoundLength(DWORD length, int /*interpretation*/) { m_soundLength = length; }
    DWORD GetSoundPosition(int /*interpretation*/) const { return m_soundPosition; }
    void SetSoundPosition(DWORD position, int /*interpretation*/) { m_soundPosition = position; }
    // The state of an interpretation (0 the report itself, above 0 an addendum) as an index of
    // its state list; the report itself: 0 "Unviewed" .. 5 "Final", an addendum: 0 "Read" ..
    // 3 "Final". Least interface until reporting is built: one state for every interpretation.
    int GetInterpretationStateIndex(int /*interpretation*/) const { return m_stateIndex; }
    void SetInterpretationStateIndex(int /*interpretation*/, int index) { m_stateIndex = index; }
    // Marks parts of an interpretation as changed (16: its dictation).
    void SetInterpretationChanged(int /*interpretation*/, int mask)
    {
        m_interpretationChanged |= mask;
    }
    int GetInterpretationChanged() const { return m_interpretationChanged; }
    void SetCurrentInterpretation(int interpretation) { m_currentInterpretation = interpretation; }

    CDcvStudy* GetOwner() const { return m_pOwner; }
    int GetCurrentInterpretation() const { return m_currentInterpretation; }
    int GetFigureWidth() const { return m_figureWidth; }
    int GetFigureHeight() const { return m_figureHeight; }
    void SetFigureOutputSize(int width, int height)
    {
        m_figureWidth = width;
        m_figureHeight = height;
    }

    // Stores the figure display size and fits every figure's view state to it.
    void ApplyFigureSize(int width, int height);

    // Takes over the view state as a figure; false when no interpretation may take figures.
    BOOL InsertFigure(CImageViewState* state, int figureKind, int interpretation);
    // Takes the figure out; the application lets the cards drop its items and deletes the
    // state. FALSE when the state is not one of the figures.
    BOOL RemoveFigure(CImageViewState* state);
    int GetFigureCount() const { return static_cast<int>(m_figures.size()); }
    const std::vector<CImageViewState*>& GetFigures() const { return m_figures; }

    BOOL m_acceptsFigures = TRUE;

    // Least interface until reporting is built: the largest figure number given out in the
    // study, which a new numbered label raises and takes.
    int GetHighestFigureNumber() const { return m_highestFigureNumber; }
    int NextFigureNumber() { return ++m_highestFigureNumber; }
    void RaiseHighestFigureNumber(int number)
    {
        m_highestFigureNumber = std::max(m_highestFigureNumber, number);
    }

    // ---- The server's lock and the uploads (set from the upload and lock jobs' workers) ----
    // The lock id the server sent with a granted lock ("HVLockID:"); empty when none.
    std::string GetLockId() const;
    // The lock word last answered ("locked", "failed <owner>", "norights", ...).
    std::string GetLockState() const;
    // Least interface until reporting is built: the report states have no names yet, so the
    // name is empty.
    std::string GetStateName() const { return {}; }
    DWORD GetLockAge() const;
    // Null keeps the lock id, an empty text empties it; an empty word stores "locked".
    void SetLockState(const char* lockId, const std::string& word, DWORD ageMs);
    // Whether the interpretation may be changed: only under a lock this user holds.
    BOOL IsInterpretationEditable(int interpretation) const;
    BOOL IsAnyInterpretationEditable() const { return IsInterpretationEditable(0); }

    // Never stored on the server: no result SOP Instance UID yet.
    BOOL IsNew() const;
    void SetResultUid(const std::string& uid);
    // The report's fields as the forms carry them, in order.
    void SetField(const std::string& name, const std::string& value);
    // The URL-encoded upload form; empty when there is nothing to send. Clears the two flags
    // when the form sends more than the state.
    std::string BuildUploadForm(int, int, BOOL* statusOnly, BOOL* stateOnly) const;
    std::string BuildSimpleUploadForm(int) const;
    // A heap (malloc) multipart body with the fields, null when there is none.
    BYTE* BuildMultipartUpload(const char* boundary, DWORD* length) const;
    // Takes the server's answer to an upload: "OK" at its start accepts it; a "UID:" line
    // gives the stored report's UID.
    BOOL ParseDictationEntry(const std::string& answer, int);
    void SetChanged(int localMask, int sendMask);
    void SetLocalChanged(int localMask) { m_localChanged = localMask; }
    int GetLocalChanged() const { return m_localChanged; }
    int GetSendChanged() const { return m_sendChanged; }

    std::atomic<LONG> m_uploadState { 0 }; // 19 sending, 20 failed, 21 sent
    std::atomic<int> m_stateField { 0 };

private:
    friend class CRefCounted<CReport>;
    ~CReport();

    CDcvStudy* m_pOwner;
    int m_currentInterpretation = 0;
    int m_figureWidth = 0;
    int m_figureHeight = 0;
    std::vector<CImageViewState*> m_figures;
    mutable std::mutex m_serverLock;
    std::string m_lockId;
    std::string m_lockWord;
    DWORD m_lockAge = 0;
    std::string m_resultUid;
    std::vector<std::pair<std::string, std::string>> m_fields;
    int m_localChanged = 0;
    int m_sendChanged = 0;

private:
    DWORD m_soundLength = 0;
    DWORD m_soundPosition = 0;
    std::string m_soundFileName;
    int m_stateIndex = 0;
    int m_interpretationChanged = 0;
    int m_highestFigureNumber = 0;
};
