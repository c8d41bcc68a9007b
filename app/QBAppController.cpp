// The viewer controller: the active panel, image and tile with the selection marks of every
// image, the holds on the schedulers around such changes, and the forwards of a change to the
// cards and to the bars of every main frame.
#include "app/MonitorInfo.h"
#include "app/QBApp.h"
#include "collab/CollabManager.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvLocks.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "frames/BarHolder.h"
#include "frames/CardFrame.h"
#include "frames/InfoPanel.h"
#include "frames/QBGridView.h"
#include "frames/QBMainFrm.h"
#include "frames/StudyPanel.h"
#include "plugins/PluginContainer.h"
#include "print/PrintPanel.h"
#include "report/ReportPanel.h"
#include "report/audio/AudioController.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "viewer/GridPage.h"
#include "viewer/ImagePanel.h"
#include "viewer/PageCell.h"
#include "viewer/TileView.h"

#include <algorithm>
#include <mutex>

namespace
{

// The hold counts: the interface thread holds the schedulers while it lays out panels, and the
// filing workers while they give their images priorities.
std::mutex g_holdCountGuard;

// Gives null both for a null panel and for a panel of another class, so callers can pass
// m_pActivePanel as it stands and test just the result.
CImagePanel* AsImagePanel(CQBPanel* panel)
{
    return dynamic_cast<CImagePanel*>(panel);
}

// The card that shows a panel of a report figure or a print page repaints it.
void RepaintInCard(CQBPanel* panel)
{
    // Panels of other kinds get no repaint from here, and neither does a report or print panel
    // whose card does not exist.
    CImagePanel* image = AsImagePanel(panel);
    if (!image)
        return;
    if (image->GetKind() == kPanelReport && g_app.m_pReportPanel)
        g_app.m_pReportPanel->InvalidateFigureItem(panel);
    else if (image->GetKind() == kPanelPrint && g_app.m_pPrintPanel)
        g_app.m_pPrintPanel->update();
}

std::vector<CStudyPanel*> StudyViews()
{
    // Slots of the panel arrays may be null. They are dropped here, so callers can use the entries
    // without a test.
    std::vector<CStudyPanel*> views;
    for (CStudyPanel* panel : g_app.m_pStudyPanels)
        if (panel)
            views.push_back(panel);
    for (CStudyPanel* panel : g_app.m_furtherStudyPanels)
        if (panel)
            views.push_back(panel);
    return views;
}

// Every bar holder of one kind in the frames of the monitor records.
template <class Holder, class F> void ForEachBar(int bar, F apply)
{
    // A monitor record may be empty or have no frame yet, and the frame may hold no bar of this
    // type under that number. The cast gives null for both a missing and a different holder, and
    // such frames are passed over.
    for (const auto& info : g_app.m_monitorInfos) {
        CQBMainFrm* frame = info ? info->m_pFrame : nullptr;
        if (!frame)
            continue;
        if (auto* holder = dynamic_cast<Holder*>(frame->GetBarHolder(bar)))
            apply(*holder);
    }
}

// The bars of every frame follow the active panel: none keeps a panel that may go.
void ShowPanelOnBars(CQBPanel* panel)
{
    // m_pActivePanel must already be set to the same panel before this runs: the light bars get
    // their tile from GetActiveTile, which reads the member and not the argument. The toolbox,
    // standard, orientation and light setters do nothing while m_closing is set, but the cine and
    // link bars below are still told, so they can drop their panel during shutdown.
    g_app.SetToolboxBarsPanel(panel);
    g_app.SetStandardBarsPanel(panel);
    g_app.SetOrientationBarsPanel(panel);
    g_app.SetLightBarsTile(g_app.GetActiveTile());
    ForEachBar<CCineBarHolder>(
        CQBMainFrm::kCineBar, [panel](CCineBarHolder& bar) { bar.SetActivePanel(panel); });
    ForEachBar<CLinkBarHolder>(
        CQBMainFrm::kLinkBar, [panel](CLinkBarHolder& bar) { bar.SetActivePanel(panel); });
}

} // namespace

