// The dictation card's panel: it follows the active study, names it in the frame's title and
// tells the audio controller which study's dictation to serve.
#include "report/ReportPanel.h"

#include "annotations/DrawingRoutines.h"
#include "app/AppCards.h"
#include "app/AppCommands.h"
#include "app/AppLayouts.h"
#include "app/AppReports.h"
#include "app/AppSettings.h"
#include "app/AppStudyDoc.h"
#include "app/AppTransfers.h"
#include "app/AppViews.h"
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
    // The parent widget gets the same settings, since its own minimum size would otherwise still
    // claim room in the frame.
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

// Runs on each card refresh and takes over whichever study is current, or null when there is none.
void CDictatePanel::UpdateFromActiveStudy()
{
    CDcvStudy* active = AppStudyDoc().GetCurrentStudy();
    // The active study is one of the open document's now.
    m_pStudy = active;
    // The pointer and the generation it was taken under belong together, because GetStudy refuses
    // the pointer once the counter has moved on. Both must be set before UpdateTitle, which asks
    // for the report by way of GetStudy and would otherwise see the old pair.
    m_studyGeneration = AppTransfers().m_studyGeneration.load();
    CReport* report = m_pStudy ? m_pStudy->GetReport() : nullptr;
    UpdateTitle();
    if (CAudioController* controller = AppReports().m_pAudioController) {
        // The controller hears of two cases: no study at all, passed on as null, and a study whose
        // report has m_dicom set. For a study with no report, or with m_dicom unset, no call is
        // made here.
        if (!m_pStudy || (report && report->m_dicom))
            controller->NotifySource(m_pStudy);
    }
    CCardFrame* frame = GetFrame();
    // Marks the report only while this panel is the card that the current focus kind resolves to.
    if (report && frame && AppCards().GetCardOfFocusKind(AppCards().m_focusKind) == this)
        report->m_loadedLocally = TRUE;
}

void CDictatePanel::UpdateTitle()
{
    const char* base = LoadResourceString(kReportTitle);
    std::string title = base ? base : " Report";
    if (GetReport())
        title += " - " + AppStudyDoc().GetCurrentPatientName();
    // Refreshes come often, so the caption is set only when its text differs from the last one.
    if (title == m_title)
        return;
    m_title = title;
    SetCaption(title);
}

// The stored pointer can outlive its study, so it is compared and looked up here but never
// followed. Code that needs the study should call this each time instead of using m_pStudy; null
// means that it is gone or that none was active.
CDcvStudy* CDictatePanel::GetStudy() const
{
    if (!m_pStudy || m_studyGeneration != AppTransfers().m_studyGeneration.load()
        || !AppViews().IsStudyOfOpenDocument(m_pStudy))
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
    return AppCommands().IsCollaborating();
}

void CDictatePanel::Send()
{
    CDcvStudy* study = GetStudy();
    // The tests run left to right and stop at the first failure, so the server is asked only once
    // there is a study and control of the session.
    if (!study || !AppLayouts().CheckCollaborationControl() || !AppReports().CheckServerReady(TRUE))
        return;
    AppReports().SendReport(study, FALSE, FALSE, 500);
}

void CDictatePanel::Reload()
{
    if (CDcvStudy* study = GetStudy(); study && AppReports().CheckServerReady(TRUE))
        AppReports().ReloadPanelReport(study);
}

void CDictatePanel::paintEvent(QPaintEvent*)
{
    // The panel is a scroll area, whose visible surface is the viewport; a painter opened on the
    // panel itself would not draw there.
    QPainter painter(viewport());
    FillRect(painter, viewport()->rect(), ContrastColor(AppSettings().m_workspaceColor));
}
