// A report's fields by interpretation, and its states: the report's status and each
// interpretation's state.
#include "report/Report.h"

#include "app/AppReports.h"
#include "base/TextCompare.h"
#include "report/ReportShared.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace report_shared;

namespace
{

// The order is that of the report's state index, 0 to 5, which GetStateName uses as the subscript.
// Interpretations count their states separately, two steps lower.
constexpr const char* kStateNames[]
    = { "Unviewed", "Viewed", "Read", "Dictated", "Preliminary", "Final" };

} // namespace

// ---- Fields ----

std::string CReport::GetAllText() const
{
    // The rich texts are joined in list order with nothing between them.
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

// Stores the encoded text alone. The sound file changes when SetSoundFromText or RestoreAllSounds
// runs.
void CReport::SetSoundText(const std::string& text, int index)
{
    ChangeInterpretation(*this, index, [&](auto& i) { i.m_soundText = text; });
}

// Returns the stored text, whereas GetSoundText encodes the sound file as it is now.
std::string CReport::GetSoundTextField(int index) const
{
    return FieldOf(*this, index, &CReportInterpretation::m_soundText);
}

// Stores the text without touching the figures; CreateFiguresFromText builds them from it.
void CReport::SetFigureText(const std::string& text, int index)
{
    ChangeInterpretation(*this, index, [&](auto& i) { i.m_figureText = text; });
}

// This is the stored text, which can differ from GetFigureText, where the text is formatted from
// the present figures.
std::string CReport::GetFigureTextField(int index) const
{
    return FieldOf(*this, index, &CReportInterpretation::m_figureText);
}

std::string CReport::GetInterpretationPlainText(int index) const
{
    return FieldOf(*this, index, &CReportInterpretation::m_textPlain);
}

// Sets the raw author and the display name together, so the two stay in step.
void CReport::SetAuthor(const std::string& author, int index)
{
    ChangeInterpretation(*this, index, [&](auto& i) {
        i.m_author = author;
        i.m_authorName = PersonDisplayName(author);
    });
}

// The given name fills both fields unchanged, without the PersonDisplayName conversion that
// SetAuthor makes.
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

// Compares with the raw author, and an equal value returns before the change mark, so setting the
// same author again does not count as an edit.
void CReport::SetAuthorIfChanged(const std::string& author, int index)
{
    CReportInterpretation* interpretation = GetInterpretation(index, TRUE);
    if (!interpretation || interpretation->m_author == author)
        return;
    SetAuthor(author, index);
    SetInterpretationChanged(index, kChangedAuthor);
}

// The display form alone is kept here; the raw approver value is not stored.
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

// Month 3, day 7, year 2024 at 9:05 becomes "20240307" and "090500". Date and time are compared
// separately, and a difference in either is marked with the author's change flag.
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
    // Hours and minutes alone are compared, as the seconds are not given. A stored "090542"
    // therefore equals "090500" and keeps its seconds, while an empty time differs and is filled.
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

// The field ends up with one of two values: "abnormal" in any letter case gives "ABNORMAL", and
// everything else, empty text included, gives "NORMAL".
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
    // A missing interpretation answers "ABNORMAL", so it isn't taken for a normal finding.
    return interpretation ? interpretation->m_normality : std::string("ABNORMAL");
}

BOOL CReport::IsNormal(int index)
{
    return IsNotAbnormal(GetNormality(index));
}

// ---- States ----

