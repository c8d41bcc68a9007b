// The report card's editing: following the active study, enabling by lock and state, the state
// radios and "Normal" boxes with their questions, the author and date fields, the change marks
// of every edit and the store of the editors' texts into the report.
#include "report/ReportPanel.h"

#include "app/AppCommands.h"
#include "app/AppDialogs.h"
#include "app/AppReports.h"
#include "app/AppSessions.h"
#include "app/AppStudyDoc.h"
#include "app/ReportText.h"
#include "collab/CollabManager.h"
#include "collab/CollabReportChannel.h"
#include "data/DcvStudy.h"
#include "frames/BarControls.h"
#include "frames/CardFrame.h"
#include "report/audio/AudioController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cstdio>

namespace
{

// Indexed by m_chosenState for the report proper, so the order is fixed: 0 is Unviewed and 5 is
// Final, the index the handlers below compare with. The approval question takes the present
// state's name from here.
const char* const kReportStateNames[]
    = { "Unviewed", "Viewed", "Read", "Dictated", "Preliminary", "Final" };
// An addendum has four states, so its indexes do not match the report's: 2 is "Read" in the list
// above but "Preliminary" here, and Final is 3 instead of 5. An index must not be carried from one
// list to the other.
const char* const kAddendumStateNames[] = { "Read", "Dictated", "Preliminary", "Final" };

const char* const kLeaveFinalReport
    = "Are you sure you want to change\nthe status of a Final Report?";
const char* const kLeaveFinalAddendum
    = "Are you sure you want to change\nthe status of an approved report?";
// The %s takes the name of the state the report keeps on Cancel, or an empty string when no state
// is chosen.
const char* const kApproveReport
    = "By setting the state to Final, you are officially\napproving the content of this "
      "report.\nClick OK to finalize the respective section of this report.\nClick Cancel to "
      "leave the report in the %s state.";
const char* const kApproveAddendum
    = "By setting the state to Final, you are officially\napproving the content of this "
      "addendum.\nClick OK to finalize the respective section of this report.\nClick Cancel to "
      "leave the addendum in the %s state.";

// The format must hold exactly one %s: it is no literal at the call, so a mismatch would go
// unnoticed until it runs. Text beyond 511 characters is cut, with the terminator still in place.
std::string Formatted(const char* format, const char* name)
{
    char text[512];
    std::snprintf(text, sizeof text, format, name);
    return text;
}

// The 400 rule brings back centuries that the 100 rule drops: 2000 is a leap year, 1900 is not.
bool IsGregorianLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

} // namespace

// The field numbers follow the order of the date record's values: month, day, year, hour, minute.
// The month and year arguments matter for the day alone; the other fields are judged by their own
// range.
bool IsValidRecordField(int field, int value, int month, int year)
{
    static const int kDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    switch (field) {
    case 0:
        return value >= 1 && value <= 12;
    case 1: {
        // Guards the table index below, since month 0 would read before kDays. While the month is
        // not valid, every day is refused.
        if (month < 1 || month > 12)
            return false;
        // 29 February only in leap years of the Gregorian calendar (2100 is none).
        const int days = kDays[month - 1] + (month == 2 && IsGregorianLeapYear(year) ? 1 : 0);
        return value >= 1 && value <= days;
    }
    case 2:
        return value >= 1901 && value <= 2999;
    case 3:
        return value >= 0 && value <= 23;
    case 4:
        return value >= 0 && value <= 59;
    default:
        return false;
    }
}

// ---- Predicates ----

namespace
{

// An edited section's text goes to the collaboration peers with where its editor stands.
void SendEditToPeers(CCollabReportChannel* channel, CEditReport* editor)
{
    // An editor without an owner block belongs to the report proper, which has the number 0.
    const int number = editor->GetOwnerBlock() ? editor->GetOwnerBlock()->GetNumber() : 0;
    const std::string text = editor->GetPlainText();
    const std::string field = editor->GetFieldName();
    // The text block at the viewport's top left corner, so the peers learn how far the editor is
    // scrolled and not where its caret is.
    const int line = editor->cursorForPosition(QPoint(0, 0)).blockNumber();
    // The study note and the impression exist once per report and go without a number. The other
    // texts exist per interpretation, and the number tells the peers which one is meant.
    switch (editor->GetKind()) {
    case kSectionStudyNote:
        channel->SendReportNote(text, field, line);
        break;
    case kSectionImpression:
        channel->SendImpression(text, field, line);
        break;
    case kSectionObservation:
    case kSectionAddendum:
        channel->SendText(text, number, field, line);
        break;
    case kSectionObservationNote:
    case kSectionAddendumNote:
        channel->SendInterpNote(text, number, field, line);
        break;
    default:
        break;
    }
}

} // namespace

