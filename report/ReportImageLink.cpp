/*
 * Ties a figure's view state to the panel showing it through back pointers kept in the state. The
 * constructor stores this link in the slot that matches the panel's kind. ForgetViewState clears
 * those slots, and the destructor calls it before deleting the panel. Once the state is forgotten
 * or the panel released, CaptureCurrentTile returns false.
 */
#include "report/ReportImageLink.h"

#include "app/AppActive.h"
#include "app/AppLayouts.h"
#include "base/PanelKinds.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageViewState.h"

CReportImageLink::CReportImageLink(CImageViewState* state, CImagePanel* panel, int value)
    : m_value(value)
    , m_pViewState(state)
    , m_pImagePanel(panel)
{
    if (!state || !panel)
        return;
    if (panel->GetKind() == kPanelReport)
        state->m_pReportLink = this;
    else if (panel->GetKind() == kPanelTranscription)
        state->m_pTranscriptionLink = this;
}

CReportImageLink::~CReportImageLink()
{
    ForgetViewState();
    if (!m_pImagePanel)
        return;
    // The active-panel role must never point at a panel that is going.
    if (AppActive().m_pActivePanel == m_pImagePanel)
        AppActive().SetActivePanel(AppLayouts().m_pFallbackPanel, TRUE);
    delete m_pImagePanel;
}

void CReportImageLink::ForgetViewState()
{
    if (m_pViewState) {
        // A slot is cleared only while it still names this link, so a later link on the same state
        // keeps its entry.
        if (m_pViewState->m_pReportLink == this)
            m_pViewState->m_pReportLink = nullptr;
        if (m_pViewState->m_pTranscriptionLink == this)
            m_pViewState->m_pTranscriptionLink = nullptr;
    }
    m_pViewState = nullptr;
}

bool CReportImageLink::CaptureCurrentTile()
{
    return m_pViewState && m_pImagePanel
        && m_pViewState->CaptureFrom(m_pImagePanel->GetCurrentTile());
}