// Zero takes a hold and any other value gives one back, so the calls must come in pairs. Holds
// nest: SetActivePanel, SelectImage and ChangeActiveImage each take one, which brings the depth to
// 3 and back to 0.
void CQBApp::HoldSchedulers(int release)
{
    CJobScheduler* cache = m_pCacheManager ? m_pCacheManager->GetScheduler() : nullptr;
    for (CJobScheduler* scheduler : { m_pStartScheduler.get(), m_pProcScheduler.get(), cache })
        if (scheduler)
            scheduler->Pause(release ? TRUE : FALSE);
    // The lock covers the two counts and not the Pause calls above. m_schedulerHoldPeriods grows
    // only when the depth leaves 0, so three nested holds count as one period. A release without a
    // hold leaves the depth at 0 instead of taking it below.
    std::lock_guard<std::mutex> guard(g_holdCountGuard);
    if (!release) {
        if (m_schedulerHoldDepth++ == 0)
            ++m_schedulerHoldPeriods;
    } else if (m_schedulerHoldDepth > 0) {
        --m_schedulerHoldDepth;
    }
}

void CQBApp::AddToRepaintList(CDcvImage* image, std::vector<CDcvImage*>& list)
{
    // Null images and images already listed are ignored, so callers may add the old and the new
    // active image without comparing them first.
    if (image && std::find(list.begin(), list.end(), image) == list.end())
        list.push_back(image);
}

void CQBApp::MarkImageSelected(CDcvImage* image, BOOL selected, std::vector<CDcvImage*>& list)
{
    if (!image)
        return;
    // Both sides are reduced to TRUE or FALSE before they are compared, so a nonzero value other
    // than 1 does not look like a change. The image joins the repaint list below even when its
    // mark stays the same.
    if ((image->IsOpened() ? TRUE : FALSE) != (selected ? TRUE : FALSE))
        image->SetOpened(selected);
    AddToRepaintList(image, list);
}

void CQBApp::RepaintImages(const std::vector<CDcvImage*>& list)
{
    // With nothing to repaint, the study views are not even collected.
    if (list.empty())
        return;
    // One region per card for all the images.
    for (CStudyPanel* view : StudyViews())
        view->InvalidateImages(list);
}

void CQBApp::InvalidateImageThumbnails(CDcvImage* image)
{
    if (!image)
        return;
    // Reaches the panels in m_pStudyPanels but not those in m_furtherStudyPanels. RepaintImages
    // goes to both.
    for (CStudyPanel* panel : m_pStudyPanels)
        if (panel)
            panel->InvalidateImages({ image });
}

std::vector<CDcvImage*> CQBApp::GetAllOpenImages() const
{
    std::vector<CDcvImage*> images;
    if (!m_pStudyDoc)
        return images;
    // The lock is held just while the pointers are copied. Callers walk the copy without it, so
    // they can call back into the application, but the pointers are good only as long as the
    // document keeps its images.
    CAppLockHolder lock(m_pImageListMutex);
    for (CDcvStudy* study : m_pStudyDoc->GetStudies())
        for (CDcvGroup* group : study->GetGroups())
            for (CDcvImage* image : group->GetImages())
                images.push_back(image);
    return images;
}

void CQBApp::SetActivePanel(CQBPanel* panel, BOOL notify)
{
    // A null panel, or one that is no image panel, leaves image null. In an open document this
    // unmarks the images and clears the active one.
    CImagePanel* imagePanel = AsImagePanel(panel);
    CDcvImage* image = imagePanel ? imagePanel->GetCurrentImage() : nullptr;
    if (m_pStudyDoc) {
        // This outer hold spans the marking and the change of image, so the schedulers are not let
        // go between the inner holds. The repaint waits until it has been given back.
        HoldSchedulers(0);
        std::vector<CDcvImage*> repaint;
        for (CDcvImage* each : GetAllOpenImages())
            MarkImageSelected(each, imagePanel && imagePanel->ShowsImage(each), repaint);
        // The old panel has to be repainted before m_pActivePanel is overwritten, as nothing else
        // here remembers it.
        RepaintInCard(m_pActivePanel);
        RepaintInCard(panel);
        m_pActivePanel = panel;
        // The active panel is set by now, so the selection that follows from this call leaves it
        // alone: SetActiveImage passes FALSE for activatePanel.
        SetActiveImage(image, TRUE);
        HoldSchedulers(1);
        RepaintImages(repaint);
    } else {
        // Without a document there are no images to mark and no focus to work out, so the two
        // pointers are simply recorded.
        m_pActivePanel = panel;
        m_pActiveImage = image;
    }
    if (m_pMasterFrame) {
        // The old active cells are cleared first, because afterwards several may become active
        // together: the panel's own cell and those of the panels linked to it, possibly on other
        // pages. A panel outside the grid leaves no cell active.
        ClearActiveCells();
        if (imagePanel
            && (imagePanel->GetKind() == kPanelImageView
                || imagePanel->GetKind() == kPanelMiniature)
            && imagePanel->GetCell()) {
            if (CGridPage* page = imagePanel->GetPage())
                page->ActivatePanelCell(panel);
            for (CImagePanel* linked : imagePanel->GetLinkedPanels())
                if (CGridPage* page = linked->GetPage())
                    page->ActivatePanelCell(linked);
        }
    }
    if (imagePanel && m_pImagePanelMaker)
        imagePanel->OnActivated();
    if (m_pPrintPanel)
        m_pPrintPanel->UpdateControls();
    for (CStudyPanel* view : StudyViews())
        view->OnActivePanelChanged(panel);
    ShowPanelOnBars(panel);
    // With notify FALSE the collaboration manager is neither fetched nor told, so a caller can
    // change the panel without announcing it.
    if (CCollabManager* collab = notify ? GetCollabManager() : nullptr)
        collab->NotifyActivePanel();
}