BOOL CReportPanel::IsLockedByUser() const
{
    return m_pReport && m_pReport->GetLockState() == "locked" ? TRUE : FALSE;
}

// A study being sent blocks editing whichever study it is, not just when it is the one shown here.
BOOL CReportPanel::CanEdit() const
{
    return IsLockedByUser() && !AppReports().m_pSendingStudy ? TRUE : FALSE;
}

BOOL CReportPanel::CanEditInterpretation(int index) const
{
    // CanEdit comes first because it is false without a report, which keeps the second call from
    // using a null pointer. HasSavableChanges relies on the same order.
    return CanEdit() && m_pReport->IsInterpretationEditable(index) ? TRUE : FALSE;
}

BOOL CReportPanel::CanEditCurrentInterpretation() const
{
    return m_pReport ? CanEditInterpretation(m_pReport->GetCurrentInterpretation()) : FALSE;
}

BOOL CReportPanel::HasSavableChanges() const
{
    return CanEdit() && m_pReport->GetUnsentChanged() != 0 ? TRUE : FALSE;
}

BOOL CReportPanel::IsReportApproved() const
{
    // Looks at interpretation 0, the report proper; an approved addendum does not count here.
    return m_pReport && m_pReport->GetInterpretationState(0) == "APPROVED" ? TRUE : FALSE;
}

BOOL CReportPanel::IsReportChangeable() const
{
    if (!m_pReport || IsReportApproved())
        return FALSE;
    const std::string lock = m_pReport->GetLockState();
    // Weaker than IsLockedByUser: a report not yet locked by the user still counts as changeable
    // unless its lock state is one of these two.
    return lock != "norights" && lock != "uneditable" ? TRUE : FALSE;
}

BOOL CReportPanel::IsReadOnly() const
{
    // Read-only here means that a collaboration is running; the report's lock and state play no
    // part.
    return AppCommands().IsCollaborating();
}

BOOL CReportPanel::IsKeptLocally() const
{
    return m_pStudy && !AppReports().HasStudyServer(m_pStudy) ? TRUE : FALSE;
}

BOOL CReportPanel::CanReload() const
{
    if (!m_pReport || IsReadOnly())
        return FALSE;
    // Kept on this computer, the report is only taken in hand, once.
    if (IsKeptLocally())
        return !IsLockedByUser();
    // With a study server, reloading needs a host to ask, so an empty host name turns it off.
    return AppSessions().GetServerHost().empty() ? FALSE : TRUE;
}

// ---- Following the active study ----

void CReportPanel::UpdateFromActiveStudy()
{
    CDcvStudy* active = AppStudyDoc().GetCurrentStudy();
    // Has to run before m_pStudy and the report are replaced, because SaveToReport writes into the
    // report still held here. For the same study the texts alone are stored, as the chosen state
    // is read from the report again below; when leaving a study its states are stored too.
    if (ActsInRole())
        SaveToReport(active == m_pStudy ? kStoreTexts : kStoreAll);
    // Compared before m_pStudy is overwritten; afterwards the two would be equal and the editors
    // could keep the previous study's text.
    const BOOL changed = active != m_pStudy;
    m_pStudy = active;
    SetReport(active ? active->GetReport() : nullptr);
    if (ActsInRole())
        AppReports().m_pReportStudy = m_pStudy;
    UpdateTitle();
    UpdateReloadCaption();

    m_pReload->setEnabled(CanReload());
    UpdateReportBarButtons();
    // Minus one matches no radio and is skipped by SaveToReport, so a card without a report has no
    // state to store.
    m_chosenState = m_pReport ? m_pReport->GetInterpretationStateChoice(0) : -1;

    // Nothing sets the report's first flag in this program, so only a missing study is told.
    if (CAudioController* audio = AppReports().m_pAudioController; audio && !m_pStudy)
        audio->NotifySource(nullptr);

    // In the order of m_sections: study note, observation, impression, observation note. Without a
    // report the strings stay empty, which clears the editors below.
    std::array<std::string, 4> texts;
    if (m_pReport) {
        m_normal = m_pReport->IsNormal(0);
        texts = { m_pReport->GetStudyNoteText(), m_pReport->GetInterpretationText(0),
            m_pReport->GetImpressionText(), m_pReport->GetInterpretationNote(0) };
    }
    for (std::size_t i = 0; i < 4; ++i) {
        FixedSection& section = m_sections[i];
        section.rects.wordCount = FormatReportWordCount(texts[i]);
        // An editor that shows its text already keeps its caret and what undo can take back.
        if (!changed && m_pReport && section.shown == texts[i] && !section.editor->IsModified())
            continue;
        section.editor->SetStreamedText(texts[i]);
        // Remembered for the comparison above at the next update. StoreEditor keeps it current as
        // well, so text that was just saved is not streamed in again.
        section.shown = texts[i];
        section.selStart = section.selEnd = 0;
        section.editor->SetSel(0, 0);
        section.editor->SetModified(FALSE);
    }
    m_pNormal->setChecked(m_normal != FALSE);
    UpdateStateControls(0, 0);
    // Done for a newly shown study alone, so that refreshing the same one does not move the user
    // to another interpretation.
    if (changed && m_pReport)
        m_pReport->SelectEditableInterpretation(FALSE);
}

