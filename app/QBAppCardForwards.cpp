// The controller's refresh forwards to the cards that show the active image's study; each does
// nothing while its card does not exist.
#include "app/QBApp.h"
#include "base/LockHolder.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "frames/InfoPanel.h"
#include "report/Report.h"
#include "report/ReportImageLink.h"
#include "report/ReportPanel.h"
#include "report/audio/AudioController.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageViewState.h"

#include <QApplication>
#include <QWidget>

#include <utility>

void CQBApp::RefreshInfoPanel()
{
    if (m_pInfoPanel)
        m_pInfoPanel->Refresh();
}

void CQBApp::UpdateReportPanel(int a, int b, int c)
{
    if (m_pReportPanel)
        m_pReportPanel->Redraw(a, b, c);
}

void CQBApp::UpdateTranscribePanel(int a, int b, int c)
{
    if (m_pTranscribePanel)
        m_pTranscribePanel->Redraw(a, b, c);
}

void CQBApp::RefreshReport(CReport* report)
{
    if (!report)
        return;
    report->RestoreAllSounds();
    report->RemoveAllFigures();
    report->CreateFiguresFromText();
    if (m_pReportStudy && report->GetOwner() == m_pReportStudy) {
        UpdateReportPanels(0, 1, 1);
        UpdateAudioForStudy();
    }
}

void CQBApp::RefreshAllReports()
{
    if (!m_pStudyDoc)
        return;
    for (CDcvStudy* study : m_pStudyDoc->GetStudies()) {
        CReport* report = study ? study->GetReport() : nullptr;
        // A dictation recorded and not yet sent lives only in its working file: a study that
        // finished loading later must not put the server's old sound over it.
        if (!report || (report->GetUnsentChanged() & kChangedDictation))
            continue;
        RefreshReport(report);
    }
}

void CQBApp::ReloadPanelReport(CDcvStudy* study)
{
    if (!study)
        study = m_pReportStudy;
    if (!study)
        return;
    if (HasStudyServer(study)) {
        StartLockStudy(study, "Lock");
        return;
    }
    // No server can lock a study opened from files, nor take its report: its report is kept
    // on this computer, and nobody else holds it.
    CReport* report = study->GetReport();
    if (!report)
        return;
    report->SetLockState(nullptr, "locked", 0);
    SetStatusText(0, kNoServerText, 0);
    if (study == m_pReportStudy)
        UpdateReportPanels(0, 1, 0);
}

BOOL CQBApp::HasSavableReportChanges() const
{
    const CReportPanel* panel = m_transcriptionMode
        ? static_cast<const CReportPanel*>(m_pTranscribePanel)
        : m_pReportPanel;
    return panel && panel->HasSavableChanges();
}

void CQBApp::ForgetStudyOnReportCards(const CDcvStudy* study)
{
    for (CReportPanel* panel : { m_pReportPanel, static_cast<CReportPanel*>(m_pTranscribePanel) })
        if (panel)
            panel->ForgetStudy(study);
}

void CQBApp::UpdateReportPanels(int a, int b, int c)
{
    UpdateReportPanel(a, b, c);
    UpdateTranscribePanel(a, b, c);
}

void CQBApp::UpdateDictatePanel()
{
    // The card follows the active study and repaints.
    if (m_pDictatePanel)
        m_pDictatePanel->RefreshCard();
}

void CQBApp::RefreshStudyPanels()
{
    if (m_pInfoPanel)
        m_pInfoPanel->BuildText();
    for (CCardPanel* card :
        { static_cast<CCardPanel*>(m_pReportPanel), static_cast<CCardPanel*>(m_pTranscribePanel),
            static_cast<CCardPanel*>(m_pDictatePanel) })
        if (card)
            card->RefreshCard();
    if (m_pAudioController)
        m_pAudioController->NotifyUpdate();
    RefreshStudyPanel();
}

CDcvImage* CQBApp::GetImageInFocus() const
{
    if (m_pActiveImage)
        return m_pActiveImage;
    // The current image of the image panel that has the keyboard focus.
    for (const QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (const auto* window = dynamic_cast<const CImagePanelWnd*>(w))
            return window->GetImagePanel() ? window->GetImagePanel()->GetCurrentImage() : nullptr;
    return nullptr;
}

std::string CQBApp::ReportRtfToPlainText(const std::string& text) const
{
    return m_pReportPanel ? m_pReportPanel->RtfToPlainText(text) : text;
}

std::string CQBApp::ReportHtmlToPlainText(const std::string& text) const
{
    return m_pReportPanel ? m_pReportPanel->HtmlToPlainText(text) : text;
}

std::string CQBApp::ReportConvertText(const std::string& text, std::string* plain) const
{
    return m_pReportPanel ? m_pReportPanel->ConvertText(text, plain) : text;
}

std::string CQBApp::ReportHtmlToText(const std::string& html) const
{
    return m_pReportPanel ? m_pReportPanel->HtmlToRichText(html) : html;
}

std::string CQBApp::ReportTextToHtml(const std::string& text) const
{
    if (!m_pReportPanel)
        return text;
    CAppLockHolder lock(m_pRtfConverterMutex);
    return m_pReportPanel->RtfToPlainText(text);
}

void CQBApp::AttachReportToCards(CImageViewState* figure)
{
    if (!figure)
        return;
    // Each card drops the item that shows the figure; the item's link lets go of the state.
    const std::pair<CReportPanel*, CReportImageLink*> items[]
        = { { m_pReportPanel, figure->m_pReportLink },
              { m_pTranscribePanel, figure->m_pTranscriptionLink } };
    for (const auto& [card, link] : items) {
        if (!link)
            continue;
        // The link goes with its item: it lets go of the state first.
        link->ForgetViewState();
        if (card)
            card->RemoveFigureItem(link->GetImagePanel());
    }
    delete figure;
}

void CQBApp::ApplyStudyThumbnailSize()
{
    CDcvStudy* study = GetStudyInFocus();
    CReport* report = study ? study->GetReport() : nullptr;
    if (!report)
        return;
    const SIZE size = GetThumbnailSize(study->GetModalityIndex());
    report->ApplyFigureSize(size.cx, size.cy);
    RefreshViews(0x1204);
}