void CQBApp::SetActiveImage(CDcvImage* image, BOOL refresh)
{
    // Choosing the active image again does not select it anew. The refresh flag matters just in
    // this case, since a real change refreshes the bars through SelectImage.
    if (image == m_pActiveImage) {
        if (refresh) {
            RefreshToolbars(0);
            RefreshStudyPanel();
        }
        return;
    }
    std::vector<CDcvImage*> repaint;
    // The old image must be listed before SelectImage replaces m_pActiveImage, or its thumbnails
    // would keep the old mark.
    AddToRepaintList(m_pActiveImage, repaint);
    AddToRepaintList(image, repaint);
    SelectImage(image, TRUE, FALSE);
    RepaintImages(repaint);
}

// Makes the image active, then derives the study and image in focus and refreshes what depends on
// them. forceFocus lets an empty result overwrite the focus records; without it the last known
// study and image stay. activatePanel also makes the series panel the active one.
void CQBApp::SelectImage(CDcvImage* image, BOOL forceFocus, BOOL activatePanel)
{
    HoldSchedulers(0);
    if (image) {
        image->SetOpened(TRUE);
        // An image that is already active needs just its own priority renewed. A change goes
        // through ChangeActiveImage, which renews the priorities of the groups involved.
        if (image == m_pActiveImage)
            image->UpdatePriority(FALSE);
        else
            ChangeActiveImage(image);
        // The series panel of the layout manager's card shows the image.
        CDcvGroup* group = image->GetGroup();
        // An image without a group skips the lookup of the series panel, and a negative index, for
        // an image its group does not list, leaves the panel's position as it is.
        if (CImagePanel* series = group ? GetSeriesPanel() : nullptr) {
            const int index = group->IndexOfImage(image);
            if (index >= 0)
                series->SetCinePhase(index, FALSE, FALSE, FALSE);
        }
    } else {
        // The mark is taken off while m_pActiveImage still points to the old image; the next call
        // sets it to null.
        if (m_pActiveImage)
            m_pActiveImage->SetOpened(FALSE);
        ChangeActiveImage(nullptr);
    }
    if (activatePanel) {
        // The member is set before the views and bars are told, as ShowPanelOnBars reads it. It
        // may become null when there is no series panel.
        m_pActivePanel = GetSeriesPanel();
        for (CStudyPanel* view : StudyViews())
            view->OnActivePanelChanged(m_pActivePanel);
        ShowPanelOnBars(m_pActivePanel);
    }
    if (!m_closing) {
        // While m_keepStudyInFocus is set, both the study and the image in focus stay frozen, even
        // with forceFocus. The refreshes below still run, and they work with the records as they
        // stand.
        if (!m_keepStudyInFocus) {
            if (CDcvStudy* study = GetStudyInFocus(); study || forceFocus)
                m_pStudyInFocus = study;
            if (CDcvImage* focus = GetImageInFocus(); focus || forceFocus)
                m_pCurrentImage = focus;
        }
        RefreshToolbars(0);
        RefreshInfoPanel();
        UpdateReportPanels(0, 0, 0);
        UpdateDictatePanel();
        RefreshStudyPanel();
        // A study opened later may live at a closed one's address: the generation tells.
        if (!m_pAudioController || m_pAudioController->GetSource() != m_pStudyInFocus
            || m_audioGeneration != m_studyGeneration.load())
            UpdateAudioForStudy();
    }
    // Gives back the hold taken at the top. An early return added in between would leave the
    // schedulers held.
    HoldSchedulers(1);
}