// ---- Storing ----

void CReportPanel::StoreEditor(CEditReport* editor, int kind, int index)
{
    // This test lets callers pass broad masks: an editor without new typing costs nothing and
    // leaves the report as it was.
    if (!editor || !editor->IsModified())
        return;
    // The plain text is derived from the rich text and the checksum from the plain text, and the
    // three are stored together so that they agree. A change of formatting alone therefore leaves
    // the checksum as it was.
    const std::string rich = editor->GetStreamedText(SF_RTF);
    const std::string plain = RtfToPlainText(rich);
    const std::string checksum = MakeTextChecksum(plain, 10);
    switch (kind) {
    case kSectionStudyNote:
        m_pReport->SetStudyNoteText(rich);
        m_pReport->SetStudyNotePlain(plain, checksum);
        break;
    case kSectionImpression:
        m_pReport->SetImpressionText(rich);
        m_pReport->SetImpressionPlain(plain, checksum);
        break;
    case kSectionObservation:
    case kSectionAddendum:
        if (CReportInterpretation* it = m_pReport->GetInterpretation(index)) {
            it->m_textRich = rich;
            it->m_textPlain = plain;
            it->m_textChecksum = checksum;
        }
        break;
    case kSectionObservationNote:
    case kSectionAddendumNote:
        if (CReportInterpretation* it = m_pReport->GetInterpretation(index)) {
            it->m_noteRich = rich;
            it->m_notePlain = plain;
            it->m_noteChecksum = checksum;
        }
        break;
    default:
        break;
    }
    // Without this, each later SaveToReport would write the same text again.
    editor->SetModified(FALSE);
    // Finds a match for the four fixed sections alone; an addendum's editors belong to their block
    // and keep no shown text.
    for (FixedSection& section : m_sections)
        if (section.editor == editor)
            section.shown = rich;
}

// The mask picks what is written: the states, each of the four fixed sections, and the texts or
// notes of the addenda. An addendum bit covers every block, not a single one.
void CReportPanel::SaveToReport(int mask)
{
    if (!m_pReport)
        return;
    // Comparing with the report's choice keeps an unchanged state from being marked as an edit.
    // With 2 chosen here and 4 in the report, 2 is written and marked; with 2 in both, nothing
    // happens.
    if ((mask & kStoreStates) && m_chosenState >= 0 && m_chosenState <= 5
        && m_chosenState != m_pReport->GetInterpretationStateChoice(0)) {
        m_pReport->SetInterpretationStateIndex(m_chosenState, 0);
        m_pReport->SetInterpretationChanged(0, kChangedState);
    }
    // Bit i belongs to section i, so this order must stay that of m_sections.
    const int bits[] = { kStoreStudyNote, kStoreObservation, kStoreImpression,
        kStoreObservationNote };
    for (std::size_t i = 0; i < 4; ++i)
        if (mask & bits[i])
            StoreEditor(m_sections[i].editor, m_sections[i].editor->GetKind(), 0);
    // A served message pumped by a lock wait may rebuild the blocks: walk them by number.
    std::vector<int> numbers;
    for (const auto& block : m_blocks)
        numbers.push_back(block->m_number);
    for (int number : numbers) {
        CInterpretationView* block = FindInterpretationView(number);
        if (!block)
            continue;
        // The same comparison as for the report proper, with the addendum's range of 0 to 3.
        if ((mask & kStoreStates) && block->m_chosenState >= 0 && block->m_chosenState <= 3
            && block->m_chosenState != m_pReport->GetInterpretationStateChoice(number)) {
            m_pReport->SetInterpretationStateIndex(block->m_chosenState, number);
            m_pReport->SetInterpretationChanged(number, kChangedState);
        }
        if (mask & kStoreAddendumTexts)
            StoreEditor(block->m_pText, kSectionAddendum, number);
        if (mask & kStoreAddendumNotes)
            StoreEditor(block->m_pNote, kSectionAddendumNote, number);
    }
}

// ---- Enabling by state ----

BOOL IsApprovingAllowed()
{
    // One setting for the whole application; IsReportStateWithinReach asks for it when the state
    // in question is the final one.
    return AppReports().m_approveAllowed ? TRUE : FALSE;
}

