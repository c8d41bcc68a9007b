// The series operations on the open studies (finding localizers, splitting, sorting, cutting,
// joining and reversing series), run with no panel active so that every view takes the new
// series; and the localizer lines and hash marks of the active panel's images.
#include "app/QBApp.h"
#include "base/LockHolder.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "frames/StudyPanel.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"

#include <QApplication>

namespace
{

// Copies the list of studies while the image list lock is held, and the lock is released on
// return. Callers then loop over their own vector without the lock, though the study pointers in
// it are borrowed, not owned. Without a document the result is empty.
std::vector<CDcvStudy*> OpenStudies()
{
    if (!g_app.m_pStudyDoc)
        return {};
    CAppLockHolder lock(g_app.m_pImageListMutex);
    return g_app.m_pStudyDoc->GetStudies();
}

// The active image's group and study; false without an active image.
bool ActiveSeries(CDcvGroup** group, CDcvStudy** study)
{
    // Both outputs are written on every path, so a caller need not preset them. On false, the
    // group may still be set when only its study is missing.
    CDcvImage* image = g_app.GetActiveImage();
    *group = image ? image->GetGroup() : nullptr;
    *study = *group ? (*group)->GetStudy() : nullptr;
    return *group && *study;
}

// An operation on every series of every open study, as one series change.
template <class F> void ForEachOpenGroup(F apply)
{
    const std::vector<CDcvStudy*> studies = OpenStudies();
    // Leaving before the change begins avoids a wait cursor and a needless deactivation of the
    // panel when nothing is open.
    if (studies.empty())
        return;
    g_app.BeginSeriesChange();
    for (CDcvStudy* study : studies)
        for (CDcvGroup* group : study->GetGroups())
            apply(study, group);
    g_app.EndSeriesChange();
}

// An operation on the active image's series; nothing without an active image.
template <class F> void ForActiveGroup(F apply)
{
    CDcvGroup* group = nullptr;
    CDcvStudy* study = nullptr;
    // The series is looked up before BeginSeriesChange, which deactivates the panel, so the lookup
    // does not depend on what that leaves active.
    if (!ActiveSeries(&group, &study))
        return;
    g_app.BeginSeriesChange();
    apply(study, group);
    g_app.EndSeriesChange();
}

} // namespace

CImagePanel* CQBApp::GetSeriesPanel() const
{
    CDcvGroup* group = m_pActiveImage ? m_pActiveImage->GetGroup() : nullptr;
    // The study panel is brought up to date first, so that FindView searches its current state.
    if (group && m_pStudyPanels[0])
        m_pStudyPanels[0]->BringUpToDate();
    CGroupView* view = group && m_pStudyPanels[0] ? group->FindView(m_pStudyPanels[0]) : nullptr;
    return view ? view->panel : nullptr;
}

// Opens a bracket that EndSeriesChange must close, and brackets may nest. Only the outermost call,
// at depth 0, sets the cursor and remembers what was active; inner calls must not overwrite that
// with the already cleared state.
void CQBApp::BeginSeriesChange()
{
    if (m_seriesChangeDepth++ == 0) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        CQBPanel* panel = m_pActivePanel;
        // When the active panel is the one showing the active image's series in the study panel,
        // null is remembered instead, so the end of the change goes through SelectImage and not
        // back to that panel.
        if (panel && panel == static_cast<CQBPanel*>(GetSeriesPanel()))
            panel = nullptr;
        m_pSeriesChangePanel = panel;
        m_pSeriesChangeImage = m_pActiveImage;
    }
    // Runs at inner levels too, so no panel stays active even if one was activated since the outer
    // call.
    SetActivePanel(nullptr, TRUE);
}

void CQBApp::EndSeriesChange()
{
    // An unmatched call returns before the decrement, so the depth never goes negative. With two
    // nested changes, the first end takes 2 to 1 and returns; the second reaches 0 and restores.
    if (m_seriesChangeDepth <= 0 || --m_seriesChangeDepth > 0)
        return;
    CQBPanel* panel = m_pSeriesChangePanel;
    CDcvImage* image = m_pSeriesChangeImage;
    // Both fields are emptied before anything is activated, so no remembered pointer outlasts the
    // change.
    m_pSeriesChangePanel = nullptr;
    m_pSeriesChangeImage = nullptr;
    if (panel)
        SetActivePanel(panel, TRUE);
    else
        SelectImage(image, FALSE, TRUE);
    QApplication::restoreOverrideCursor();
}