void CQBApp::SelectImageAndSeries(CDcvImage* image)
{
    if (!image)
        return;
    std::vector<CDcvImage*> repaint;
    if (m_pStudyDoc) {
        // Marks the whole series of the image and unmarks the images of other series, where
        // SetActivePanel goes by what the panel shows.
        CDcvGroup* group = image->GetGroup();
        for (CDcvImage* each : GetAllOpenImages())
            MarkImageSelected(each, each->GetGroup() == group, repaint);
    }
    ClearActiveCells();
    // The order matters: the old active image is listed, then replaced. SelectImage below
    // therefore finds the image already active and just renews its priority, instead of changing
    // the image a second time.
    AddToRepaintList(m_pActiveImage, repaint);
    ChangeActiveImage(image);
    image->SetOpened(TRUE);
    SelectImage(m_pActiveImage, TRUE, TRUE);
    RepaintImages(repaint);
    if (m_pPrintPanel)
        m_pPrintPanel->UpdateControls();
}

void CQBApp::ClearImageSelection()
{
    // Without a document there is nothing to unmark, and the active image and panel stay as they
    // are; just the grid cells are cleared.
    if (!m_pStudyDoc) {
        ClearActiveCells();
        return;
    }
    std::vector<CDcvImage*> repaint;
    for (CDcvImage* image : GetAllOpenImages())
        MarkImageSelected(image, FALSE, repaint);
    ClearActiveCells();
    SelectImage(nullptr, TRUE, TRUE);
    RepaintImages(repaint);
}

void CQBApp::ClearFocusRecords()
{
    // The study closes: nothing of it stays in focus. The study chosen for dictation is asked
    // for each time it is needed, so none is kept.
    m_pCurrentImage = nullptr;
    m_pStudyInFocus = nullptr;
    // With the flag left on, the next SelectImage would not record the focus of a newly opened
    // study.
    m_keepStudyInFocus = FALSE;
    for (CReportPanel* panel : { m_pReportPanel, static_cast<CReportPanel*>(m_pTranscribePanel) })
        if (panel)
            panel->ForgetStudy(panel->GetStudy());
}

void CQBApp::ChangeActiveImage(CDcvImage* image)
{
    CDcvImage* old = m_pActiveImage;
    if (image != old) {
        // Must be read before m_pActiveImage changes, because with several studies open
        // GetCurrentStudy goes by the active image. With one study open both readings agree, and
        // no header is redrawn.
        CDcvStudy* oldStudy = GetCurrentStudy();
        m_pActiveImage = image;
        if (old)
            RedrawLinkedOverlays(old);
        if (image)
            RedrawLinkedOverlays(image);
        // The headers of the study that stops and of the one that starts being current.
        CDcvStudy* newStudy = GetCurrentStudy();
        if (newStudy != oldStudy)
            for (CStudyPanel* panel : m_pStudyPanels)
                if (panel) {
                    panel->InvalidateItemsWithKey(oldStudy);
                    panel->InvalidateItemsWithKey(newStudy);
                }
    } else if (image) {
        RedrawLinkedOverlays(image);
    }
    HoldSchedulers(0);
    // Stepping from one image to another in the same series updates that group once; moving to
    // another series updates both, the old one first. A null image updates just the group that was
    // left.
    CDcvGroup* oldGroup = old ? old->GetGroup() : nullptr;
    CDcvGroup* newGroup = image ? image->GetGroup() : nullptr;
    if (oldGroup)
        oldGroup->UpdatePriorities();
    if (newGroup && newGroup != oldGroup)
        newGroup->UpdatePriorities();
    HoldSchedulers(1);
}

void CQBApp::ClearActiveCells()
{
    for (const auto& info : m_monitorInfos) {
        CQBMainFrm* frame = info ? info->m_pFrame : nullptr;
        CGridPage* page = frame && frame->GetClient() ? frame->GetClient()->GetPage() : nullptr;
        // Pages without an active cell are left alone, so clearing twice does no further work.
        if (page && page->GetActiveCell())
            page->ActivateCell(nullptr);
    }
}

CImageTile* CQBApp::GetActiveTile()
{
    CImagePanel* panel = AsImagePanel(m_pActivePanel);
    CImageTile* tile = panel ? panel->GetCurrentTile() : nullptr;
    // Asking for the tile also brings the hot item of the study panels up to date. The result may
    // differ from the marked tile: during cine, or for a thumbnail panel, the tile is returned but
    // none is marked.
    UpdateMarkedTile();
    return tile;
}

void CQBApp::UpdateMarkedTile()
{
    CImagePanel* panel = AsImagePanel(m_pActivePanel);
    CImageTile* tile = panel ? panel->GetCurrentTile() : nullptr;
    if (!panel || panel->IsCineBusy() || panel->GetKind() == kPanelThumbnail)
        tile = nullptr;
    SetMarkedTile(tile);
}