// States can be kept or moved forward, not back. For a locked report at 2, the states 0 and 1 are
// refused, 2 to 4 are allowed, and 5 needs the right to approve. An addendum at 1 may go to 1 or
// 2, and to 3 with that right.
BOOL IsReportStateWithinReach(const CReport* report, int number, int index)
{
    const int final = number == 0 ? 5 : 3;
    if (!report || index < 0 || index > final || report->GetLockState() != "locked")
        return FALSE;
    const int current = report->GetInterpretationStateIndex(number);
    // Once final, no state is within reach, not even the final one itself.
    if (current == final)
        return FALSE;
    return index >= current && (index != final || IsApprovingAllowed()) ? TRUE : FALSE;
}

// Number 0 stands for the report proper and a higher one for an addendum. A negative action leaves
// the amendment as it is and just refreshes the controls; 0 or more is passed to the report.
void CReportPanel::UpdateStateControls(int amendmentAction, int number)
{
    // Comes before CanEditInterpretation, so that the report answers with the amendment already
    // taken into account.
    if (m_pReport && amendmentAction >= 0)
        m_pReport->SetAmendmentInProgress(amendmentAction, number);
    const BOOL e = CanEditInterpretation(number);
    if (number > 0) {
        CInterpretationView* block = FindInterpretationView(number);
        if (!block)
            return;
        block->m_pNormal->setEnabled(e != FALSE);
        block->m_pText->SetEditable(e);
        block->m_pNote->SetEditable(e);
        for (int i = 0; i < 4; ++i) {
            QRadioButton* radio = block->m_radios[static_cast<std::size_t>(i)];
            // The check follows the panel's own choice, while the enabling follows the state index
            // held by the report, so the two can differ for a moment during a change.
            radio->setChecked(i == block->m_chosenState);
            radio->setEnabled(IsReportStateWithinReach(m_pReport, number, i) != FALSE);
        }
        return;
    }
    m_pNormal->setEnabled(e != FALSE);
    // The study note is shown but not typed into on this card, even when the other three sections
    // are open for editing.
    m_sections[0].editor->SetEditable(FALSE);
    for (std::size_t i = 1; i < 4; ++i)
        m_sections[i].editor->SetEditable(e);
    for (int i = 0; i < 6; ++i) {
        QRadioButton* radio = m_radios[static_cast<std::size_t>(i)];
        radio->setChecked(i == m_chosenState);
        radio->setEnabled(IsReportStateWithinReach(m_pReport, 0, i) != FALSE);
    }
}

// Passes -1 so that a change of lock or rights can be shown without touching an amendment in
// progress. The numbers are collected first, and UpdateStateControls looks each block up again and
// skips one that is gone.
void CReportPanel::RefreshStateControls()
{
    if (!m_pReport)
        return;
    UpdateStateControls(-1, 0);
    std::vector<int> numbers;
    for (const auto& block : m_blocks)
        numbers.push_back(block->m_number);
    for (int number : numbers)
        UpdateStateControls(-1, number);
}

// ---- Changing the choice ----

void CReportPanel::SelectReportState(int index)
{
    if (index < 0 || index > 5 || index == m_chosenState)
        return;
    const int old = m_chosenState;
    m_chosenState = index;
    for (int i = 0; i < 6; ++i)
        m_radios[static_cast<std::size_t>(i)]->setChecked(i == index);
    // The amendment is touched just when Final is entered or left: 4 to 5 and 5 to 3 do so, 2 to 3
    // does not.
    if (old == 5 || index == 5)
        UpdateStateControls(1, 0);
    // After ApplyReportState the report already holds this choice, so the store finds no
    // difference and sets no second mark. A direct call with a new choice is written here.
    SaveToReport(kStoreStates);
}

void CReportPanel::SelectInterpretationState(int index, int number)
{
    CInterpretationView* block = FindInterpretationView(number);
    if (!block || index < 0 || index > 3 || index == block->m_chosenState)
        return;
    const int old = block->m_chosenState;
    block->m_chosenState = index;
    for (int i = 0; i < 4; ++i)
        block->m_radios[static_cast<std::size_t>(i)]->setChecked(i == index);
    // As for the report proper, but an addendum is final at 3.
    if (old == 3 || index == 3)
        UpdateStateControls(1, number);
    SaveToReport(kStoreStates);
}

void CReportPanel::SetNormalCheck(BOOL flag, int number)
{
    flag = flag ? TRUE : FALSE;
    if (number == 0) {
        m_normal = flag;
        m_pNormal->setChecked(flag != FALSE);
    } else if (CInterpretationView* block = FindInterpretationView(number)) {
        block->m_normal = flag;
        block->m_pNormal->setChecked(flag != FALSE);
    }
    // Stores the modified texts of all the addenda, whichever box was changed. The states, the
    // notes and the fixed sections are left alone.
    SaveToReport(kStoreAddendumTexts);
}