void CQBApp::FindAllLocalizers()
{
    ForEachOpenGroup([](CDcvStudy*, CDcvGroup* group) { group->FindLocalizers(); });
}

void CQBApp::FindSeriesLocalizers()
{
    ForActiveGroup([](CDcvStudy*, CDcvGroup* group) { group->FindLocalizers(); });
}

void CQBApp::AutoSplitSeries()
{
    const std::vector<CDcvStudy*> studies = OpenStudies();
    if (studies.empty())
        return;
    BeginSeriesChange();
    for (CDcvStudy* study : studies) {
        const int length = CModalitySettings::Effective(
            m_modalityTables.splitLength, CModalitySettings::ValidRow(study->GetModalityIndex()));
        // The length is chosen by each study's own modality; 1 or less leaves the study uncut, so
        // 2 is the smallest that acts.
        if (length > 1)
            study->CutSmallGroups(length);
    }
    EndSeriesChange();
}

void CQBApp::SplitAllSeries()
{
    ForEachOpenGroup([](CDcvStudy* study, CDcvGroup* group) { study->SplitGroup(group); });
}

void CQBApp::SplitActiveSeries()
{
    ForActiveGroup([](CDcvStudy* study, CDcvGroup* group) { study->SplitGroup(group); });
}

void CQBApp::SortAllSeries()
{
    ForEachOpenGroup([](CDcvStudy* study, CDcvGroup* group) { study->SortGroup(group); });
}

void CQBApp::SortActiveSeries()
{
    ForActiveGroup([](CDcvStudy* study, CDcvGroup* group) { study->SortGroup(group); });
}

void CQBApp::CutActiveSeries()
{
    CDcvGroup* group = nullptr;
    CDcvStudy* study = nullptr;
    if (!ActiveSeries(&group, &study))
        return;
    const int index = group->IndexOfImage(m_pActiveImage);
    // A cut needs images on both sides: in a series of five, indexes 1 to 4 pass, while the first
    // image or a negative index does nothing.
    if (index <= 0 || index >= group->GetImageCount())
        return;
    BeginSeriesChange();
    study->CutGroup(group, index, TRUE);
    EndSeriesChange();
}

void CQBApp::JoinActiveSeries(BOOL backwards)
{
    CDcvGroup* group = nullptr;
    CDcvStudy* study = nullptr;
    if (!ActiveSeries(&group, &study))
        return;
    CDcvGroup* partner = nullptr;
    {
        CAppLockHolder lock(m_pImageListMutex);
        // The neighbour is only tested for existence, so that a series at the end of the study
        // starts no change; JoinGroup is given the direction, not the partner.
        partner = backwards ? study->GetPreviousGroup(group) : study->GetNextGroup(group);
    }
    if (!partner)
        return;
    BeginSeriesChange();
    study->JoinGroup(group, backwards);
    EndSeriesChange();
}

void CQBApp::InvertActiveSeries()
{
    ForActiveGroup([](CDcvStudy*, CDcvGroup* group) { group->ReverseOrder(); });
}

void CQBApp::SetActiveLocalizerLines(int mode)
{
    // The cast yields null for no active panel or one of another kind, and then nothing happens.
    // The mode is stored on each image, and tiles without one are skipped.
    if (auto* panel = dynamic_cast<CImagePanel*>(m_pActivePanel))
        for (CImageTile* tile : panel->GetTiles())
            if (CDcvImage* image = tile ? tile->GetImage() : nullptr)
                image->SetShowLocalizerLines(mode);
}

void CQBApp::SetActiveHashMarks(int mode)
{
    if (auto* panel = dynamic_cast<CImagePanel*>(m_pActivePanel))
        for (CImageTile* tile : panel->GetTiles())
            if (CDcvImage* image = tile ? tile->GetImage() : nullptr)
                image->SetShowHashMarks(mode);
}
