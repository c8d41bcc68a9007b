#include "report/Report.h"

#include "app/QBApp.h"
#include "app/ReportText.h"
#include "base/TextCompare.h"
#include "base/TextEncoding.h"
#include "collab/CollabManager.h"
#include "collab/CollabReportChannel.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomValueText.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "report/ReportImageLink.h"
#include "report/ReportPanel.h"
#include "report/audio/AudioController.h"
#include "report/audio/WaveFile.h"
#include "server/MultipartForm.h"
#include "server/SendViewerImageDlg.h"
#include "viewer/ImageTile.h"
#include "viewer/ImageViewState.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace
{

constexpr int kStatusCodes[] = { 0, 20, 50, 60, 80, 100 };
constexpr const char* kStateNames[]
    = { "Unviewed", "Viewed", "Read", "Dictated", "Preliminary", "Final" };
constexpr const char* kInterpretationStates[]
    = { "CREATED", "RECORDED", "TRANSCRIBED", "APPROVED" };
constexpr int kChecksumLength = 10;

// An interpretation's field; `missing` when the report has no such interpretation.
template <class T>
T FieldOf(const CReport& report, int index, T CReportInterpretation::*field, T missing = T())
{
    const CReportInterpretation* interpretation = report.FindInterpretation(index);
    return interpretation ? interpretation->*field : missing;
}

// Changes an interpretation, made first when the report has none of that index.
template <class Change> void ChangeInterpretation(CReport& report, int index, Change change)
{
    if (CReportInterpretation* interpretation = report.GetInterpretation(index, TRUE))
        change(*interpretation);
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Reads the decimal digits at `at`; false when there are none or they do not fit an int.
bool ReadIndex(const std::string& text, std::size_t& at, int& value)
{
    const std::size_t from = at;
    long long number = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        number = number * 10 + (text[at] - '0');
        if (number > INT_MAX)
            return false;
        ++at;
    }
    value = static_cast<int>(number);
    return at > from;
}

// "int"/"ext" + digits + one separator: the sub-key after it; false when the key is not one.
bool SplitIndexedKey(const std::string& key, const char* head, int& index, std::string& subKey)
{
    if (!StartsWith(key, head))
        return false;
    std::size_t at = std::strlen(head);
    if (!ReadIndex(key, at, index) || at >= key.size())
        return false;
    subKey = key.substr(at + 1);
    return true;
}

std::string PersonDisplayName(const std::string& name)
{
    if (name.empty())
        return {};
    char* formatted = FormatPersonName(name.c_str());
    std::string result = formatted ? formatted : "";
    std::free(formatted);
    return result;
}

// The busy count with the wait cursor, for the length of a scope.
class CBusyScope
{
public:
    CBusyScope() { ++g_app.m_busyCount; }
    ~CBusyScope() { --g_app.m_busyCount; }
    CBusyScope(const CBusyScope&) = delete;
    CBusyScope& operator=(const CBusyScope&) = delete;
};

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    if (length < 0)
        return false;
    file.seekg(0);
    bytes.resize(static_cast<std::size_t>(length));
    file.read(bytes.data(), length);
    return file.gcount() == length;
}

// The lines of a report text: white space and '#' lines skipped, the first token of each other
// line (up to a blank, tab, CR or LF).
class CReportLines
{
public:
    explicit CReportLines(const char* text)
        : m_text(text ? text : "")
    {
    }
    bool Next(std::string& token)
    {
        std::string_view view;
        if (!Next(view))
            return false;
        token.assign(view);
        return true;
    }
    // The token as a view into the text: a long value (a dictation) is not copied.
    bool Next(std::string_view& token)
    {
        for (;;) {
            while (m_at < m_text.size() && IsSpace(m_text[m_at]))
                ++m_at;
            if (m_at >= m_text.size())
                return false;
            const std::size_t from = m_at;
            // The text ends in a NUL and holds none before it, so the library's scan finds
            // the token's end; a dictation token runs to a megabyte.
            m_at += std::strcspn(m_text.data() + m_at, " \t\r\n");
            const bool header = m_text[from] == '#';
            if (!header)
                token = m_text.substr(from, m_at - from);
            while (m_at < m_text.size() && m_text[m_at] != '\r' && m_text[m_at] != '\n')
                ++m_at;
            if (!header)
                return true;
        }
    }

private:
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    std::string_view m_text;
    std::size_t m_at = 0;
};

// key=value with the value decoded; false for a token without '='.
bool SplitToken(std::string_view token, std::string& key, std::string& value)
{
    const std::size_t eq = token.find('=');
    if (eq == std::string::npos)
        return false;
    key = token.substr(0, eq + 1);
    value = UrlDecode(token.substr(eq + 1));
    return true;
}

// Adds one item: '&'-joined and encoded for the form body, one line each for the line form.
class CFormWriter
{
public:
    explicit CFormWriter(BOOL lineForm)
        : m_line(lineForm)
    {
    }
    void Add(const std::string& key, const std::string& value, bool first = false)
    {
        if (m_line) {
            m_text += key;
            m_text += UrlEncode(value);
            m_text += '\n';
        } else {
            if (!first)
                m_text += '&';
            m_text += key;
            m_text += UrlEncode(value);
        }
    }
    // A literal that carries its own '&' (form body only).
    void AddRaw(const std::string& item) { m_text += item; }
    std::string& Text() { return m_text; }

private:
    BOOL m_line;
    std::string m_text;
};

std::string Prefix(int k)
{
    return "int" + std::to_string(k) + "_";
}

// A new dictation takes the audio controller's recording format; without a controller (no
// sound devices made yet) the compressed format it would choose.
CWaveFormat RecordingFormat()
{
    if (const CAudioController* audio = g_app.m_pAudioController)
        return audio->GetRecordingFormat();
    return CAudioController::ChooseRecordingFormat(FindGsmFormat(WAVE_FORMAT_GSM610).get());
}

} // namespace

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
    return kInterpretationStates[std::clamp(index, 0, 3)];
}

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

BOOL IsNotAbnormal(const std::string& normality)
{
    return EqualsNoCase(normality, "ABNORMAL") ? FALSE : TRUE;
}

bool IsSafeFileStem(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

// ---- Interpretation ----

CReportInterpretation::~CReportInterpretation()
{
    for (CImageViewState* figure : m_figures)
        delete figure;
}

void CReportInterpretation::SetStateByIndex(int index)
{
    m_state = InterpretationStateName(index);
}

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
    Reset();
    // Until an answer picks one, the report proper is worked on; nothing is told yet.
    m_current = 0;
}

CReport::~CReport()
{
    // The sound lets go of the dictation of a study whose report goes.
    if (CAudioController* audio = g_app.m_pAudioController)
        if (m_pOwner && audio->GetSource() == m_pOwner && CPrivateMessages::IsGuiThread())
            audio->ClearSource(FALSE);
    if (m_pOwner && g_app.m_pDictatedStudy == m_pOwner)
        g_app.m_pDictatedStudy = nullptr;
    RemoveAllExternalReports();
    RemoveAllInterpretations();
}

CReport* CReport::CreateTemporary(const CReport& source)
{
    auto* report = new CReport(nullptr);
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
    m_unsentMask = 0;
    m_unsavedMask = kChangedAll;
    m_localFilePath.clear();
    m_impressionRich.clear();
    m_impressionPlain.clear();
    m_studyNoteRich.clear();
    m_studyNotePlain.clear();
    m_impressionChecksum = "*";
    m_studyNoteChecksum = "*";
    SetStatusCode(0);
    RemoveAllExternalReports();
    RemoveAllInterpretations();
    AddLegacyInterpretation();
    m_highestFigureNumber = 0;
    const int modality = m_pOwner ? m_pOwner->GetModalityIndex() : 0;
    const SIZE size = g_app.GetThumbnailSize(modality);
    m_figureWidth = size.cx;
    m_figureHeight = size.cx;
}