// Moves the checks without changing m_chosenState, which lets the handlers take back a click that
// was refused or changed nothing.
void CReportPanel::SetChosenReportRadio(int index)
{
    for (int i = 0; i < 6; ++i)
        m_radios[static_cast<std::size_t>(i)]->setChecked(i == index);
}

void CReportPanel::SetChosenBlockRadio(CInterpretationView* block, int index)
{
    for (int i = 0; i < 4; ++i)
        block->m_radios[static_cast<std::size_t>(i)]->setChecked(i == index);
}

void CReportPanel::TellBars(int number)
{
    // The bars show the current interpretation, so a change in another one must not overwrite what
    // they display.
    if (!m_pReport || m_pReport->GetCurrentInterpretation() != number)
        return;
    const int chosen = number == 0 ? m_chosenState
                                   : (FindInterpretationView(number)
                                             ? FindInterpretationView(number)->m_chosenState
                                             : -1);
    // Filling the bars' lists selects their first state: the choice goes after it.
    AppReports().SetReportBarsState(number, m_pReport->GetInterpretationStateIndex(number));
    AppReports().SetReportBarsChoice(chosen);
}

// The report is set first and then asked for its choice, since the panel follows what the report
// answers and not the index that was clicked. Callers make sure that there is a report and have
// put any question to the user already.
void CReportPanel::ApplyReportState(int index)
{
    m_pReport->SetStateIndex(index);
    m_pReport->SetInterpretationStateIndex(index, 0);
    const int chosen = m_pReport->GetInterpretationStateChoice(0);
    m_pReport->SetInterpretationChanged(0, kChangedState);
    SelectReportState(chosen);
    TellBars(0);
    if (CCollabManager* collab = GetCollabManager()) {
        collab->GetReportChannel()->SendStatus(m_pReport->GetStateName());
        // Approval goes to the peers as a message of its own, after the status.
        if (index == 5)
            collab->GetReportChannel()->SendInterpApproved(m_pReport->GetInterpretationState(0));
    }
}

void CReportPanel::OnReportStateButton(int index)
{
    // Index 5 is not taken here, because Final needs the approval question of OnReportFinalButton.
    if (!m_pReport || index < 0 || index > 4)
        return;
    // The chosen one clicked again stays chosen and changes nothing.
    if (index == m_chosenState) {
        SetChosenReportRadio(index);
        return;
    }
    // The question appears just when a final report is left with no amendment in progress; the
    // earlier tests end the condition otherwise. Any answer but Yes puts the radio, the focus and
    // the bars back to Final.
    if (!m_pReport->IsAmendmentInProgress(0) && m_chosenState == 5
        && AppDialogs().MessageBoxOwned(
               this, kLeaveFinalReport, "", MB_YESNO | MB_ICONQUESTION)
            != IDYES) {
        SetChosenReportRadio(5);
        m_radios[5]->setFocus();
        TellBars(0);
        return;
    }
    ApplyReportState(index);
}

void CReportPanel::OnReportFinalButton()
{
    if (!m_pReport)
        return;
    if (m_chosenState == 5) {
        SetChosenReportRadio(5);
        return;
    }
    // With 4 chosen, the question ends with "leave the report in the Preliminary state."
    const char* name = m_chosenState >= 0 && m_chosenState <= 5 ? kReportStateNames[m_chosenState] : "";
    if (AppDialogs().MessageBoxOwned(
            this, Formatted(kApproveReport, name), "Warning", MB_OKCANCEL | MB_ICONEXCLAMATION)
        == IDOK) {
        ApplyReportState(5);
        return;
    }
    SetChosenReportRadio(m_chosenState);
    // With no state chosen there is no radio to focus, and -1 would index outside the array.
    if (m_chosenState >= 0)
        m_radios[static_cast<std::size_t>(m_chosenState)]->setFocus();
    TellBars(0);
}

// Works as ApplyReportState does, but leaves the state of the report as a whole alone and sends
// the peers the addendum's number.
void CReportPanel::ApplyInterpretationState(int number, int index)
{
    m_pReport->SetInterpretationStateIndex(index, number);
    const int chosen = m_pReport->GetInterpretationStateChoice(number);
    m_pReport->SetInterpretationChanged(number, kChangedState);
    SelectInterpretationState(chosen, number);
    TellBars(number);
    if (CCollabManager* collab = GetCollabManager()) {
        const std::string state = m_pReport->GetInterpretationState(number);
        collab->GetReportChannel()->SendStatusInterp(number, state);
        if (index == 3)
            collab->GetReportChannel()->SendInterpApproved(state);
    }
}

