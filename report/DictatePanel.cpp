// The dictation card's panel: it follows the active study, names it in the frame's title and
// tells the audio controller which study's dictation to serve.
#include "report/ReportPanel.h"

#include "annotations/DrawingRoutines.h"
#include "app/QBApp.h"
#include "base/ResourceStrings.h"
#include "data/DcvStudy.h"
#include "frames/CardFrame.h"
#include "report/audio/AudioController.h"

#include <QPainter>

namespace
{

constexpr UINT kReportTitle = 143;

} // namespace

void CDictatePanel::AttachFrame(CCardFrame* frame)
{
    CCardPanel::AttachFrame(frame);
    InitKind(kCardDictation);
    // The frame's size is its bar's: the panel asks for no room of its own.
    setMinimumSize(0, 0);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    if (QWidget* parent = parentWidget()) {
        parent->setMinimumSize(0, 0);
        parent->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    }
    FitToParent();
    UpdateTitle();
}

void CDictatePanel::FitToParent()
{
    if (QWidget* parent = parentWidget())
        setGeometry(parent->rect());
}

void CDictatePanel::RefreshCard(UINT hint)
{
    UpdateFromActiveStudy();
    CCardPanel::RefreshCard(hint);
}

void CDictatePanel::UpdateFromActiveStudy()
{
    CDcvStudy* active = g_app.GetCurrentStudy();
    // The active study is one of the open document's now.
    m_pStudy = active;
    m_studyGeneration = g_app.m_studyGeneration.load();
    CReport* report = m_pStudy ? m_pStudy->GetReport() : nullptr;
    UpdateTitle();
    if (CAudioController* controller = g_app.m_pAudioController) {
        if (!m_pStudy || (report && report->m_dicom))
            controller->NotifySource(m_pStudy);
    }
    CCardFrame* frame = GetFrame();
    if (report && frame && g_app.GetCardOfFocusKind(g_app.m_focusKind) == this)
        report->m_loadedLocally = TRUE;
}

void CDictatePanel::UpdateTitle()
{
    const char* base = LoadResourceString(kReportTitle);
    std::string title = base ? base : " Report";
    if (GetReport())
        title += " - " + g_app.GetCurrentPatientName();
    if (title == m_title)
        return;
    m_title = title;
    SetCaption(title);
}

CDcvStudy* CDictatePanel::GetStudy() const
{
    if (!m_pStudy || m_studyGeneration != g_app.m_studyGeneration.load()
        || !g_app.IsStudyOfOpenDocument(m_pStudy))
        return nullptr;
    return m_pStudy;
}

CReport* CDictatePanel::GetReport() const
{
    CDcvStudy* study = GetStudy();
    return study ? study->GetReport() : nullptr;
}

BOOL CDictatePanel::IsReadOnly() const
{
    return g_app.IsCollaborating();
}

void CDictatePanel::Send()
{
    CDcvStudy* study = GetStudy();
    if (!study || !g_app.CheckCollaborationControl() || !g_app.CheckServerReady(TRUE))
        return;
    g_app.SendReport(study, FALSE, FALSE, 500);
}

void CDictatePanel::Reload()
{
    if (CDcvStudy* study = GetStudy(); study && g_app.CheckServerReady(TRUE))
        g_app.ReloadPanelReport(study);
}

void CDictatePanel::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    FillRect(painter, viewport()->rect(), ContrastColor(g_app.m_workspaceColor));
}
