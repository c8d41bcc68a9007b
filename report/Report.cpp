/*
 * Keeps the working report of one study: its interpretations, the external reports, the user's
 * lock and the masks of what is not yet sent or saved. Reset starts over with one empty report
 * proper; NormalizeInterpretations puts a filled list in order and picks the entry to work on
 * through SetCurrentInterpretation, which also points the audio controller at the study. Whether
 * an entry may be edited depends on the lock state together with its own state. SetChanged and
 * SetInterpretationChanged record changes, refresh the panels and inform the collaboration
 * channel. The lock fields have their own mutex; the lists and masks are used without one.
 */
#include "report/Report.h"

#include "app/AppCards.h"
#include "app/AppCommands.h"
#include "app/AppReports.h"
#include "app/AppViewer.h"
#include "base/TextCompare.h"
#include "collab/CollabManager.h"
#include "collab/CollabReportChannel.h"
#include "data/DcvStudy.h"
#include "report/ReportPanel.h"
#include "report/ReportShared.h"
#include "report/audio/AudioController.h"
#include "viewer/ImageViewState.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace report_shared;

namespace
{

// The position in this table is the state index: InterpretationStateIndex searches it,
// InterpretationStateName reads it, and NormalizeInterpretations relies on the order when it
// derives a state from the report's index.
constexpr const char* kInterpretationStates[]
    = { "CREATED", "RECORDED", "TRANSCRIBED", "APPROVED" };

// Nothing or everything set at once holds for every interpretation; other bits add up.
void ApplyChangeBits(int& reportMask,
    const std::vector<std::unique_ptr<CReportInterpretation>>& interpretations,
    int CReportInterpretation::*interpretationMask, int bits)
{
    // Otherwise only the report's mask grows: 1 with bits 8 becomes 9. The interpretations keep
    // theirs, so a caller that knows which one changed has to mark it itself.
    if (bits == 0 || bits == kChangedAll) {
        reportMask = bits;
        for (const auto& interpretation : interpretations)
            (*interpretation).*interpretationMask = bits;
    } else {
        reportMask |= bits;
    }
}

} // namespace

// The last of the six table entries that does not exceed the code wins; a code below all of them
// gives 0.
int StateIndexOfStatus(int code)
{
    int index = 0;
    for (int i = 0; i < 6; ++i)
        if (kStatusCodes[i] <= code)
            index = i;
    return index;
}

int InterpretationStateIndex(const std::string& text)
{
    for (int i = 0; i < 4; ++i)
        if (text == kInterpretationStates[i])
            return i;
    return 0;
}

const char* InterpretationStateName(int index)
{
    // Clamped, so -1 gives "CREATED" and 7 gives "APPROVED" instead of reading outside the table.
    return kInterpretationStates[std::clamp(index, 0, 3)];
}

// Each limit belongs to the higher state: 79 is still "RECORDED", 80 is "TRANSCRIBED", and
// everything from 100 up is "APPROVED".
const char* InterpretationStateForStatus(int code)
{
    if (code < 60)
        return "CREATED";
    if (code < 80)
        return "RECORDED";
    if (code < 100)
        return "TRANSCRIBED";
    return "APPROVED";
}

const char* NormalityName(BOOL normal)
{
    return normal ? "NORMAL" : "ABNORMAL";
}

// Everything that does not match "ABNORMAL" counts as not abnormal, an empty or unknown text
// included.
BOOL IsNotAbnormal(const std::string& normality)
{
    return EqualsNoCase(normality, "ABNORMAL") ? FALSE : TRUE;
}

