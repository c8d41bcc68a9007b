// The order in which the program's windows were activated, most recent first: when a window
// goes, the one used before it comes forward.
#include "app/MonitorInfo.h"
#include "app/QBApp.h"
#include "frames/QBMainFrm.h"

#include <algorithm>

namespace
{

constexpr char kDictationLetter = 'D';
constexpr char kTranscriptionLetter = 'T';
// Digits only: letters name the cards.
constexpr int kMonitorLetters = 10;

} // namespace

char CQBApp::GetMonitorOrderLetter(int monitor)
{
    if (monitor < 0 || monitor >= kMonitorLetters)
        return 0;
    return static_cast<char>('0' + monitor);
}

void CQBApp::ActivateImagePanel(CQBMainFrm* frame)
{
    if (!frame || m_closing)
        return;
    // The window is active already: recording it must not activate it again.
    m_pActiveFrame = frame;
    UpdateActiveFrameFlags();
    if (char letter = GetMonitorOrderLetter(frame->GetMonitorIndex()))
        PutPanelOrderFirst(letter);
}

const std::string& CQBApp::PutPanelOrderFirst(char letter)
{
    if (!letter || (!m_cardActivationOrder.empty() && m_cardActivationOrder.front() == letter))
        return m_cardActivationOrder;
    // Dictation and transcription stand alone.
    if (letter == kDictationLetter || letter == kTranscriptionLetter) {
        m_cardActivationOrder.assign(1, letter);
        return m_cardActivationOrder;
    }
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
    RemovePanelOrderLetter(letter);
    // An ending program brings nothing forward.
    if (m_cardActivationOrder.empty() || m_closing)
        return;
    const char first = m_cardActivationOrder.front();
    // A card letter names a card; there are no card frames to bring forward.
    if (first < '0' || first > '9')
        return;
    CQBMainFrm* frame = GetMainFrame(first - '0');
    if (frame && frame->isVisible())
        frame->ActivateFrame();
}