void CReport::CopyFrom(const CReport& source)
{
    m_pOwner = source.m_pOwner;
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
    return !m_temporary && m_pOwner && g_app.m_pReportStudy == m_pOwner;
}

void CReport::RefreshPanels() const
{
    if (!IsShown())
        return;
    // Their radios and editors follow the confirmed states, which answers and sends move.
    for (CReportPanel* panel :
        { g_app.m_pReportPanel, static_cast<CReportPanel*>(g_app.m_pTranscribePanel) })
        if (panel && panel->GetReport() == this)
            panel->RefreshStateControls();
    g_app.UpdateReportPanels(0, 0, 0);
}

// ---- Interpretations ----

CReportInterpretation* CReport::GetInterpretation(int index, BOOL create)
{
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

int CReport::FindInterpretationByDictationUid(const std::string& uid) const
{
    for (const auto& interpretation : m_interpretations)
        if (interpretation->m_dictationUid == uid)
            return interpretation->m_index;
    return -1;
}

void CReport::AddLegacyInterpretation()
{
    auto added = std::make_unique<CReportInterpretation>(0);
    added->m_kind = "REPORT";
    added->m_state = InterpretationStateForStatus(m_statusCode);
    m_interpretations.push_back(std::move(added));
}

void CReport::RemoveAllInterpretations()
{
    m_current = -1;
    RemoveAllFigures();
    CAudioController* audio = g_app.m_pAudioController;
    while (!m_interpretations.empty()) {
        std::unique_ptr<CReportInterpretation> gone = std::move(m_interpretations.front());
        m_interpretations.erase(m_interpretations.begin());
        if (!m_temporary && audio && m_pOwner && audio->GetSource() == m_pOwner)
            audio->ClearSource(FALSE);
        const std::string file = GetSoundFileName(gone->m_index);
        if (!file.empty()) {
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
        }
    }
}

void CReport::RemoveAllExternalReports()
{
    m_externals.clear();
}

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
        interpretation.m_amendmentInProgress = 0;
        interpretation.m_kind = n == 0 ? "REPORT" : "AMENDMENT";
        if (!interpretation.IsApproved())
            lastOpen = static_cast<int>(n);
    }
    if (lastOpen >= 0) {
        SetCurrentInterpretation(lastOpen, TRUE);
        return changed;
    }
    if (!m_interpretations.empty() && GetLockState() != "locked") {
        SetCurrentInterpretation(0, TRUE);
        return changed;
    }
    const int index = GetInterpretationCount();
    auto added = std::make_unique<CReportInterpretation>(index);
    added->m_kind = index == 0 ? "REPORT" : "AMENDMENT";
    if (index == 0 && m_stateIndex > 1)
        added->SetStateByIndex(m_stateIndex - 2);
    m_interpretations.push_back(std::move(added));
    StoreSoundFile(nullptr, 0, index);
    SetCurrentInterpretation(index, TRUE);
    return TRUE;
}

void CReport::SetCurrentInterpretation(int index, BOOL force)
{
    if (index == m_current && !force)
        return;
    m_current = index;
    if (!m_temporary && m_pOwner && g_app.m_pAudioController)
        g_app.m_pAudioController->SetSource(m_pOwner, TRUE);
}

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

BOOL CReport::IsInterpretationEditable(int index) const
{
    if (GetLockState() != "locked" || g_app.IsCollaborating())
        return FALSE;
    const CReportInterpretation* interpretation = FindInterpretation(index);
    return interpretation && interpretation->IsOpen() ? TRUE : FALSE;
}

BOOL CReport::IsAnyInterpretationEditable() const
{
    if (GetLockState() != "locked")
        return FALSE;
    for (const auto& interpretation : m_interpretations)
        if (interpretation->IsOpen())
            return TRUE;
    return FALSE;
}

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
    m_lockState = state.empty() ? "locked" : state;
    m_lockValue = lockValue;
}

// ---- Change masks ----

void CReport::NotifyMaskChange() const
{
    // The bar buttons (send, restore saved) follow the masks.
    RefreshPanels();
}

namespace
{

// Nothing or everything set at once holds for every interpretation; other bits add up.
void ApplyChangeBits(int& reportMask,
    const std::vector<std::unique_ptr<CReportInterpretation>>& interpretations,
    int CReportInterpretation::*interpretationMask, int bits)
{
    if (bits == 0 || bits == kChangedAll) {
        reportMask = bits;
        for (const auto& interpretation : interpretations)
            (*interpretation).*interpretationMask = bits;
    } else {
        reportMask |= bits;
    }
}

} // namespace