void CReportPanel::OnInterpretationStateButton(int number, int index)
{
    CInterpretationView* block = FindInterpretationView(number);
    if (!m_pReport || !block || index < 0 || index > 2)
        return;
    if (index == block->m_chosenState) {
        SetChosenBlockRadio(block, index);
        // Clicking the chosen state changes nothing in the addendum but still makes it the current
        // interpretation.
        m_pReport->SetCurrentInterpretation(number, FALSE);
        return;
    }
    if (!m_pReport->IsAmendmentInProgress(number) && block->m_chosenState == 3
        && AppDialogs().MessageBoxOwned(this, kLeaveFinalAddendum, "", MB_YESNO | MB_ICONQUESTION)
            != IDYES) {
        // The question served messages: find the block again.
        if ((block = FindInterpretationView(number)))
            SetChosenBlockRadio(block, 3);
        return;
    }
    // The block may have been rebuilt or removed while the question was open, so it is looked up
    // by number and the old pointer is not used.
    if (FindInterpretationView(number))
        ApplyInterpretationState(number, index);
    m_pReport->SetCurrentInterpretation(number, FALSE);
}

void CReportPanel::OnInterpretationFinalButton(int number)
{
    CInterpretationView* block = FindInterpretationView(number);
    if (!m_pReport || !block)
        return;
    if (block->m_chosenState == 3) {
        SetChosenBlockRadio(block, 3);
        return;
    }
    const int chosen = block->m_chosenState;
    const char* name = chosen >= 0 && chosen <= 3 ? kAddendumStateNames[chosen] : "";
    const int answer = AppDialogs().MessageBoxOwned(
        this, Formatted(kApproveAddendum, name), "Warning", MB_OKCANCEL | MB_ICONEXCLAMATION);
    // Looked up again for either answer, since both branches below need a block that still exists.
    if (!(block = FindInterpretationView(number)))
        return;
    if (answer == IDOK)
        ApplyInterpretationState(number, 3);
    else
        SetChosenBlockRadio(block, block->m_chosenState);
}

// Final is split off because it asks for approval, while the other states ask just when Final is
// being left.
void CReportPanel::OnInterpretationRadio(int number, int index)
{
    if (index == 3)
        OnInterpretationFinalButton(number);
    else
        OnInterpretationStateButton(number, index);
}

void CReportPanel::OnReportStateRadio(CReport* report, int state)
{
    // Also turns away a null report, a report that is not locked and a state behind the present
    // one.
    if (!IsReportStateWithinReach(report, 0, state))
        return;
    if (report && report == m_pReport) {
        OnReportStateButton(state);
        report->SetCurrentInterpretation(0, FALSE);
    } else if (report) {
        // A report other than the one shown has no controls on this card, so its state is set
        // directly, with no question and no change mark from here.
        report->SetInterpretationStateIndex(state, 0);
    }
}

void CReportPanel::OnReportFinalRadio(CReport* report)
{
    if (!IsReportStateWithinReach(report, 0, 5))
        return;
    if (report && report == m_pReport)
        OnReportFinalButton();
    else if (report)
        report->SetInterpretationStateIndex(5, 0);
}

void CReportPanel::OnInterpretationStateRadio(CReport* report, int interpretation, int state)
{
    if (!IsReportStateWithinReach(report, interpretation, state))
        return;
    // An addendum goes to its own block's handler. Interpretation 0 of the shown report goes
    // through OnReportStateRadio, which also makes it current.
    if (report && report == m_pReport && interpretation > 0)
        OnInterpretationStateButton(interpretation, state);
    else if (report && report == m_pReport)
        OnReportStateRadio(report, state);
    else if (report)
        report->SetInterpretationStateIndex(state, interpretation);
}

void CReportPanel::OnInterpretationFinalRadio(CReport* report, int interpretation)
{
    // The final index depends on the target: 3 for an addendum, 5 for the report proper.
    if (!IsReportStateWithinReach(report, interpretation, interpretation > 0 ? 3 : 5))
        return;
    if (report && report == m_pReport && interpretation > 0)
        OnInterpretationFinalButton(interpretation);
    else if (report && report == m_pReport)
        OnReportFinalButton();
    else if (report)
        report->SetInterpretationStateIndex(3, interpretation);
}

void CReportPanel::ApplyNormal(int number)
{
    const BOOL old = number == 0 ? m_normal
                                 : (FindInterpretationView(number)
                                           ? FindInterpretationView(number)->m_normal
                                           : FALSE);
    // The new value is the opposite of the panel's remembered flag, not of the check box, which
    // the click may already have turned. It is then read back, so the box shows what the report
    // accepted.
    m_pReport->SetNormal(!old, number);
    const BOOL now = m_pReport->IsNormal(number);
    m_pReport->SetInterpretationChanged(number, kChangedState);
    SetNormalCheck(now, number);
    if (CCollabManager* collab = GetCollabManager())
        collab->GetReportChannel()->SendInterpNormal(number, m_pReport->GetNormality(number));
}

