// The order in which the program's windows were activated, most recent first: when a window
// goes, the one used before it comes forward.
#include "app/MonitorInfo.h"
#include "app/QBApp.h"
#include "base/FocusKinds.h"
#include "base/PanelKinds.h"
#include "frames/CardFrame.h"
#include "viewer/CardPanel.h"
#include "frames/QBMainFrm.h"
#include "report/ReportPanel.h"

#include <algorithm>

namespace
{

// Either of these letters replaces the whole order in PutPanelOrderFirst instead of moving to its
// front.
constexpr char kDictationLetter = 'D';
constexpr char kTranscriptionLetter = 'T';
// Digits only: letters name the cards.
constexpr int kMonitorLetters = 10;

} // namespace

// Monitor 3 gives '3'. An index below 0 or from 10 up gives the null character, which callers take
// as no entry in the order.
char CAppFrames::GetMonitorOrderLetter(int monitor)
{
    if (monitor < 0 || monitor >= kMonitorLetters)
        return 0;
    return static_cast<char>('0' + monitor);
}

void CQBApp::ActivateMainFrame(CQBMainFrm* frame)
{
    // While the program closes, only the focus kind is cleared; the active frame and the order
    // stay as they are.
    if (m_closing) {
        if (m_focusKind != kFocusNone)
            SetCurrentCardPanel(kFocusNone, FALSE);
        return;
    }
    if (!frame)
        return;
    // The window is active already: recording it must not activate it again.
    m_pActiveFrame = frame;
    UpdateActiveFrameFlags();
    SwitchActivePanelKind(kPanelImageView);
    if (char letter = GetMonitorOrderLetter(frame->GetMonitorIndex()))
        PutPanelOrderFirst(letter);
    // With FALSE no card is shown, but a dictation or transcription card that loses the focus is
    // still hidden.
    if (m_focusKind != kFocusImagePanel)
        SetCurrentCardPanel(kFocusImagePanel, FALSE);
}

void CQBApp::ActivateCardPanel(CCardFrame* frame)
{
    // The kind stays kFocusNone for a null frame, a frame without a panel, a closing program or a
    // card kind not listed below, so each of these clears the focus at the end.
    int kind = kFocusNone;
    CCardPanel* panel = frame ? frame->GetPanel() : nullptr;
    if (!m_closing && panel) {
        switch (panel->GetCardKind()) {
        case kCardStudies:
        case kCardMonitors:
            SwitchActivePanelKind(kPanelMiniature);
            kind = kFocusStudies;
            break;
        case kCardInfo:
            kind = kFocusInfo;
            break;
        case kCardReport:
            kind = kFocusReport;
            break;
        case kCardTranscription:
            kind = kFocusTranscription;
            break;
        case kCardDictation:
            kind = kFocusDictation;
            break;
        case kCardPrint:
            kind = kFocusPrint;
            break;
        case kCardExplorer:
            kind = kFocusExplorer;
            break;
        case kCardArchive:
            kind = kFocusArchive;
            break;
        case kCardCache:
            kind = kFocusCache;
            break;
        default:
            break;
        }
        // A space marks a card that takes no place in the order.
        if (panel->GetLetter() != ' ')
            PutPanelOrderFirst(panel->GetLetter());
    }
    if (kind != m_focusKind)
        SetCurrentCardPanel(kind, FALSE);
}

// Returns 0 once the card is shown. If dialogs are open it returns their number instead, so two
// dialogs give 2 and the card is not brought up. Without a request to show, or for a kind without
// a card, it hands back show itself.
int CQBApp::SetCurrentCardPanel(int kind, BOOL show)
{
    if (m_closing)
        kind = kFocusNone;
    // Dictation and transcription cards are only shown while they have the focus.
    if (m_focusKind == kFocusDictation && kind != kFocusDictation && m_pDictatePanel)
        ShowCard(m_pDictatePanel, FALSE);
    if (m_focusKind == kFocusTranscription && kind != kFocusTranscription && m_pTranscribePanel)
        ShowCard(m_pTranscribePanel, FALSE);
    // The checks above compare the old kind with the new one, so this must come after them. The
    // kind is recorded even when open dialogs then keep the card from being shown.
    m_focusKind = kind;
    CCardPanel* card = GetCardOfFocusKind(kind);
    if (!show || !card)
        return show;
    if (!m_openDialogs.empty())
        return static_cast<int>(m_openDialogs.size());
    ShowCard(card, TRUE);
    return 0;
}

// Returns the member itself, not a copy. With the order "1A2", 'A' gives "A12" and 'D' gives just
// "D"; a '1' after that gives "1D".
const std::string& CQBApp::PutPanelOrderFirst(char letter)
{
    if (!letter || (!m_cardActivationOrder.empty() && m_cardActivationOrder.front() == letter))
        return m_cardActivationOrder;
    // Dictation and transcription stand alone.
    if (letter == kDictationLetter || letter == kTranscriptionLetter) {
        m_cardActivationOrder.assign(1, letter);
        return m_cardActivationOrder;
    }
    // Taking the letter out first keeps it from standing in the order twice.
    RemovePanelOrderLetter(letter);
    m_cardActivationOrder.insert(m_cardActivationOrder.begin(), letter);
    return m_cardActivationOrder;
}

void CQBApp::RemovePanelOrderLetter(char letter)
{
    m_cardActivationOrder.erase(
        std::remove(m_cardActivationOrder.begin(), m_cardActivationOrder.end(), letter),
        m_cardActivationOrder.end());
}

void CQBApp::RemoveFromPanelOrder(char letter)
{
    // The letter goes even while the program closes; only the activation below is skipped.
    RemovePanelOrderLetter(letter);
    // An ending program brings nothing forward.
    if (m_cardActivationOrder.empty() || m_closing)
        return;
    const char first = m_cardActivationOrder.front();
    // A digit counts as a monitor only below the number of monitors: with two, '0' and '1' do, and
    // anything else is looked up as a card letter. Only the front entry is tried, so a hidden main
    // frame there brings nothing forward.
    if (first >= '0' && first < '0' + static_cast<int>(m_monitorInfos.size())) {
        CQBMainFrm* frame = GetMainFrame(first - '0');
        if (frame && frame->isVisible())
            frame->ActivateFrame();
        return;
    }
    if (CCardFrame* frame = GetCardFrameOfLetter(first))
        frame->BringToForeground();
}