// A zero character is refused as well, because a C string made from the name would end there and
// name a different file.
bool IsSafeFileStem(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

// ---- Interpretation ----

CReportInterpretation::~CReportInterpretation()
{
    // The vector holds plain pointers that it owns. A figure deleted elsewhere must leave the
    // vector first, or it is deleted twice.
    for (CImageViewState* figure : m_figures)
        delete figure;
}

void CReportInterpretation::SetStateByIndex(int index)
{
    m_state = InterpretationStateName(index);
}

// The text is the master; SetStateByIndex and SetStateText change it without touching
// m_stateIndex, so the cached index lags until this runs. An unknown text counts as 0, so going
// from "CREATED" to such a text reports no change.
BOOL CReportInterpretation::UpdateStateIndex()
{
    const int index = InterpretationStateIndex(m_state);
    if (index == m_stateIndex)
        return FALSE;
    m_stateIndex = index;
    return TRUE;
}

bool CReportInterpretation::IsBlankAddendum() const
{
    // The rich text counts too: the plain text is only derived when a form is built.
    return m_sopInstanceUid.empty() && m_state == "CREATED" && m_textPlain.empty()
        && m_textRich.empty() && m_figures.empty() && m_soundLength == 0 && m_kind != "REPORT";
}

// ---- Construction ----

CReport::CReport(CDcvStudy* owner)
    : m_pOwner(owner)
{
    // Reset empties the list and thereby leaves m_current at -1, so the 0 has to be stored after
    // it.
    Reset();
    // Until an answer picks one, the report proper is worked on; nothing is told yet.
    m_current = 0;
}

CReport::~CReport()
{
    // The sound lets go of the dictation of a study whose report goes.
    if (CAudioController* audio = AppReports().m_pAudioController)
        if (m_pOwner && audio->GetSource() == m_pOwner && CPrivateMessages::IsGuiThread())
            audio->ClearSource(FALSE);
    if (m_pOwner && AppReports().m_pDictatedStudy == m_pOwner)
        AppReports().m_pDictatedStudy = nullptr;
    RemoveAllExternalReports();
    // Besides freeing the list, this deletes the working sound file of each interpretation that
    // has one.
    RemoveAllInterpretations();
}

void CReport::ForgetOwner()
{
    if (!m_pOwner)
        return;
    // The figures point into the study's images, which go with it.
    RemoveAllFigures();
    if (CAudioController* audio = AppReports().m_pAudioController)
        if (!m_temporary && audio->GetSource() == m_pOwner && CPrivateMessages::IsGuiThread())
            audio->ClearSource(FALSE);
    if (AppReports().m_pDictatedStudy == m_pOwner)
        AppReports().m_pDictatedStudy = nullptr;
    // The key is taken while the owner is still there. The early return above keeps a second call
    // from reading it through a null owner.
    m_ownerKey = m_pOwner->GetStudyKey();
    m_pOwner = nullptr;
}

CReport* CReport::CreateTemporary(const CReport& source)
{
    auto* report = new CReport(nullptr);
    // Must be set before CopyFrom, which takes over the source's owner and then empties this
    // report's list. Without the flag, that clearing would release the live report's sound and
    // delete its working dictation file for index 0.
    report->m_temporary = TRUE;
    report->CopyFrom(source);
    return report;
}

void CReport::Reset()
{
    m_dicom = FALSE;
    m_legacy = FALSE;
    m_loadedLocally = FALSE;
    m_uploadState = 0;
    // The two masks start at opposite ends: nothing counts as unsent, everything as unsaved.
    m_unsentMask = 0;
    m_unsavedMask = kChangedAll;
    m_localFilePath.clear();
    m_impressionRich.clear();
    m_impressionPlain.clear();
    m_studyNoteRich.clear();
    m_studyNotePlain.clear();
    m_impressionChecksum = "*";
    m_studyNoteChecksum = "*";
    // The status comes before AddLegacyInterpretation, which derives the new entry's state from
    // the status code.
    SetStatusCode(0);
    RemoveAllExternalReports();
    RemoveAllInterpretations();
    AddLegacyInterpretation();
    m_highestFigureNumber = 0;
    const int modality = m_pOwner ? m_pOwner->GetModalityIndex() : 0;
    const SIZE size = AppViewer().GetThumbnailSize(modality);
    m_figureWidth = size.cx;
    m_figureHeight = size.cx;
}

// The source must be a different report: this list is emptied before the source's is read, and
// both mutexes are held at the end. The source's external reports and current index are not taken
// over.
void CReport::CopyFrom(const CReport& source)
{
    m_pOwner = source.m_pOwner;
    m_ownerKey = source.m_ownerKey;
    m_loadedLocally = source.m_loadedLocally;
    m_unsentMask = source.m_unsentMask;
    m_unsavedMask = source.m_unsavedMask;
    m_localFilePath = source.m_localFilePath;
    m_statusCode = source.m_statusCode;
    m_statusText = source.m_statusText;
    m_impressionRich = source.m_impressionRich;
    m_impressionPlain = source.m_impressionPlain;
    m_impressionChecksum = source.m_impressionChecksum;
    m_studyNoteRich = source.m_studyNoteRich;
    m_studyNotePlain = source.m_studyNotePlain;
    m_studyNoteChecksum = source.m_studyNoteChecksum;
    RemoveAllExternalReports();
    RemoveAllInterpretations();
    for (const auto& from : source.m_interpretations) {
        // The list was just emptied, so this creates each entry at its sorted place under the
        // source's own index.
        CReportInterpretation* to = GetInterpretation(from->m_index, TRUE);
        if (!to)
            continue;
        to->m_sopInstanceUid = from->m_sopInstanceUid;
        to->m_state = from->m_state;
        to->m_kind = from->m_kind;
        to->m_recordDate = from->m_recordDate;
        to->m_recordTime = from->m_recordTime;
        to->m_authorName = from->m_authorName;
        to->m_author = from->m_author;
        to->m_approvalDate = from->m_approvalDate;
        to->m_approvalTime = from->m_approvalTime;
        to->m_approverName = from->m_approverName;
        to->m_normality = from->m_normality;
        to->m_textRich = from->m_textRich;
        to->m_textPlain = from->m_textPlain;
        to->m_textChecksum = from->m_textChecksum;
        to->m_noteRich = from->m_noteRich;
        to->m_notePlain = from->m_notePlain;
        to->m_noteChecksum = from->m_noteChecksum;
        // The figures as they stand, not as last written out.
        to->m_figureText = source.GetFigureText(from->m_index);
        to->m_soundText = from->m_soundText;
        to->m_dictationUid = from->m_dictationUid;
        to->m_soundLength = from->m_soundLength;
        to->m_soundPosition = from->m_soundPosition;
        to->m_stateIndex = from->m_stateIndex;
        to->m_amendmentInProgress = from->m_amendmentInProgress;
        to->m_unsentMask = from->m_unsentMask;
        to->m_unsavedMask = from->m_unsavedMask;
    }
    // A temporary copy keeps the figure texts only: building figures would count image
    // references and reach the cards for a report nobody shows.
    if (!m_temporary)
        CreateFiguresFromText();
    std::lock_guard lock(m_lockMutex);
    std::lock_guard sourceLock(source.m_lockMutex);
    m_lockId = source.m_lockId;
    m_lockState = source.m_lockState;
    m_lockValue = source.m_lockValue;
}

// A single uid, on the report or on one of its interpretations, is enough to make it no longer
// new.
BOOL CReport::IsNew() const
{
    if (!m_resultUid.empty())
        return FALSE;
    for (const auto& interpretation : m_interpretations)
        if (!interpretation->m_sopInstanceUid.empty())
            return FALSE;
    return TRUE;
}

bool CReport::IsShown() const
{
    // A temporary copy shares the live report's owner, so the owner test alone would take the copy
    // for the report on screen.
    return !m_temporary && m_pOwner && AppReports().m_pReportStudy == m_pOwner;
}

void CReport::RefreshPanels() const
{
    if (!IsShown())
        return;
    // Their radios and editors follow the confirmed states, which answers and sends move.
    for (CReportPanel* panel :
        { AppCards().m_pReportPanel, static_cast<CReportPanel*>(AppCards().m_pTranscribePanel) })
        if (panel && panel->GetReport() == this)
            panel->RefreshStateControls();
    AppCards().UpdateReportPanels(0, 0, 0);
}

// ---- Interpretations ----

CReportInterpretation* CReport::GetInterpretation(int index, BOOL create)
{
    // The search stops at the first greater index, so it relies on the list being sorted by
    // m_index. With entries 0 and 2, asking for 1 stops at 2; with create set, the new entry goes
    // in between.
    auto it = m_interpretations.begin();
    for (; it != m_interpretations.end(); ++it) {
        if ((*it)->m_index == index)
            return it->get();
        if ((*it)->m_index > index)
            break;
    }
    if (!create)
        return nullptr;
    // Inserted before the first with a greater index.
    it = m_interpretations.begin();
    while (it != m_interpretations.end() && (*it)->m_index <= index)
        ++it;
    return m_interpretations.insert(it, std::make_unique<CReportInterpretation>(index))->get();
}

// Scans the whole list rather than stopping at a greater index, so it does not depend on the
// order.
const CReportInterpretation* CReport::FindInterpretation(int index) const
{
    for (const auto& interpretation : m_interpretations)
        if (interpretation->m_index == index)
            return interpretation.get();
    return nullptr;
}

CReportInterpretation* CReport::InterpretationAt(int position) const
{
    return position >= 0 && position < GetInterpretationCount()
        ? m_interpretations[static_cast<std::size_t>(position)].get()
        : nullptr;
}

// A new entry takes the list size as its index, which is the next free number while the indexes
// run from 0 without gaps, as NormalizeInterpretations leaves them. An empty uid matches the first
// entry that has none.
CReportInterpretation* CReport::FindOrAddInterpretationByUid(const std::string& uid)
{
    for (const auto& interpretation : m_interpretations)
        if (interpretation->m_sopInstanceUid == uid)
            return interpretation.get();
    auto added = std::make_unique<CReportInterpretation>(GetInterpretationCount());
    added->m_sopInstanceUid = uid;
    m_interpretations.push_back(std::move(added));
    return m_interpretations.back().get();
}

// Returns the entry's index, not its list position, and -1 when nothing matches. An empty uid
// matches the first entry without a dictation uid.
int CReport::FindInterpretationByDictationUid(const std::string& uid) const
{
    for (const auto& interpretation : m_interpretations)
        if (interpretation->m_dictationUid == uid)
            return interpretation->m_index;
    return -1;
}

// Appends index 0 without looking at the list, so the list must be empty, as it is in Reset.
void CReport::AddLegacyInterpretation()
{
    auto added = std::make_unique<CReportInterpretation>(0);
    added->m_kind = "REPORT";
    added->m_state = InterpretationStateForStatus(m_statusCode);
    m_interpretations.push_back(std::move(added));
}

void CReport::RemoveAllInterpretations()
{
    // Nothing is current from here on; the caller has to choose an entry once the list is filled
    // again.
    m_current = -1;
    RemoveAllFigures();
    CAudioController* audio = AppReports().m_pAudioController;
    while (!m_interpretations.empty()) {
        // Off the list, but alive until the end of the pass, because its index still names the
        // sound file below.
        std::unique_ptr<CReportInterpretation> gone = std::move(m_interpretations.front());
        m_interpretations.erase(m_interpretations.begin());
        // The audio controller lets go before the file is deleted. A temporary copy leaves the
        // controller alone, since the source there belongs to the live report.
        if (!m_temporary && audio && m_pOwner && audio->GetSource() == m_pOwner)
            audio->ClearSource(FALSE);
        const std::string file = GetSoundFileName(gone->m_index);
        if (!file.empty()) {
            // With an error code, remove does not throw, so a missing or undeletable file does not
            // stop the clearing.
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
        }
    }
}

void CReport::RemoveAllExternalReports()
{
    m_externals.clear();
}

// Puts the report proper first, makes each index equal its position and selects the entry to work
// on, adding one if needed. Example: an approved addendum 0 and an approved report 1, with the
// lock held, become report 0 and addendum 1, and a new addendum 2 is current. TRUE means entries
// were moved, renumbered or added; a corrected kind alone does not count.
BOOL CReport::NormalizeInterpretations()
{
    BOOL changed = FALSE;
    auto report = std::find_if(m_interpretations.begin(), m_interpretations.end(),
        [](const auto& interpretation) { return interpretation->m_kind == "REPORT"; });
    if (report != m_interpretations.end() && report != m_interpretations.begin()) {
        std::unique_ptr<CReportInterpretation> moved = std::move(*report);
        m_interpretations.erase(report);
        m_interpretations.insert(m_interpretations.begin(), std::move(moved));
        changed = TRUE;
    }
    int lastOpen = -1;
    for (std::size_t n = 0; n < m_interpretations.size(); ++n) {
        CReportInterpretation& interpretation = *m_interpretations[n];
        if (interpretation.m_index != static_cast<int>(n)) {
            interpretation.m_index = static_cast<int>(n);
            changed = TRUE;
        }
        // Cleared before the test below, so "open" here means simply not approved.
        interpretation.m_amendmentInProgress = 0;
        interpretation.m_kind = n == 0 ? "REPORT" : "AMENDMENT";
        if (!interpretation.IsApproved())
            lastOpen = static_cast<int>(n);
    }
    // The last unapproved entry wins, so an open addendum goes before an open report proper.
    if (lastOpen >= 0) {
        SetCurrentInterpretation(lastOpen, TRUE);
        return changed;
    }
    // Here every entry is approved or the list is empty. Without the lock no addendum can be
    // edited, so the report proper is selected; with the lock, or with an empty list, an entry is
    // added below.
    if (!m_interpretations.empty() && GetLockState() != "locked") {
        SetCurrentInterpretation(0, TRUE);
        return changed;
    }
    const int index = GetInterpretationCount();
    auto added = std::make_unique<CReportInterpretation>(index);
    added->m_kind = index == 0 ? "REPORT" : "AMENDMENT";
    // The report's state index runs two ahead of the interpretation's: 3 "Dictated" gives 1
    // "RECORDED", 5 "Final" gives 3 "APPROVED". Indexes 0 and 1 keep the default "CREATED".
    if (index == 0 && m_stateIndex > 1)
        added->SetStateByIndex(m_stateIndex - 2);
    m_interpretations.push_back(std::move(added));
    // The new entry gets an empty wave before the audio controller is pointed at the study again.
    StoreSoundFile(nullptr, 0, index);
    SetCurrentInterpretation(index, TRUE);
    return TRUE;
}

// Takes an m_index value and does not check that it exists. Force is needed after the list was
// rearranged: the same number may then mean another interpretation, and the audio controller has
// to be told although m_current looks unchanged.
void CReport::SetCurrentInterpretation(int index, BOOL force)
{
    if (index == m_current && !force)
        return;
    m_current = index;
    if (!m_temporary && m_pOwner && AppReports().m_pAudioController)
        AppReports().m_pAudioController->SetSource(m_pOwner, TRUE);
}

// Keeps the current entry if it is editable and force is not set; otherwise tries the open entries
// from the last to the first. Each becomes current before it is tested, so m_current may have
// moved even when -1 is returned.
int CReport::SelectEditableInterpretation(BOOL force)
{
    if (!force && IsInterpretationEditable(m_current))
        return m_current;
    for (auto it = m_interpretations.rbegin(); it != m_interpretations.rend(); ++it) {
        if (!(*it)->IsOpen())
            continue;
        SetCurrentInterpretation((*it)->m_index, TRUE);
        if (IsInterpretationEditable(m_current))
            return m_current;
    }
    return -1;
}

// Needs three things at once: this user holds the lock, no collaboration is running, and the entry
// exists and is open.
BOOL CReport::IsInterpretationEditable(int index) const
{
    if (GetLockState() != "locked" || AppCommands().IsCollaborating())
        return FALSE;
    const CReportInterpretation* interpretation = FindInterpretation(index);
    return interpretation && interpretation->IsOpen() ? TRUE : FALSE;
}

// Looks at the lock and the open entries only; unlike IsInterpretationEditable, it does not ask
// about collaboration.
BOOL CReport::IsAnyInterpretationEditable() const
{
    if (GetLockState() != "locked")
        return FALSE;
    for (const auto& interpretation : m_interpretations)
        if (interpretation->IsOpen())
            return TRUE;
    return FALSE;
}

// The flag makes an approved entry open again, and so editable under the lock, until it is reset
// here or by NormalizeInterpretations. An unknown index is ignored.
void CReport::SetAmendmentInProgress(BOOL flag, int index)
{
    if (CReportInterpretation* interpretation = GetInterpretation(index))
        interpretation->m_amendmentInProgress = flag ? 1 : 0;
}

BOOL CReport::IsAmendmentInProgress(int index) const
{
    const CReportInterpretation* interpretation = FindInterpretation(index);
    return interpretation && interpretation->m_amendmentInProgress ? TRUE : FALSE;
}

// Works on a list sorted by index, like GetInterpretation. After the loop the iterator stands at
// the first greater entry or at the end, which is just where a new one belongs.
CExternalReport* CReport::GetExternalReport(int index, BOOL create)
{
    auto it = m_externals.begin();
    for (; it != m_externals.end(); ++it) {
        if ((*it)->m_index == index)
            return it->get();
        if ((*it)->m_index > index)
            break;
    }
    if (!create)
        return nullptr;
    return m_externals.insert(it, std::make_unique<CExternalReport>(index))->get();
}

// ---- Lock ----

std::string CReport::GetLockId() const
{
    // Copied out under the mutex because workers write these fields. Two getters in a row are two
    // separate holds, so their results may come from different lock answers.
    std::lock_guard lock(m_lockMutex);
    return m_lockId;
}

std::string CReport::GetLockState() const
{
    std::lock_guard lock(m_lockMutex);
    return m_lockState;
}

DWORD CReport::GetLockAge() const
{
    std::lock_guard lock(m_lockMutex);
    return m_lockValue;
}

void CReport::SetLockState(const char* lockId, const std::string& state, DWORD lockValue)
{
    std::lock_guard lock(m_lockMutex);
    if (lockId)
        m_lockId = lockId;
    // The field starts out empty, which is not "locked", so nothing is editable until a state has
    // been stored.
    m_lockState = state.empty() ? "locked" : state;
    m_lockValue = lockValue;
}

// ---- Change masks ----

void CReport::NotifyMaskChange() const
{
    // The bar buttons (send, restore saved) follow the masks.
    RefreshPanels();
}

void CReport::SetLocalChanged(int bits)
{
    // The masks change first, so that the panels and the collaboration channel work with the new
    // values.
    ApplyChangeBits(m_unsentMask, m_interpretations, &CReportInterpretation::m_unsentMask, bits);
    NotifyMaskChange();
    if (CCollabManager* collab = GetCollabManager())
        collab->GetReportChannel()->SendSentChangedStatus(this);
}

void CReport::SetUnsavedChanged(int bits)
{
    ApplyChangeBits(m_unsavedMask, m_interpretations, &CReportInterpretation::m_unsavedMask, bits);
    NotifyMaskChange();
    if (CCollabManager* collab = GetCollabManager())
        collab->GetReportChannel()->SendSavedChangedStatus(this);
}

// Zero does not mean "leave alone": SetChanged(8, 0) adds the figures bit to the unsent mask but
// clears the unsaved masks of the report and all its interpretations.
void CReport::SetChanged(int unsentBits, int unsavedBits)
{
    SetLocalChanged(unsentBits);
    SetUnsavedChanged(unsavedBits);
}

// Marks the entry itself, then the report, since ApplyChangeBits passes single bits to the report
// only. Bits 0 or kChangedAll reach every interpretation, not just this one. With an unknown index
// the report's masks still change.
void CReport::SetInterpretationChanged(int index, int bits)
{
    if (CReportInterpretation* interpretation = GetInterpretation(index)) {
        interpretation->m_unsentMask |= bits;
        interpretation->m_unsavedMask |= bits;
    }
    SetChanged(bits, bits);
}

// Answers for the unsent mask only; the entry's unsaved mask is not consulted.
int CReport::GetInterpretationChanged(int index) const
{
    return FieldOf(*this, index, &CReportInterpretation::m_unsentMask);
}