void CReport::SetLocalChanged(int bits)
{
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

void CReport::SetChanged(int unsentBits, int unsavedBits)
{
    SetLocalChanged(unsentBits);
    SetUnsavedChanged(unsavedBits);
}

void CReport::SetInterpretationChanged(int index, int bits)
{
    if (CReportInterpretation* interpretation = GetInterpretation(index)) {
        interpretation->m_unsentMask |= bits;
        interpretation->m_unsavedMask |= bits;
    }
    SetChanged(bits, bits);
}

int CReport::GetInterpretationChanged(int index) const
{
    return FieldOf(*this, index, &CReportInterpretation::m_unsentMask);
}

// ---- Fields ----

std::string CReport::GetAllText() const
{
    std::string text;
    for (const auto& interpretation : m_interpretations)
        text += interpretation->m_textRich;
    return text;
}

void CReport::SetInterpretationText(const std::string& rich, int index)
{
    ChangeInterpretation(*this, index, [&](auto& i) { i.m_textRich = rich; });
}

std::string CReport::GetInterpretationText(int index) const
{
    return FieldOf(*this, index, &CReportInterpretation::m_textRich);
}

void CReport::SetInterpretationNote(const std::string& rich, int index)
{
    ChangeInterpretation(*this, index, [&](auto& i) { i.m_noteRich = rich; });
}

std::string CReport::GetInterpretationNote(int index) const
{
    return FieldOf(*this, index, &CReportInterpretation::m_noteRich);
}

void CReport::SetInterpretationUid(const std::string& uid, int index)
{
    ChangeInterpretation(*this, index, [&](auto& i) { i.m_sopInstanceUid = uid; });
}

std::string CReport::GetInterpretationUid(int index) const
{
    return FieldOf(*this, index, &CReportInterpretation::m_sopInstanceUid);
}

void CReport::SetKind(const std::string& kind, int index)
{
    ChangeInterpretation(*this, index, [&](auto& i) { i.m_kind = kind; });
}

std::string CReport::GetKind(int index) const
{
    return FieldOf(*this, index, &CReportInterpretation::m_kind);
}

void CReport::SetDictationUid(const std::string& uid, int index)
{
    ChangeInterpretation(*this, index, [&](auto& i) { i.m_dictationUid = uid; });
}

std::string CReport::GetDictationUid(int index) const
{
    return FieldOf(*this, index, &CReportInterpretation::m_dictationUid);
}

void CReport::SetInterpretationState(const std::string& text, int index)
{
    ChangeInterpretation(*this, index, [&](auto& i) { i.m_state = text; });
}

std::string CReport::GetInterpretationState(int index) const
{
    return FieldOf(*this, index, &CReportInterpretation::m_state);
}

void CReport::SetSoundText(const std::string& text, int index)
{
    ChangeInterpretation(*this, index, [&](auto& i) { i.m_soundText = text; });
}

std::string CReport::GetSoundTextField(int index) const
{
    return FieldOf(*this, index, &CReportInterpretation::m_soundText);
}

void CReport::SetFigureText(const std::string& text, int index)
{
    ChangeInterpretation(*this, index, [&](auto& i) { i.m_figureText = text; });
}

std::string CReport::GetFigureTextField(int index) const
{
    return FieldOf(*this, index, &CReportInterpretation::m_figureText);
}

std::string CReport::GetInterpretationPlainText(int index) const
{
    return FieldOf(*this, index, &CReportInterpretation::m_textPlain);
}

void CReport::SetAuthor(const std::string& author, int index)
{
    ChangeInterpretation(*this, index, [&](auto& i) {
        i.m_author = author;
        i.m_authorName = PersonDisplayName(author);
    });
}

void CReport::SetCollabAuthor(const std::string& author, int index)
{
    ChangeInterpretation(*this, index, [&](auto& i) { i.m_author = i.m_authorName = author; });
}

std::string CReport::GetAuthor(int index) const
{
    return FieldOf(*this, index, &CReportInterpretation::m_author);
}

std::string CReport::GetAuthorName(int index) const
{
    return FieldOf(*this, index, &CReportInterpretation::m_authorName);
}

void CReport::SetAuthorIfChanged(const std::string& author, int index)
{
    CReportInterpretation* interpretation = GetInterpretation(index, TRUE);
    if (!interpretation || interpretation->m_author == author)
        return;
    SetAuthor(author, index);
    SetInterpretationChanged(index, kChangedAuthor);
}

void CReport::SetApprover(const std::string& approver, int index)
{
    ChangeInterpretation(
        *this, index, [&](auto& i) { i.m_approverName = PersonDisplayName(approver); });
}

void CReport::SetCollabApprover(const std::string& approver, int index)
{
    ChangeInterpretation(*this, index, [&](auto& i) { i.m_approverName = approver; });
}

std::string CReport::GetApproverName(int index) const
{
    return FieldOf(*this, index, &CReportInterpretation::m_approverName);
}

void CReport::SetRecordDateTime(int month, int day, int year, int hour, int minute, int index)
{
    CReportInterpretation* interpretation = GetInterpretation(index, TRUE);
    if (!interpretation)
        return;
    char date[32];
    char time[32];
    std::snprintf(date, sizeof date, "%04d%02d%02d", year, month, day);
    std::snprintf(time, sizeof time, "%02d%02d00", hour, minute);
    if (interpretation->m_recordDate != date) {
        interpretation->m_recordDate = date;
        SetInterpretationChanged(index, kChangedAuthor);
    }
    if (interpretation->m_recordTime.compare(0, 4, time, 4) != 0) {
        interpretation->m_recordTime = time;
        SetInterpretationChanged(index, kChangedAuthor);
    }
}

std::string CReport::GetRecordDate(int index) const
{
    return FieldOf(*this, index, &CReportInterpretation::m_recordDate);
}

std::string CReport::GetRecordTime(int index) const
{
    return FieldOf(*this, index, &CReportInterpretation::m_recordTime);
}

void CReport::SetNormality(const std::string& text, int index)
{
    ChangeInterpretation(*this, index,
        [&](auto& i) { i.m_normality = EqualsNoCase(text, "ABNORMAL") ? "ABNORMAL" : "NORMAL"; });
}

void CReport::SetNormal(BOOL normal, int index)
{
    ChangeInterpretation(*this, index, [&](auto& i) { i.m_normality = NormalityName(normal); });
}

std::string CReport::GetNormality(int index)
{
    CReportInterpretation* interpretation = GetInterpretation(index, TRUE);
    return interpretation ? interpretation->m_normality : std::string("ABNORMAL");
}

BOOL CReport::IsNormal(int index)
{
    return IsNotAbnormal(GetNormality(index));
}

// ---- States ----

int CReport::StateIndexOfText(const std::string& text)
{
    int code = 0;
    if (text == "U")
        code = 0;
    else if (text == "D")
        code = 20;
    else if (text == "R")
        code = 80;
    else if (text == "C")
        code = 100;
    else
        code = static_cast<int>(std::clamp(std::strtol(text.c_str(), nullptr, 10),
            static_cast<long>(INT_MIN), static_cast<long>(INT_MAX)));
    return StateIndexOfStatus(code);
}

int CReport::StatusFromLetter(char letter)
{
    switch (letter) {
    case 'V':
        return 20;
    case 'R':
        return 50;
    case 'D':
        return 60;
    case 'P':
        return 80;
    case 'F':
        return 100;
    default:
        return 0;
    }
}

void CReport::SetStatusCode(int code)
{
    m_statusCode = code;
    m_statusText = std::to_string(code);
}

void CReport::SetStateIndex(int index)
{
    SetStatusCode(kStatusCodes[std::clamp(index, 0, 5)]);
}

void CReport::SetStatusFromText(const std::string& text)
{
    SetStateIndex(StateIndexOfText(text));
}

void CReport::SetStatusFromTextAtLeast(const std::string& text)
{
    SetStateIndex(std::max(StateIndexOfText(text), m_stateIndex));
}

void CReport::SetStatus(int code)
{
    SetStatusCode(code);
    const int lowest = StateIndexOfStatus(code) - 2;
    for (auto& interpretation : m_interpretations)
        if (InterpretationStateIndex(interpretation->m_state) < lowest)
            interpretation->SetStateByIndex(lowest);
}

std::string CReport::GetStateName() const
{
    return kStateNames[StateIndexOfText(m_statusText)];
}

void CReport::RaiseStatusFromInterpretations()
{
    int lowest = 4;
    int highest = 0;
    for (const auto& interpretation : m_interpretations) {
        const bool blank = interpretation->m_state == "CREATED"
            && interpretation->m_textPlain.empty() && interpretation->m_figures.empty()
            && interpretation->m_soundLength == 0;
        if (blank)
            continue;
        const int index = InterpretationStateIndex(interpretation->m_state);
        lowest = std::min(lowest, index);
        highest = std::max(highest, index);
    }
    if (highest > 0)
        SetStateIndex(lowest + 2);
}

void CReport::UpdateInterpretationStateIndexes()
{
    m_stateIndex = StateIndexOfText(m_statusText);
    BOOL any = FALSE;
    for (auto& interpretation : m_interpretations)
        if (interpretation->UpdateStateIndex())
            any = TRUE;
    if (any)
        RefreshPanels();
}

void CReport::RaiseInterpretationState(const std::string& text, int index)
{
    ChangeInterpretation(*this, index, [&](auto& i) {
        i.SetStateByIndex(std::max(InterpretationStateIndex(text), i.m_stateIndex));
    });
}

int CReport::GetInterpretationStateChoice(int index) const
{
    const CReportInterpretation* interpretation = FindInterpretation(index);
    if (!interpretation)
        return -1;
    const int state = InterpretationStateIndex(interpretation->m_state);
    if (index != 0)
        return state;
    return state > 0 ? state + 2 : StateIndexOfText(m_statusText);
}

int CReport::GetInterpretationStateIndex(int index) const
{
    const CReportInterpretation* interpretation = FindInterpretation(index);
    if (!interpretation)
        return -1;
    if (index != 0)
        return interpretation->m_stateIndex;
    return interpretation->m_stateIndex > 0 ? interpretation->m_stateIndex + 2 : m_stateIndex;
}

void CReport::SetInterpretationStateIndex(int choice, int index)
{
    CReportInterpretation* interpretation = GetInterpretation(index);
    if (!interpretation)
        return;
    interpretation->SetStateByIndex(index == 0 ? std::max(choice - 2, 0) : choice);
    RaiseStatusFromInterpretations();
}

int CReport::GetProposedStatus() const
{
    const std::string letters = g_app.GetProposedReportStates();
    const auto letterAt = [&](std::size_t n) { return n < letters.size() ? letters[n] : 'N'; };
    bool typed = false;
    bool imaged = false;
    bool dictated = false;
    for (std::size_t n = 0; n < m_interpretations.size(); ++n) {
        const CReportInterpretation& interpretation = *m_interpretations[n];
        if (interpretation.IsApproved())
            continue;
        if (n == 0 && (!m_impressionPlain.empty() || !m_studyNotePlain.empty()))
            typed = true;
        if (!interpretation.m_textPlain.empty() || !interpretation.m_notePlain.empty())
            typed = true;
        if (!interpretation.m_figures.empty())
            imaged = true;
        if (interpretation.m_soundLength > 0)
            dictated = true;
    }
    if (typed)
        return StatusFromLetter(letterAt(3));
    if (dictated)
        return StatusFromLetter(letterAt(2));
    if (imaged)
        return StatusFromLetter(letterAt(1));
    return StatusFromLetter(letterAt(0));
}

// ---- Figures ----

void CReport::CreateFiguresFromText()
{
    static const char kMark[] = "\nID ";
    for (auto& interpretation : m_interpretations) {
        const std::string& text = interpretation->m_figureText;
        int blocks = 0;
        std::size_t at = text.find(kMark);
        while (at != std::string::npos) {
            const std::size_t lineStart = at + 4;
            const std::size_t next = text.find(kMark, lineStart);
            std::size_t lineEnd = text.find('\n', lineStart);
            if (lineEnd == std::string::npos)
                lineEnd = text.size();
            std::size_t idEnd = text.find('\r', lineStart);
            if (idEnd == std::string::npos || idEnd > lineEnd)
                idEnd = lineEnd;
            std::string identifier = text.substr(lineStart, idEnd - lineStart);
            const std::size_t slash = identifier.find('/');
            if (slash != std::string::npos)
                identifier = identifier.substr(slash + 1);
            // The view state runs from the "ID" line up to the next block, cut at its last CR.
            const std::size_t from = at + 1;
            std::size_t to = next == std::string::npos ? text.size() : next;
            if (next != std::string::npos) {
                const std::size_t cr = text.rfind('\r', to - 1);
                if (cr != std::string::npos && cr >= from)
                    to = cr;
            }
            const std::string state = text.substr(from, to - from);
            at = next;
            if (identifier.empty() || state.empty())
                continue;
            ++blocks;
            CDcvImage* image = m_pOwner ? m_pOwner->FindImageByRef(identifier.c_str()) : nullptr;
            if (!image)
                continue;
            CImageViewState* figure = image->CreateViewStateFromText(state.c_str());
            if (!figure)
                continue;
            figure->ApplyWindowLevel(this);
            interpretation->m_figures.push_back(figure);
            image->ChangeReportReferences(1);
        }
        if (blocks == 0)
            interpretation->m_figureText.clear();
    }
    ApplyFigureSize(m_figureWidth, m_figureHeight);
}

std::string CReport::GetFigureText(int index) const
{
    const CReportInterpretation* interpretation = FindInterpretation(index);
    std::string text;
    if (interpretation)
        for (const CImageViewState* figure : interpretation->m_figures)
            text += "\n" + figure->Format();
    return text;
}

std::string CReport::GetAllFiguresText() const
{
    std::string text;
    for (const auto& interpretation : m_interpretations)
        text += GetFigureText(interpretation->m_index);
    return text;
}

BOOL CReport::InsertFigure(CImageViewState* figure, int position, int index)
{
    if (!figure)
        return FALSE;
    CDcvImage* image = figure->GetImage();
    if (image && image->IsUnsentViewerImage() && !RunSendViewerImagePrompt(image))
        return FALSE;
    CReportInterpretation* target = GetInterpretation(index);
    if (!target || !target->IsOpen()) {
        target = nullptr;
        for (auto it = m_interpretations.rbegin(); it != m_interpretations.rend(); ++it)
            if ((*it)->IsOpen()) {
                target = it->get();
                break;
            }
    }
    if (!target)
        return FALSE;
    auto& figures = target->m_figures;
    if (position >= 0 && position < static_cast<int>(figures.size()))
        figures.insert(figures.begin() + position, figure);
    else
        figures.push_back(figure);
    SetInterpretationChanged(target->m_index, kChangedFigures);
    if (CCollabManager* collab = GetCollabManager())
        collab->GetReportChannel()->SendFigures(target->m_index, GetFigureText(target->m_index));
    return TRUE;
}

void CReport::RemoveFigureAt(CReportInterpretation* interpretation, std::size_t at)
{
    CImageViewState* figure = interpretation->m_figures[at];
    interpretation->m_figures.erase(interpretation->m_figures.begin() + static_cast<long>(at));
    CDcvImage* image = figure->GetImage();
    // The cards drop their items and the state goes.
    g_app.AttachReportToCards(figure);
    if (image)
        image->ReleaseReportReference();
}

BOOL CReport::RemoveFigure(CImageViewState* figure, BOOL force)
{
    if (!figure)
        return FALSE;
    for (auto& interpretation : m_interpretations) {
        auto& figures = interpretation->m_figures;
        auto it = std::find(figures.begin(), figures.end(), figure);
        if (it == figures.end() || !(force || interpretation->IsOpen()))
            continue;
        RemoveFigureAt(interpretation.get(), static_cast<std::size_t>(it - figures.begin()));
        SetInterpretationChanged(interpretation->m_index, kChangedFigures);
        if (CCollabManager* collab = GetCollabManager())
            collab->GetReportChannel()->SendFigures(
                interpretation->m_index, GetFigureText(interpretation->m_index));
        return TRUE;
    }
    return FALSE;
}

BOOL CReport::RemoveFiguresOfImage(CImageTile* tile, BOOL force)
{
    if (!tile)
        return FALSE;
    BOOL any = FALSE;
    for (auto& interpretation : m_interpretations) {
        if (!(force || interpretation->IsOpen()))
            continue;
        bool lost = false;
        for (std::size_t at = 0; at < interpretation->m_figures.size();) {
            if (tile->MatchesViewState(interpretation->m_figures[at])) {
                RemoveFigureAt(interpretation.get(), at);
                lost = true;
            } else {
                ++at;
            }
        }
        if (lost) {
            SetInterpretationChanged(interpretation->m_index, kChangedFigures);
            any = TRUE;
        }
    }
    return any;
}

void CReport::RemoveAllFigures()
{
    for (auto& interpretation : m_interpretations)
        while (!interpretation->m_figures.empty())
            RemoveFigureAt(interpretation.get(), interpretation->m_figures.size() - 1);
}

CImageViewState* CReport::GetFirstFigure(FigurePosition& position) const
{
    position = FigurePosition {};
    return GetNextFigure(position);
}

CImageViewState* CReport::GetNextFigure(FigurePosition& position) const
{
    while (position.interpretation < GetInterpretationCount()) {
        const auto& figures
            = m_interpretations[static_cast<std::size_t>(position.interpretation)]->m_figures;
        if (++position.figure < static_cast<int>(figures.size()))
            return figures[static_cast<std::size_t>(position.figure)];
        ++position.interpretation;
        position.figure = -1;
    }
    return nullptr;
}

std::vector<CImageViewState*> CReport::GetFigures() const
{
    std::vector<CImageViewState*> figures;
    for (const auto& interpretation : m_interpretations)
        figures.insert(
            figures.end(), interpretation->m_figures.begin(), interpretation->m_figures.end());
    return figures;
}

int CReport::GetFigureCount(int index) const
{
    const CReportInterpretation* interpretation = FindInterpretation(index);
    return interpretation ? static_cast<int>(interpretation->m_figures.size()) : 0;
}

int CReport::GetTotalFigureCount() const
{
    int count = 0;
    for (const auto& interpretation : m_interpretations)
        count += static_cast<int>(interpretation->m_figures.size());
    return count;
}

std::string CReport::GetFigureCountText(int index) const
{
    const int count = GetFigureCount(index);
    return count ? std::to_string(count) : std::string();
}

void CReport::ApplyFigureSize(int width, int height)
{
    SetFigureOutputSize(width, height);
    for (auto& interpretation : m_interpretations)
        for (CImageViewState* figure : interpretation->m_figures)
            AdaptViewStateToSize(figure, width, height, 0);
}

// ---- Dictations ----

std::string CReport::GetSoundFileName(int index) const
{
    if (m_temporary || !m_pOwner)
        return {};
    const std::string key = m_pOwner->GetStudyKey();
    if (!IsSafeFileStem(key))
        return {};
    const std::string folder = Folders::TempFolder();
    if (folder.empty())
        return {};
    return Folders::JoinPath(folder, key + "_" + std::to_string(index) + ".wav");
}

long long CReport::GetWaveDataSize(const BYTE* bytes, std::size_t length)
{
    if (!bytes || length < 12 || std::memcmp(bytes, "RIFF", 4) != 0
        || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return -1;
    const auto le32 = [&](std::size_t at) {
        return static_cast<unsigned long long>(bytes[at])
            | static_cast<unsigned long long>(bytes[at + 1]) << 8
            | static_cast<unsigned long long>(bytes[at + 2]) << 16
            | static_cast<unsigned long long>(bytes[at + 3]) << 24;
    };
    const unsigned long long riff = le32(4);
    long long remaining = static_cast<long long>(riff) - 4;
    unsigned long long at = 12;
    long long result = -1;
    // The sizes come from the file: the walk stays inside the bytes present.
    while (remaining >= 8 && at + 8 <= length) {
        const unsigned long long size = le32(static_cast<std::size_t>(at) + 4);
        if (std::memcmp(bytes + at, "data", 4) == 0)
            result = static_cast<long long>(std::min<unsigned long long>(size, length - at - 8));
        at += 8 + size;
        remaining -= static_cast<long long>(8 + size);
    }
    return result;
}

bool CReport::ReleaseAudio(int index) const
{
    CAudioController* audio = g_app.m_pAudioController;
    if (m_temporary || !audio || !m_pOwner || audio->GetSource() != m_pOwner || index != m_current)
        return false;
    audio->ClearSource(FALSE);
    return true;
}

void CReport::GiveBackAudio() const
{
    if (g_app.m_pAudioController)
        g_app.m_pAudioController->SetSource(m_pOwner, TRUE);
}

BOOL CReport::ReadSoundFile(int index, std::string& bytes)
{
    bytes.clear();
    const bool released = ReleaseAudio(index);
    BOOL ok = FALSE;
    if (FindInterpretation(index)) {
        const std::string path = GetSoundFileName(index);
        std::string read;
        if (!path.empty() && ReadWholeFile(path, read)
            && GetWaveDataSize(reinterpret_cast<const BYTE*>(read.data()), read.size()) >= 0) {
            bytes = std::move(read);
            ok = TRUE;
        }
    }
    if (released)
        GiveBackAudio();
    return ok;
}

std::string CReport::GetSoundText(int index)
{
    CBusyScope busy;
    std::string bytes;
    if (!ReadSoundFile(index, bytes))
        return {};
    return EncodeBinaryText(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
}

BOOL CReport::StoreSoundFile(const BYTE* bytes, std::size_t length, int index)
{
    const bool released = ReleaseAudio(index);
    CReportInterpretation* interpretation = GetInterpretation(index);
    const std::string path = GetSoundFileName(index);
    if (!interpretation || path.empty())
        return FALSE;
    BOOL ok = FALSE;
    if (bytes) {
        {
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(length));
            ok = file.good() ? TRUE : FALSE;
        }
        CWaveFile wave;
        if (ok && GetWaveDataSize(bytes, length) >= 0 && wave.Open(path)) {
            const int ms = static_cast<int>(std::min<DWORD>(wave.GetLengthMs(), INT_MAX));
            interpretation->m_soundLength = interpretation->m_soundPosition = ms;
            wave.Close();
        }
    } else {
        interpretation->m_soundLength = interpretation->m_soundPosition = 0;
        CWaveFile wave;
        ok = wave.Create(path, RecordingFormat());
        wave.Close();
    }
    if (ok && released)
        GiveBackAudio();
    return ok;
}

BOOL CReport::SetSoundFromText(const std::string& text, int index)
{
    CBusyScope busy;
    if (text.empty())
        return StoreSoundFile(nullptr, 0, index);
    const std::string bytes = DecodeBinaryText(text);
    return StoreSoundFile(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), index);
}

BOOL CReport::RestoreAllSounds()
{
    BOOL all = TRUE;
    for (std::size_t n = 0; n < m_interpretations.size(); ++n) {
        CReportInterpretation* interpretation = m_interpretations[n].get();
        if (!SetSoundFromText(interpretation->m_soundText, interpretation->m_index))
            all = FALSE;
    }
    return all;
}

void CReport::SetSoundLength(int ms, int index)
{
    ChangeInterpretation(*this, index, [&](auto& i) { i.m_soundLength = ms; });
}

void CReport::SetSoundPosition(int ms, int index)
{
    ChangeInterpretation(*this, index, [&](auto& i) { i.m_soundPosition = ms; });
}

int CReport::GetSoundLength(int index) const
{
    return FieldOf(*this, index, &CReportInterpretation::m_soundLength);
}

int CReport::GetSoundPosition(int index) const
{
    return FieldOf(*this, index, &CReportInterpretation::m_soundPosition);
}

std::string CReport::GetDictationLengthText(int index) const
{
    const int length = GetSoundLength(index);
    if (length <= 0)
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%.2f sec", length * 0.001);
    return text;
}

BOOL CReport::CanDeleteRestOfDictation() const
{
    if (!IsInterpretationEditable(m_current))
        return FALSE;
    return GetSoundPosition(m_current) < GetSoundLength(m_current) - 100 ? TRUE : FALSE;
}

// ---- Texts in ----

void CReport::LegacyFirst()
{
    if (m_legacy)
        return;
    AddLegacyInterpretation();
    m_legacy = TRUE;
}

void CReport::ApplyInterpretationKey(int index, const std::string& subKey, const std::string& value)
{
    CReportInterpretation* interpretation = GetInterpretation(index, TRUE);
    if (!interpretation)
        return;
    const auto is = [&](const char* name) { return StartsWith(subKey, name); };
    if (is("sopiuid="))
        interpretation->m_sopInstanceUid = value;
    else if (is("statid="))
        interpretation->m_state = value;
    else if (is("typeid="))
        interpretation->m_kind = value;
    else if (is("author="))
        SetAuthor(value, index);
    else if (is("collab_author="))
        SetCollabAuthor(value, index);
    else if (is("recdate="))
        interpretation->m_recordDate = value;
    else if (is("rectime="))
        interpretation->m_recordTime = value;
    else if (is("approver="))
        SetApprover(value, index);
    else if (is("normality="))
        SetNormality(value, index);
    else if (is("collab_approver="))
        SetCollabApprover(value, index);
    else if (is("appdate="))
        interpretation->m_approvalDate = value;
    else if (is("apptime="))
        interpretation->m_approvalTime = value;
    else if (is("text="))
        interpretation->m_textPlain = value;
    else if (is("text_html="))
        interpretation->m_textRich = g_app.ReportHtmlToText(value);
    else if (is("text_checksum="))
        interpretation->m_textChecksum = value;
    else if (is("note="))
        interpretation->m_noteRich = value;
    else if (is("figure="))
        interpretation->m_figureText = value;
    else if (is("dictuid="))
        interpretation->m_dictationUid = value;
    else if (is("sound="))
        interpretation->m_soundText = value;
}

void CReport::ApplyExternalKey(int index, const std::string& subKey, const std::string& value)
{
    CExternalReport* external = GetExternalReport(index, TRUE);
    if (!external)
        return;
    const auto is = [&](const char* name) { return StartsWith(subKey, name); };
    if (is("author="))
        external->m_authorName = PersonDisplayName(value);
    else if (is("collab_author="))
        external->m_authorName = value;
    else if (is("recdate="))
        external->m_recordDate = value;
    else if (is("rectime="))
        external->m_recordTime = value;
    else if (is("approver="))
        external->m_approverName = PersonDisplayName(value);
    else if (is("normality="))
        external->m_normality = value;
    else if (is("collab_approver="))
        external->m_approverName = value;
    else if (is("appdate="))
        external->m_approvalDate = value;
    else if (is("apptime="))
        external->m_approvalTime = value;
    else if (is("text="))
        external->m_text = value;
}

void CReport::ApplyReportLine(const std::string& key, std::string& value, BOOL saved, bool& refused)
{
    const auto is = [&](const char* name) { return key == name; };
    int index = 0;
    std::string subKey;
    if (is("study=")) {
        if (!saved)
            return;
        const std::string own = m_pOwner ? m_pOwner->GetStudyKey() : std::string();
        if (value != own
            && CDialogService::MessageBox(nullptr,
                   "This report belongs to another study.\nLoad it anyway?", "Load report",
                   MB_YESNO | MB_ICONQUESTION)
                != IDYES)
            refused = true;
    } else if (is("state=")) {
        LegacyFirst();
        SetStatusFromText(value);
    } else if (is("status=")) {
        SetStatusFromText(value);
    } else if (is("rdate=")) {
        LegacyFirst();
        if (CReportInterpretation* first = GetInterpretation(0, TRUE))
            first->m_recordDate = value;
    } else if (is("rtime=")) {
        LegacyFirst();
        if (CReportInterpretation* first = GetInterpretation(0, TRUE))
            first->m_recordTime = value;
    } else if (is("author=")) {
        SetAuthor(value, 0);
    } else if (is("collab_author=")) {
        SetCollabAuthor(value, 0);
    } else if (is("impr=")) {
        // Like the legacy text: no checksum travels with it, so the plain form must match or
        // the checksum test of a saved text would replace the impression by nothing.
        LegacyFirst();
        m_impressionRich = m_impressionPlain = value;
        m_impressionChecksum.clear();
    } else if (is("impression=")) {
        m_impressionPlain = value;
    } else if (is("impression_html=")) {
        m_impressionRich = g_app.ReportHtmlToText(value);
    } else if (is("impression_checksum=")) {
        m_impressionChecksum = value;
    } else if (is("studyNote=")) {
        m_studyNoteRich = value;
    } else if (is("text=")) {
        LegacyFirst();
        if (CReportInterpretation* first = GetInterpretation(0, TRUE)) {
            first->m_textRich = first->m_textPlain = value;
            first->m_textChecksum.clear();
        }
    } else if (is("note=")) {
        LegacyFirst();
        if (CReportInterpretation* first = GetInterpretation(0, TRUE)) {
            first->m_noteRich = first->m_notePlain = value;
            first->m_noteChecksum.clear();
        }
    } else if (is("fig=")) {
        LegacyFirst();
        if (CReportInterpretation* first = GetInterpretation(0, TRUE))
            first->m_figureText = value;
    } else if (is("sound=")) {
        LegacyFirst();
        if (CReportInterpretation* first = GetInterpretation(0, TRUE))
            first->m_soundText = std::move(value);
    } else if (is("res_sopiuid=")) {
        m_resultUid = value;
    } else if (SplitIndexedKey(key, "int", index, subKey)) {
        // The dictation is the one long value: moved, not copied.
        if (StartsWith(subKey, "sound="))
            ChangeInterpretation(*this, index, [&](auto& i) { i.m_soundText = std::move(value); });
        else
            ApplyInterpretationKey(index, subKey, value);
    } else if (SplitIndexedKey(key, "ext", index, subKey)) {
        ApplyExternalKey(index, subKey, value);
    }
}

BOOL CReport::ParseServerReport(const char* text, BOOL saved)
{
    m_statusText.clear();
    m_impressionRich.clear();
    m_studyNoteRich.clear();
    RemoveAllExternalReports();
    RemoveAllInterpretations();
    bool refused = false;
    if (text) {
        CReportLines lines(text);
        std::string_view token;
        std::string key;
        std::string value;
        bool pending = lines.Next(token);
        while (pending && !refused) {
            pending = false;
            if (!SplitToken(token, key, value)) {
                pending = lines.Next(token);
                continue;
            }
            int n = 0;
            std::size_t at = 5;
            if (StartsWith(key, "sound") && ReadIndex(key, at, n)
                && key.compare(at, std::string::npos, "_sopiuid=") == 0) {
                const int found = FindInterpretationByDictationUid(value);
                if (found >= 0 && lines.Next(token)) {
                    // The pair's second line belongs to this dictation or to none.
                    std::string nextKey;
                    std::string nextValue;
                    int m = 0;
                    std::size_t mAt = 5;
                    if (SplitToken(token, nextKey, nextValue) && StartsWith(nextKey, "sound")
                        && ReadIndex(nextKey, mAt, m) && m == n
                        && nextKey.compare(mAt, std::string::npos, "=") == 0)
                        ChangeInterpretation(
                            *this, found, [&](auto& i) { i.m_soundText = std::move(nextValue); });
                    pending = lines.Next(token);
                    continue;
                }
                if (found < 0)
                    pending = lines.Next(token);
                continue;
            }
            ApplyReportLine(key, value, saved, refused);
            if (!refused)
                pending = lines.Next(token);
        }
        if (!saved && !refused) {
            NormalizeInterpretations();
            CheckTextChecksums();
            RaiseStatusFromInterpretations();
            RefreshPanels();
            UpdateInterpretationStateIndexes();
            SelectEditableInterpretation(FALSE);
        }
    }
    if (refused)
        return FALSE;
    if (m_statusText.empty() && saved && !m_interpretations.empty()) {
        // A saved template of a final report carries no status: its texts stay.
        SetStatusCode(0);
    } else if (m_statusText.empty()) {
        RemoveAllExternalReports();
        RemoveAllInterpretations();
        AddLegacyInterpretation();
        SetStatusCode(0);
        SetCurrentInterpretation(0, TRUE);
    }
    return TRUE;
}

BOOL CReport::ParseStatusAnswer(const std::string& text)
{
    m_statusText.clear();
    m_impressionRich.clear();
    m_studyNoteRich.clear();
    std::size_t from = text.find('&');
    while (from != std::string::npos) {
        const std::size_t start = from + 1;
        from = text.find('&', start);
        std::string key;
        std::string value;
        if (!SplitToken(
                text.substr(start, from == std::string::npos ? from : from - start), key, value))
            continue;
        int index = 0;
        std::string subKey;
        if (key == "status=") {
            SetStatusFromTextAtLeast(value);
        } else if (key == "impression=") {
            m_impressionPlain = value;
        } else if (key == "impression_html=") {
            m_impressionRich = g_app.ReportHtmlToText(value);
        } else if (key == "impression_checksum=") {
            m_impressionChecksum = value;
        } else if (SplitIndexedKey(key, "int", index, subKey) && index == 0) {
            if (subKey == "statid=") {
                // A template never approves.
                if (value != "APPROVED")
                    RaiseInterpretationState(value, 0);
            } else if (subKey == "normality=" || subKey == "text=" || subKey == "text_html="
                || subKey == "text_checksum=" || subKey == "note=") {
                ApplyInterpretationKey(0, subKey, value);
            }
        }
    }
    CheckTextChecksums();
    NormalizeInterpretations();
    RaiseStatusFromInterpretations();
    RefreshPanels();
    UpdateInterpretationStateIndexes();
    const int bits = kChangedText | kChangedImpression | kChangedNote | kChangedState;
    SetChanged(bits, bits);
    return TRUE;
}

int CReport::CountAnswerUids(const std::string& answer)
{
    // Keys are split from their values as the answer's reader splits them, so that both agree
    // on an odd separator such as "int0=sopiuid=".
    CReportLines lines(answer.c_str());
    std::string token;
    std::string key;
    std::string value;
    int count = 0;
    while (lines.Next(token)) {
        int index = 0;
        std::string subKey;
        if (SplitToken(token, key, value) && SplitIndexedKey(key, "int", index, subKey)
            && subKey == "sopiuid=")
            ++count;
    }
    return count;
}

BOOL CReport::ParseDictationEntry(const std::string& answer, int)
{
    CReportLines lines(answer.c_str());
    std::string token;
    std::string key;
    std::string value;
    BOOL any = FALSE;
    static const char* const kTaken[] = { "sopiuid=", "author=", "recdate=", "rectime=",
        "approver=", "normality=", "appdate=", "apptime=", "dictuid=" };
    while (lines.Next(token)) {
        int index = 0;
        std::string subKey;
        if (!SplitToken(token, key, value) || !SplitIndexedKey(key, "int", index, subKey))
            continue;
        for (const char* taken : kTaken)
            if (subKey == taken) {
                ApplyInterpretationKey(index, subKey, value);
                if (subKey == "sopiuid=")
                    any = TRUE;
            }
    }
    return any;
}

void CReport::CheckTextChecksums()
{
    if (MakeTextChecksum(m_impressionPlain, kChecksumLength) != m_impressionChecksum)
        m_impressionRich = m_impressionPlain;
    for (auto& interpretation : m_interpretations)
        if (MakeTextChecksum(interpretation->m_textPlain, kChecksumLength)
            != interpretation->m_textChecksum)
            interpretation->m_textRich = interpretation->m_textPlain;
}

BOOL CReport::MergeLocalText(const std::string& text)
{
    std::unique_ptr<CReport, void (*)(CReport*)> temporary(
        CreateTemporary(*this), [](CReport* report) { report->Release(); });
    if (!temporary->ParseServerReport(text.c_str(), TRUE))
        return FALSE;
    temporary->CheckTextChecksums();
    // A template's single interpretation names no kind: it is the report proper.
    if (CReportInterpretation* first = temporary->GetInterpretation(0))
        if (first->m_kind.empty())
            first->m_kind = "REPORT";
    const bool unstored = temporary->m_resultUid.empty();
    if (unstored)
        temporary->m_resultUid = m_resultUid;
    if (temporary->m_resultUid != m_resultUid) {
        CDialogService::MessageBox(nullptr, "The locally saved report is obsolete", "", MB_OK);
        return FALSE;
    }
    // Figures are rebuilt from the figure texts below: the texts must hold them all first.
    for (auto& interpretation : m_interpretations)
        interpretation->m_figureText = GetFigureText(interpretation->m_index);
    for (auto& owned : temporary->m_interpretations) {
        CReportInterpretation& d = *owned;
        CReportInterpretation* h = nullptr;
        if (d.m_kind == "REPORT") {
            h = GetInterpretation(0, TRUE);
            if (h && unstored && h->IsApproved()) {
                auto added = std::make_unique<CReportInterpretation>(GetInterpretationCount());
                added->m_kind = "AMENDMENT";
                m_interpretations.push_back(std::move(added));
                h = m_interpretations.back().get();
                d.m_kind = "AMENDMENT";
                d.m_textRich = "Observation:\r\n" + d.m_textRich + "\r\n\r\nImpression:\r\n"
                    + temporary->m_impressionRich;
            }
        } else if (!d.m_sopInstanceUid.empty()) {
            h = FindOrAddInterpretationByUid(d.m_sopInstanceUid);
            if (h->m_state == "APPROVED")
                continue;
        } else {
            auto added = std::make_unique<CReportInterpretation>(GetInterpretationCount());
            added->m_kind = "AMENDMENT";
            m_interpretations.push_back(std::move(added));
            h = m_interpretations.back().get();
        }
        if (!h)
            continue;
        if (h->m_kind == "REPORT") {
            if (temporary->m_statusCode > m_statusCode)
                SetStatusCode(temporary->m_statusCode);
            m_impressionRich = temporary->m_impressionRich;
            m_studyNoteRich = temporary->m_studyNoteRich;
        }
        h->m_state = d.m_state;
        h->m_recordDate = d.m_recordDate;
        h->m_recordTime = d.m_recordTime;
        h->m_authorName = d.m_authorName;
        h->m_author = d.m_author;
        h->m_approvalDate = d.m_approvalDate;
        h->m_approvalTime = d.m_approvalTime;
        h->m_approverName = d.m_approverName;
        h->m_normality = d.m_normality;
        h->m_textRich = d.m_textRich;
        // The saved note comes along, else it would be lost with the temporary.
        h->m_noteRich = d.m_noteRich;
        h->m_figureText = d.m_figureText;
        h->m_soundText = d.m_soundText;
        h->m_dictationUid = d.m_dictationUid;
        h->m_soundPosition = d.m_soundPosition;
        h->m_soundLength = d.m_soundLength;
        h->m_stateIndex = std::max(h->m_stateIndex, d.m_stateIndex);
        h->m_amendmentInProgress = d.m_amendmentInProgress;
        h->m_unsentMask = h->m_unsavedMask = kChangedAll;
    }
    RemoveAllFigures();
    CreateFiguresFromText();
    m_unsentMask = kChangedAll;
    m_unsavedMask = kChangedAll;
    NotifyMaskChange();
    return TRUE;
}

// ---- Texts out ----

bool CReport::FiguresIncluded() const
{
    return !g_app.m_dictationMode && !g_app.m_transcriptionMode;
}

std::string CReport::BuildSimpleUploadForm(BOOL lineForm)
{
    CFormWriter form(lineForm);
    const bool final = m_statusCode == 100;
    bool first = true;
    if (!final) {
        form.Add("status=", m_statusText, first);
        first = false;
    }
    if (!lineForm) {
        const std::string html = g_app.ReportConvertText(m_impressionRich, &m_impressionPlain);
        m_impressionChecksum = MakeTextChecksum(m_impressionPlain, kChecksumLength);
        form.AddRaw("&impression_html=" + UrlEncode(html));
        form.AddRaw("&impression_checksum=" + UrlEncode(m_impressionChecksum));
        first = false;
    }
    form.Add("impression=", lineForm ? m_impressionRich : m_impressionPlain, first);
    if (CReportInterpretation* interpretation = InterpretationAt(0)) {
        if (!final)
            form.Add("int0_statid=", interpretation->m_state);
        form.Add("int0_normality=", interpretation->m_normality);
        if (!lineForm) {
            const std::string html
                = g_app.ReportConvertText(interpretation->m_textRich, &interpretation->m_textPlain);
            interpretation->m_textChecksum
                = MakeTextChecksum(interpretation->m_textPlain, kChecksumLength);
            form.AddRaw("&int0_text_html=" + UrlEncode(html));
            form.AddRaw("&int0_text_checksum=" + UrlEncode(interpretation->m_textChecksum));
        }
        form.Add("int0_text=", lineForm ? interpretation->m_textRich : interpretation->m_textPlain);
        if (!lineForm) {
            interpretation->m_notePlain = g_app.ReportRtfToPlainText(interpretation->m_noteRich);
            form.Add("int0_note=", interpretation->m_notePlain);
        } else {
            form.Add("int0_note=", interpretation->m_noteRich);
        }
    }
    std::string text = std::move(form.Text());
    // The form body of this form starts with '&' (step 1 may be absent).
    if (!lineForm && !text.empty() && text[0] != '&')
        text.insert(text.begin(), '&');
    return text;
}

std::string CReport::BuildUploadForm(
    BOOL lineForm, int soundMode, BOOL* statusOnly, BOOL* statesOnly)
{
    if (m_legacy) {
        if (statusOnly)
            *statusOnly = FALSE;
        if (statesOnly)
            *statesOnly = FALSE;
    }
    const bool onlyStatus = statusOnly && *statusOnly;
    const bool onlyStates = statesOnly && *statesOnly;
    CFormWriter form(lineForm);
    form.Add("study=", m_pOwner ? m_pOwner->GetStudyKey() : std::string(), true);
    form.Add(m_legacy ? "state=" : onlyStatus ? "qe_STAT=" : "status=", m_statusText);
    if (onlyStatus)
        return std::move(form.Text());
    if (!onlyStates) {
        if (!lineForm)
            m_impressionPlain = g_app.ReportRtfToPlainText(m_impressionRich);
        form.Add(
            m_legacy ? "impr=" : "impression=", lineForm ? m_impressionRich : m_impressionPlain);
    }
    const bool figures = FiguresIncluded();
    const bool soundsUnsent = (m_unsentMask & kChangedDictation) != 0;
    if (m_legacy) {
        std::string all;
        if (lineForm) {
            all = GetAllText();
        } else {
            for (auto& interpretation : m_interpretations)
                all += g_app.ReportRtfToPlainText(interpretation->m_textRich);
        }
        form.Add("text=", all);
        if (figures)
            form.Add("fig=", GetAllFiguresText());
        if (soundMode != 0 && (soundsUnsent || soundMode == 2)) {
            const std::string sound = GetFirstSoundText();
            if (!sound.empty())
                form.Add("sound=", sound);
        }
        return std::move(form.Text());
    }
    if (!m_resultUid.empty())
        form.Add("res_sopiuid=", m_resultUid);
    int k = 0;
    for (auto& owned : m_interpretations) {
        CReportInterpretation& interpretation = *owned;
        if (interpretation.IsBlankAddendum())
            continue;
        const std::string p = Prefix(k++);
        if (!interpretation.m_sopInstanceUid.empty())
            form.Add(p + "sopiuid=", interpretation.m_sopInstanceUid);
        if (!interpretation.IsApproved() || interpretation.m_amendmentInProgress || lineForm)
            form.Add(p + "statid=", interpretation.m_state);
        form.Add(p + "typeid=", interpretation.m_kind);
        if (onlyStates)
            continue;
        if (!interpretation.m_authorName.empty()) {
            form.Add(p + "author=", interpretation.m_authorName);
            form.Add(p + "recdate=", interpretation.m_recordDate);
            form.Add(p + "rectime=", interpretation.m_recordTime);
        }
        form.Add(p + "normality=", interpretation.m_normality);
        if (lineForm) {
            form.Add(p + "text=", interpretation.m_textRich);
            form.Add(p + "note=", interpretation.m_noteRich);
        } else {
            interpretation.m_textPlain = g_app.ReportRtfToPlainText(interpretation.m_textRich);
            form.Add(p + "text=", interpretation.m_textPlain);
            interpretation.m_notePlain = g_app.ReportRtfToPlainText(interpretation.m_noteRich);
            form.Add(p + "note=", interpretation.m_notePlain);
        }
        if (figures) {
            interpretation.m_figureText = GetFigureText(interpretation.m_index);
            form.Add(p + "figure=", interpretation.m_figureText);
        }
        if (soundMode != 0 && (soundsUnsent || soundMode == 2 || lineForm)) {
            if (!interpretation.m_dictationUid.empty())
                form.Add(p + "dictuid=", interpretation.m_dictationUid);
            if (!lineForm || soundMode == 2) {
                interpretation.m_soundText = GetSoundText(interpretation.m_index);
                if (!interpretation.m_soundText.empty())
                    form.Add(p + "sound=", interpretation.m_soundText);
            }
        }
    }
    return std::move(form.Text());
}

BYTE* CReport::BuildMultipartUpload(const char* boundary, DWORD* length)
{
    if (length)
        *length = 0;
    const std::string s = MakeFormSeparator(boundary);
    std::string body;
    const auto field
        = [&](const std::string& name, const std::string& value, const char* fileName = nullptr) {
              body = AppendFormTextField(body, s, name.c_str(), value, fileName);
          };
    field("unlock", "false");
    field("study", m_pOwner ? m_pOwner->GetStudyKey() : std::string());
    field(m_legacy ? "state" : "status", m_statusText);
    const std::string impressionHtml
        = g_app.ReportConvertText(m_impressionRich, &m_impressionPlain);
    m_impressionChecksum = MakeTextChecksum(m_impressionPlain, kChecksumLength);
    if (!m_legacy) {
        field("impression_html", impressionHtml, "impression.htm");
        field("impression_checksum", m_impressionChecksum);
    }
    field(m_legacy ? "impr" : "impression", m_impressionPlain, "impression.txt");
    const bool figures = FiguresIncluded();
    std::vector<std::pair<int, std::string>> sounds; // (k, wave bytes) of unsent dictations
    if (m_legacy) {
        field("text", GetAllText(), "observation.txt");
        if (figures)
            field("fig", GetAllFiguresText());
        std::string wave;
        if ((m_unsentMask & kChangedDictation) && ReadFirstSoundFile(wave))
            body += MakeFormPartHeader(s, "sound", "audio/wav", "report.wav") + wave;
        body += MakeFormClosing(s);
    } else {
        if (!m_resultUid.empty())
            field("res_sopiuid", m_resultUid);
        int k = 0;
        std::vector<std::pair<int, CReportInterpretation*>> numbered;
        for (auto& owned : m_interpretations) {
            CReportInterpretation& interpretation = *owned;
            if (interpretation.IsBlankAddendum())
                continue;
            numbered.emplace_back(k, &interpretation);
            const std::string p = "int" + std::to_string(k);
            if (!interpretation.m_sopInstanceUid.empty())
                field(p + "_sopiuid", interpretation.m_sopInstanceUid);
            if (!interpretation.IsApproved() || interpretation.m_amendmentInProgress)
                field(p + "_statid", interpretation.m_state);
            field(p + "_typeid", interpretation.m_kind);
            if ((m_unsentMask & kChangedAuthor) && !interpretation.m_authorName.empty()) {
                field(p + "_author", interpretation.m_authorName);
                field(p + "_recdate", interpretation.m_recordDate);
                field(p + "_rectime", interpretation.m_recordTime);
                field(p + "_override_recorded", "true");
            }
            field(p + "_normality", interpretation.m_normality);
            const std::string html
                = g_app.ReportConvertText(interpretation.m_textRich, &interpretation.m_textPlain);
            interpretation.m_textChecksum
                = MakeTextChecksum(interpretation.m_textPlain, kChecksumLength);
            const std::string base = interpretation.m_kind == "REPORT"
                ? std::string("observation.")
                : "interpretation_" + std::to_string(k) + ".";
            field(p + "_text_html", html, (base + "htm").c_str());
            field(p + "_text_checksum", interpretation.m_textChecksum);
            field(p + "_text", interpretation.m_textPlain, (base + "txt").c_str());
            interpretation.m_notePlain = g_app.ReportRtfToPlainText(interpretation.m_noteRich);
            field(p + "_note", interpretation.m_notePlain, (p + "_note.txt").c_str());
            if (figures)
                field(p + "_figure", GetFigureText(interpretation.m_index));
            ++k;
        }
        for (const auto& [number, interpretation] : numbered) {
            std::string wave;
            if (!(interpretation->m_unsentMask & kChangedDictation)
                || !ReadSoundFile(interpretation->m_index, wave))
                continue;
            sounds.emplace_back(number, std::move(wave));
            if (!interpretation->m_dictationUid.empty())
                body += MakeFormPartHeader(s, ("int" + std::to_string(number) + "_dictuid").c_str(),
                            "text/plain", nullptr)
                    + interpretation->m_dictationUid;
            body += MakeFormPartHeader(s, ("int" + std::to_string(number) + "_sound").c_str(),
                        "audio/wav", ("report_" + std::to_string(number) + ".wav").c_str())
                + sounds.back().second;
        }
        body += MakeFormClosing(s);
    }
    auto* heap = static_cast<BYTE*>(std::malloc(body.size() ? body.size() : 1));
    if (!heap)
        return nullptr;
    std::memcpy(heap, body.data(), body.size());
    if (length)
        *length = static_cast<DWORD>(body.size());
    return heap;
}