void CReportPanel::ActivateFrame()
{
    // Skipped when the window is active already, since this runs at every focus change and click.
    if (CCardFrame* frame = GetFrame(); frame && !frame->isActiveWindow())
        frame->activateWindow();
}

void CReportPanel::OnNormalClickedBox(int number)
{
    if (!m_pReport)
        return;
    ActivateFrame();
    m_pReport->SetCurrentInterpretation(number, FALSE);
    CInterpretationView* block = number ? FindInterpretationView(number) : nullptr;
    if (number && !block)
        return;
    const int chosen = number ? block->m_chosenState : m_chosenState;
    // The same number means different things: 3 is final for an addendum, but "Dictated" for the
    // report proper.
    const BOOL isFinal = number ? chosen == 3 : chosen == 5;
    QCheckBox* box = number ? block->m_pNormal : m_pNormal;
    if (m_pReport->IsAmendmentInProgress(number) || !isFinal) {
        ApplyNormal(number);
    } else {
        // A final interpretation with no amendment in progress keeps its flag, so the box goes
        // back to the remembered value.
        box->setChecked((number ? block->m_normal : m_normal) != FALSE);
        box->setFocus();
    }
}

void CReportPanel::OnDictationButton(int number)
{
    if (!m_pReport)
        return;
    ActivateFrame();
    // Has to come before the command, which carries no interpretation number of its own.
    m_pReport->SetCurrentInterpretation(number, FALSE);
    if (CCardFrame* frame = GetFrame())
        frame->OnCmdMsg(1103, nullptr);
}

// Replaces the four fixed sections without looking at unsaved typing, unlike
// UpdateFromActiveStudy. The addenda's editors are not reloaded here.
void CReportPanel::ReloadEditorsFromReport()
{
    if (!m_pReport)
        return;
    m_normal = m_pReport->IsNormal(0);
    m_pNormal->setChecked(m_normal != FALSE);
    const std::array<std::string, 4> texts = { m_pReport->GetStudyNoteText(),
        m_pReport->GetInterpretationText(0), m_pReport->GetImpressionText(),
        m_pReport->GetInterpretationNote(0) };
    for (std::size_t i = 0; i < 4; ++i) {
        FixedSection& section = m_sections[i];
        section.rects.wordCount = FormatReportWordCount(texts[i]);
        // A template or saved text put over typed words: the user's undo brings them back.
        section.editor->SetStreamedText(texts[i], true);
        section.shown = texts[i];
        section.selStart = section.selEnd = 0;
        // The text just came from the report, so leaving the editor must not store it back.
        section.editor->SetModified(FALSE);
    }
    AppReports().RefreshReport(m_pReport);
    UpdateStateControls(0, 0);
}

void CReportPanel::ReloadFromReport()
{
    if (!m_pReport)
        return;
    m_pReport->RaiseStatusFromInterpretations();
    m_pReport->UpdateInterpretationStateIndexes();
    m_pReport->RefreshPanels();
    if (m_pReport->NormalizeInterpretations()) {
        Redraw(TRUE, TRUE, TRUE);
        // The blocks changed: the peers learn the interpretations' numbers.
        if (CCollabManager* collab = GetCollabManager())
            collab->GetReportChannel()->SendInterpretNum(m_pReport);
    } else {
        Redraw(FALSE, FALSE, TRUE);
    }
}

// ---- Edits ----

int CReportPanel::StoreBitOf(const CEditReport* editor) const
{
    // Zero means a null editor or a kind that is not stored; the focus and change handlers use it
    // to ignore such editors. The addendum bits are shared, so leaving one addendum's text also
    // stores the modified texts of the others.
    switch (editor ? editor->GetKind() : 0) {
    case kSectionStudyNote:
        return kStoreStudyNote;
    case kSectionObservation:
        return kStoreObservation;
    case kSectionImpression:
        return kStoreImpression;
    case kSectionObservationNote:
        return kStoreObservationNote;
    case kSectionAddendum:
        return kStoreAddendumTexts;
    case kSectionAddendumNote:
        return kStoreAddendumNotes;
    default:
        return 0;
    }
}