int CReport::StateIndexOfText(const std::string& text)
{
    // Text is one of four letters or a decimal code. Text that doesn't start with a number parses
    // as 0, the same as "U". These letters are not those of StatusFromLetter: "D" is 20 here and
    // 60 there, "R" is 80 here and 50 there.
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

// Turns a letter of the proposed states into a status code. Unknown letters give 0, among them the
// 'N' that GetProposedStatus puts in for a missing position.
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

// Number and text must change together, because GetStateName and UpdateInterpretationStateIndexes
// read the text. m_stateIndex is not touched here; UpdateInterpretationStateIndexes brings it up
// to date.
void CReport::SetStatusCode(int code)
{
    m_statusCode = code;
    m_statusText = std::to_string(code);
}

void CReport::SetStateIndex(int index)
{
    // The clamp keeps the subscript inside the table: -1 is taken as 0 and 7 as 5.
    SetStatusCode(kStatusCodes[std::clamp(index, 0, 5)]);
}

// The text is reduced to a state index first, so what gets stored is that state's code from the
// table, not the number in the text.
void CReport::SetStatusFromText(const std::string& text)
{
    SetStateIndex(StateIndexOfText(text));
}

// The floor is the stored m_stateIndex: with 3 stored, text that maps to 1 still sets state 3.
void CReport::SetStatusFromTextAtLeast(const std::string& text)
{
    SetStateIndex(std::max(StateIndexOfText(text), m_stateIndex));
}

// Stores the code as given, then lifts interpretations that lag behind it. A code at state index 5
// gives a floor of 3, so those below 3 are raised to it and the others keep their state.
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

// The report follows its least advanced interpretation, two steps up: states 1 and 3 give index 3,
// "Dictated". While none has passed state 0, the report's status stays as it is.
void CReport::RaiseStatusFromInterpretations()
{
    int lowest = 4;
    int highest = 0;
    for (const auto& interpretation : m_interpretations) {
        // An interpretation just created, with no text, figures or sound, is left out; otherwise
        // it would hold the whole report at the lowest state.
        const bool blank = interpretation->m_state == "CREATED"
            && interpretation->m_textPlain.empty() && interpretation->m_figures.empty()
            && interpretation->m_soundLength == 0;
        if (blank)
            continue;
        const int index = InterpretationStateIndex(interpretation->m_state);
        lowest = std::min(lowest, index);
        highest = std::max(highest, index);
    }
    // A lowest state of 4 gives 6, which SetStateIndex clamps to 5, so states 3 and 4 both lead to
    // "Final".
    if (highest > 0)
        SetStateIndex(lowest + 2);
}

// The loop doesn't stop at the first change, since each interpretation has to update its own
// index. The panels are refreshed once, afterwards.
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

// Takes the higher of the new state and the stored index, so a lower state in the text doesn't set
// the interpretation back.
void CReport::RaiseInterpretationState(const std::string& text, int index)
{
    ChangeInterpretation(*this, index, [&](auto& i) {
        i.SetStateByIndex(std::max(InterpretationStateIndex(text), i.m_stateIndex));
    });
}

// Interpretation 0 also stands for the report and answers on the report's scale: state 2 becomes
// 4, and state 0 gives the report's own state. Other interpretations answer with their own index,
// and a missing one with -1.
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

// Same mapping as GetInterpretationStateChoice, but from the stored indexes instead of the state
// texts.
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
    // Undoes the shift of two for interpretation 0: choice 4 becomes state 2, and choices 0 to 2
    // all become 0. The report's status is then worked out again from all interpretations.
    interpretation->SetStateByIndex(index == 0 ? std::max(choice - 2, 0) : choice);
    RaiseStatusFromInterpretations();
}

// The setting holds one letter per kind of content: position 0 for none, 1 for figures, 2 for
// sound, 3 for text. With "VRDP", a report with sound and figures but no text takes 'D', which is
// 60.
int CReport::GetProposedStatus() const
{
    const std::string letters = AppReports().GetProposedReportStates();
    const auto letterAt = [&](std::size_t n) { return n < letters.size() ? letters[n] : 'N'; };
    bool typed = false;
    bool imaged = false;
    bool dictated = false;
    for (std::size_t n = 0; n < m_interpretations.size(); ++n) {
        const CReportInterpretation& interpretation = *m_interpretations[n];
        // Approved interpretations don't count, so the proposal rests on the work still open.
        if (interpretation.IsApproved())
            continue;
        // The impression and the study note belong to the report as a whole and are counted with
        // the first interpretation, hence not when that one is approved.
        if (n == 0 && (!m_impressionPlain.empty() || !m_studyNotePlain.empty()))
            typed = true;
        if (!interpretation.m_textPlain.empty() || !interpretation.m_notePlain.empty())
            typed = true;
        if (!interpretation.m_figures.empty())
            imaged = true;
        if (interpretation.m_soundLength > 0)
            dictated = true;
    }
    // Text outranks sound, and sound outranks figures, whichever interpretation they came from.
    if (typed)
        return StatusFromLetter(letterAt(3));
    if (dictated)
        return StatusFromLetter(letterAt(2));
    if (imaged)
        return StatusFromLetter(letterAt(1));
    return StatusFromLetter(letterAt(0));
}