void CQBApp::SetMarkedTile(CImageTile* tile)
{
    // GetActiveTile comes through here on each call, so this test keeps the study panels from
    // being told again about the same tile.
    if (tile == m_pMarkedTile)
        return;
    m_pMarkedTile = tile;
    for (CStudyPanel* panel : m_pStudyPanels)
        if (panel)
            panel->SetHotItem(tile);
}

void CQBApp::SwitchActivePanelKind(int kind)
{
    CImagePanel* panel = AsImagePanel(m_pActivePanel);
    if (!panel)
        return;
    CImagePanel* mirror = panel->GetPanelOfKind(kind);
    if (mirror && mirror != panel)
        SetActivePanel(mirror, TRUE);
    // Read again, because SetActivePanel may just have replaced it. If the panel has no
    // counterpart of the wanted kind, the old one stays active and gets the focus only when its
    // own kind fits; a thumbnail panel counts as a miniature.
    panel = AsImagePanel(m_pActivePanel);
    if (panel
        && (panel->GetKind() == kind
            || (kind == kPanelMiniature && panel->GetKind() == kPanelThumbnail)))
        if (CTileView* view = panel->GetCurrentTileView())
            view->setFocus();
}

void CQBApp::RefreshToolbars(int state)
{
    // The state goes to the main frames alone; the bars of the cards are updated without it.
    for (const auto& info : m_monitorInfos)
        if (info && info->m_pFrame)
            info->m_pFrame->SetActiveFrameState(state);
    // The cards' bars: layout manager, report, transcription, dictation, info, explorer,
    // archive and cache.
    for (char letter : { 'M', 'R', 'T', 'D', 'I', 'E', 'A', 'C' })
        if (CCardFrame* frame = GetCardFrameOfLetter(letter))
            frame->UpdateBars();
}

void CQBApp::SetToolboxBarsPanel(CQBPanel* panel)
{
    if (m_closing)
        return;
    ForEachBar<CToolboxBarHolder>(
        CQBMainFrm::kToolboxBar, [panel](CToolboxBarHolder& bar) { bar.SetActivePanel(panel); });
}

void CQBApp::SetStandardBarsPanel(CQBPanel* panel)
{
    if (m_closing)
        return;
    ForEachBar<CStandardBarHolder>(
        CQBMainFrm::kStandardBar, [panel](CStandardBarHolder& bar) { bar.SetActivePanel(panel); });
}

void CQBApp::SetOrientationBarsPanel(CQBPanel* panel)
{
    if (m_closing)
        return;
    ForEachBar<COrientationBarHolder>(CQBMainFrm::kOrientationBar,
        [panel](COrientationBarHolder& bar) { bar.SetActivePanel(panel); });
}

void CQBApp::SetLightBarsTile(CImageTile* tile)
{
    if (m_closing)
        return;
    // FALSE goes with putting a tile on the bar. UpdateLightBars passes TRUE, for new values of a
    // tile that the bar already shows.
    ForEachBar<CLightBarHolder>(
        CQBMainFrm::kLightBar, [tile](CLightBarHolder& bar) { bar.SetTile(tile, FALSE); });
    // The presets and range items of the tile's modality; the bars that show the tile take its
    // values.
    BuildLightMenu(tile);
}

void CQBApp::UpdateLightBars(CImageTile* tile)
{
    // Only the bars that show the tile: a frame whose bar shows another tile keeps it.
    const bool container = dynamic_cast<CPluginContainer*>(m_pActivePanel) != nullptr;
    const std::string preset = tile ? tile->GetLightSettingName() : std::string();
    ForEachBar<CLightBarHolder>(CQBMainFrm::kLightBar, [&](CLightBarHolder& bar) {
        // A null tile matches the bars that show none.
        if (bar.GetTile() != tile)
            return;
        bar.SetTile(tile, TRUE);
        if (!container)
            bar.SelectPresetByName(preset);
    });
}

void CQBApp::StopCineBarsForPanel(CQBPanel* panel)
{
    // Counts the calls, whether or not a bar shows the panel. Playback itself is not touched here:
    // the bars of this panel just bring their play button up to date.
    ++m_cineBarNotices;
    ForEachBar<CCineBarHolder>(CQBMainFrm::kCineBar, [panel](CCineBarHolder& bar) {
        if (bar.GetActivePanel() == panel)
            bar.UpdatePlayButton();
    });
}