// The study note and the impression are marked on the report itself, the other texts on the
// interpretation they belong to. kChangedNote serves both levels, so the call decides which note
// is meant.
void CReportPanel::MarkChangeBits(const CEditReport* editor)
{
    if (!m_pReport || !editor)
        return;
    const int number = editor->GetOwnerBlock() ? editor->GetOwnerBlock()->m_number : 0;
    switch (editor->GetKind()) {
    case kSectionStudyNote:
        m_pReport->SetChanged(kChangedNote, kChangedNote);
        break;
    case kSectionImpression:
        m_pReport->SetChanged(kChangedImpression, kChangedImpression);
        break;
    case kSectionObservation:
    case kSectionAddendum:
        m_pReport->SetInterpretationChanged(number, kChangedText);
        break;
    case kSectionObservationNote:
    case kSectionAddendumNote:
        m_pReport->SetInterpretationChanged(number, kChangedNote);
        break;
    default:
        break;
    }
}

// Makes the next store pick the editor up, but unlike OnEditorChanged neither tells the peers nor
// updates the word count.
void CReportPanel::MarkEdited(CEditReport* editor)
{
    if (!editor)
        return;
    editor->SetModified(TRUE);
    MarkChangeBits(editor);
}

// The pointer leads into the panel or the block and must not be kept once the blocks are rebuilt.
// The editor must not be null; OnEditorChanged has made sure of that through StoreBitOf.
CSectionRects* CReportPanel::SectionOf(CEditReport* editor)
{
    for (FixedSection& section : m_sections)
        if (section.editor == editor)
            return &section.rects;
    // Any editor of a block other than its text is taken to be its note.
    if (CInterpretationView* block = editor->GetOwnerBlock())
        return editor == block->m_pText ? &block->m_textSection : &block->m_noteSection;
    return nullptr;
}

void CReportPanel::OnEditorFocus(CEditReport* editor)
{
    if (!StoreBitOf(editor))
        return;
    ActivateFrame();
    if (m_pFocused != editor)
        m_pFocused = editor;
    // The current interpretation follows the focus, with 0 for the four fixed sections.
    if (m_pReport)
        m_pReport->SetCurrentInterpretation(
            editor->GetOwnerBlock() ? editor->GetOwnerBlock()->m_number : 0, FALSE);
}

void CReportPanel::OnEditorLeft(CEditReport* editor)
{
    const int bit = StoreBitOf(editor);
    // Passing through an editor without typing stores nothing, because StoreEditor skips
    // unmodified ones.
    if (bit)
        SaveToReport(bit);
}

void CReportPanel::OnEditorChanged(CEditReport* editor)
{
    if (!m_pReport || !StoreBitOf(editor))
        return;
    // The text is not written to the report at each change: this flag leaves it to the next
    // SaveToReport, such as when the focus leaves the editor. The change bits and the peers are
    // served at once.
    editor->SetModified(TRUE);
    MarkChangeBits(editor);
    if (CCollabManager* collab = GetCollabManager())
        SendEditToPeers(collab->GetReportChannel(), editor);
    if (CSectionRects* rects = SectionOf(editor)) {
        rects->wordCount = FormatReportWordCount(editor->GetPlainText());
        // Redraws the word count's rectangle alone, so that typing does not repaint the whole
        // card.
        InvalidateDocRect(RECT { rects->count.x(), rects->count.y(),
            rects->count.x() + rects->count.width(), rects->count.y() + rects->count.height() });
    }
}

// ---- Author and date fields ----

void CReportPanel::OnAuthorChosen(int number)
{
    CAuthorControls* controls = AuthorControlsOf(number);
    if (!m_pReport || !m_pStudy || !controls)
        return;
    ActivateFrame();
    m_pReport->SetCurrentInterpretation(number, FALSE);
    const std::string entry
        = m_pStudy->GetRadiologistEntry(controls->author->currentText().toStdString());
    // An empty entry, as when the study gives none for the chosen name, leaves the author as it
    // was.
    if (!entry.empty())
        m_pReport->SetAuthorIfChanged(entry, number);
}

// Each field is checked by itself as the user leaves it, then the whole record is handed to the
// report.
void CReportPanel::OnDateFieldLeft(int number, int field)
{
    CAuthorControls* controls = AuthorControlsOf(number);
    CDateTimeRecord* record = DateRecordOf(number);
    if (!m_pReport || !controls || !record || field < 0 || field > 4)
        return;
    QLineEdit* edit = controls->dates[static_cast<std::size_t>(field)];
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok);
    auto& values = record->values;
    // A day is judged by the month and year already in the record. With month 2 and year 2023, 29
    // is refused as the limit is 28; with 2024 it is accepted. Blank or non-numeric text fails
    // earlier, in toInt.
    if (ok && IsValidRecordField(field, value, values[0], values[2])) {
        values[static_cast<std::size_t>(field)] = value;
        m_pReport->SetRecordDateTime(values[0], values[1], values[2], values[3], values[4], number);
        return;
    }
    // Refused input is replaced by the value still in the record, so the field does not go on
    // showing something the report does not hold.
    edit->setText(QString::number(values[static_cast<std::size_t>(field)]));
    ErrorBeep();
}
