// Where the series of the open studies go once they are loaded: a grid kind chosen by the
// series count, applied to the frames, and one image panel per series in the free cells.
#include "annotations/CalibrationWindow.h"
#include "annotations/SpineLabelModel.h"
#include "app/ImagePanelMaker.h"
#include "app/MonitorInfo.h"
#include "app/QBApp.h"
#include "base/LockHolder.h"
#include "base/ResourceStrings.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "frames/BarHolder.h"
#include "frames/CardWindows.h"
#include "frames/LayoutManager.h"
#include "frames/MonitorCard.h"
#include "frames/QBGridView.h"
#include "frames/QBMainFrm.h"
#include "frames/QBMasterFrm.h"
#include "platform/DialogService.h"
#include "viewer/CardPanel.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/GridPageView.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/PageCell.h"

#include <algorithm>
#include <set>

namespace
{

constexpr int kAllMonitors = 15;
constexpr int kMinimumCellSide = 21;
constexpr int kCustomGrid = 10;
constexpr UINT kViewImageCaption = 40334;
constexpr UINT kNoWindowText = 40335;
constexpr int kTileAcrossMonitors = 11;
constexpr int kThumbnailKind = 1;
constexpr int kImageViewKind = 3;

CQBMainFrm* FrameOfMonitor(int monitor)
{
    if (monitor < 0 || monitor >= static_cast<int>(g_app.m_monitorInfos.size()))
        return nullptr;
    CMonitorInfo* info = g_app.m_monitorInfos[static_cast<size_t>(monitor)].get();
    return info ? info->m_pFrame : nullptr;
}

// The head of a chain of linked cells is free when no cell of the chain holds a panel.
bool IsFreeChainHead(const CPageCell* cell)
{
    if (cell->GetLinkPrev())
        return false;
    for (const CPageCell* c = cell; c; c = c->GetLinkNext()) {
        if (c->GetContent())
            return false;
        if (c->GetLinkNext() == cell)
            break; // a ring is refused when read, but never loop on one
    }
    return true;
}

} // namespace

BOOL CQBApp::IsMonitorPortrait(int monitor) const
{
    if (monitor >= 0 && static_cast<std::size_t>(monitor) < m_debugLayout.size()) {
        const char letter = m_debugLayout[static_cast<std::size_t>(monitor)];
        if (letter == 'L' || letter == 'l')
            return FALSE;
        if (letter == 'P' || letter == 'p')
            return TRUE;
    }
    if (monitor < 0 || monitor >= static_cast<int>(m_monitorInfos.size())
        || !m_monitorInfos[static_cast<size_t>(monitor)])
        return FALSE;
    const RECT& r = m_monitorInfos[static_cast<size_t>(monitor)]->m_rcMonitor;
    return (r.bottom - r.top) > (r.right - r.left) ? TRUE : FALSE;
}

void CQBApp::GetGridDimensions(int kind, int monitor, int* columns, int* rows) const
{
    const BOOL portrait = IsMonitorPortrait(monitor);
    int c = 1;
    int r = 1;
    switch (kind) {
    case 2:
        c = portrait ? 1 : 2;
        r = portrait ? 2 : 1;
        break;
    case 3: // three cells, split 'h'
        c = 0;
        r = 2;
        break;
    case 4: // three cells, split 'v'
        c = 2;
        r = 0;
        break;
    case 5:
        c = r = 2;
        break;
    case 6:
        c = portrait ? 2 : 3;
        r = portrait ? 3 : 2;
        break;
    case 7:
        c = r = 3;
        break;
    case 8:
        c = portrait ? 3 : 4;
        r = portrait ? 4 : 3;
        break;
    case 9:
        c = r = 4;
        break;
    case kCustomGrid:
        c = std::max(m_customGridX, 1);
        r = std::max(m_customGridY, 1);
        break;
    default: // 1, 11 (one cell per monitor) and any other
        break;
    }
    *columns = c;
    *rows = r;
}

int CQBApp::GetModalitySlot() const
{
    return CModalitySettings::ValidRow(m_currentModality);
}

void CQBApp::ApplyGridToMonitor(int monitor)
{
    CQBMainFrm* frame = FrameOfMonitor(monitor);
    CQBClient* client = frame ? frame->GetClient() : nullptr;
    CGridPage* page = client ? client->GetPage() : nullptr;
    if (!page)
        return;
    int columns = 1;
    int rows = 1;
    GetGridDimensions(m_gridKind, monitor, &columns, &rows);
    // Through the recording forms, so that the monitor card's miniature follows.
    if (columns > 0 && rows > 0)
        page->ApplyGrid(columns, rows);
    else
        page->ApplySplitGrid(columns == 0 ? 'h' : 'v', 2);
    if (client->GetPageView())
        client->GetPageView()->update();
}

int CQBApp::ChooseSeriesGridMode(int seriesCount) const
{
    const int frames = std::clamp(CountOpenFrames(), 1, 2);
    const int perFrame = (std::max(seriesCount, 0) + frames - 1) / frames;
    if (perFrame <= 1)
        return 1;
    if (perFrame == 2)
        return 2;
    if (perFrame <= 4)
        return 5;
    if (perFrame <= 6)
        return 6;
    if (perFrame <= 9)
        return 7;
    if (perFrame <= 12)
        return 8;
    return 9;
}

void CQBApp::ClearAllViews()
{
    // The calibration window shows an image of its own: it goes now, before the images do.
    if (CImageCalibrationDialog* dialog = CImageCalibrationDialog::GetOpen()) {
        CloseCalibrationDialog();
        delete dialog;
    }
    for (const auto& info : m_monitorInfos)
        ClearViewsOfFrame(info ? info->m_pFrame : nullptr);
}

void CQBApp::ClearViewsOfFrame(CQBMainFrm* frame)
{
    if (frame && frame->GetClient())
        frame->GetClient()->ReleaseAllPanels();
}

void CQBApp::ApplyGridLayout(int kind, int monitor)
{
    if (monitor >= 0 && monitor < kMaxMonitors)
        SetMonitorMark(monitor, 1);
    const int own = GetModalitySlot();
    const int slot = m_modalityTables.gridMode[own] != 0 ? own : 0;
    if (kind == 0) {
        if (m_modalityTables.gridMode[own] == 0) {
            m_modalityTables.gridMode[own] = m_modalityTables.gridMode[0];
            m_modalityTables.customGridX[own] = m_modalityTables.customGridX[0];
            m_modalityTables.customGridY[own] = m_modalityTables.customGridY[0];
        }
        m_gridKind = 0;
        return;
    }
    ResetSavedLayout();
    ClearAllViews();
    if (kind == kCustomGrid) {
        // The counts the grid dialog stored, read as it reads them: a modality without a grid
        // kind of its own may still have counts of its own.
        int columns = 0;
        int rows = 0;
        GetGridLayoutSetting(&columns, &rows);
        if (columns <= 0)
            columns = m_modalityTables.customGridX[0];
        if (rows <= 0)
            rows = m_modalityTables.customGridY[0];
        if (columns > 0 && rows > 0 && (columns != m_customGridX || rows != m_customGridY)) {
            m_customGridX = columns;
            m_customGridY = rows;
            m_gridKind = 0;
        }
    }
    if (kind == kTileAcrossMonitors && m_monitorInfos.size() < 2)
        kind = 1;
    m_gridKind = kind;
    if (m_modalityTables.gridMode[slot] != kind)
        m_modalityTables.gridMode[own] = kind;

    BOOL linkedBefore = FALSE;
    const int monitors = static_cast<int>(m_monitorInfos.size());
    for (int m = 0; m < monitors; ++m) {
        if (!GetMonitorMark(m))
            continue;
        linkedBefore = linkedBefore || PageContinuesOnNext(m);
        ApplyGridToMonitor(m);
    }
    if (kind == kTileAcrossMonitors)
        ChainCellsAcrossMarkedMonitors();
    // The monitor card shows the pages' links; it is redrawn when they may have changed.
    if ((kind == kTileAcrossMonitors || linkedBefore) && m_pMonitorPanel)
        m_pMonitorPanel->InvalidateMonitor();
}

void CQBApp::ChainCellsAcrossMarkedMonitors()
{
    CPageCell* previous = nullptr;
    for (int m = 0; m < static_cast<int>(m_monitorInfos.size()); ++m) {
        CQBMainFrm* frame = FrameOfMonitor(m);
        CGridPage* page = frame && frame->GetClient() ? frame->GetClient()->GetPage() : nullptr;
        if (!page)
            continue;
        const BOOL marked = GetMonitorMark(m) ? TRUE : FALSE;
        for (CPageCell* cell : page->GetCells()) {
            if (marked) {
                if (previous)
                    previous->SetLinkPartner(cell);
                previous = cell;
            } else if (CPageCell* before = cell->GetLinkPrev()) {
                // An unmarked monitor's cell leaves the chain: its neighbours close the gap.
                CPageCell* after = cell->GetLinkNext();
                cell->SetLinkPartner(nullptr);
                before->SetLinkPartner(after);
            }
        }
    }
}

void CQBApp::SetGridLayoutSetting(int columns, int rows)
{
    const int own = GetModalitySlot();
    (m_modalityTables.customGridX[own] != -1 ? m_modalityTables.customGridX[own]
                                             : m_modalityTables.customGridX[0])
        = columns;
    (m_modalityTables.customGridY[own] != -1 ? m_modalityTables.customGridY[own]
                                             : m_modalityTables.customGridY[0])
        = rows;
}

void CQBApp::GetGridLayoutSetting(int* columns, int* rows) const
{
    const int own = GetModalitySlot();
    *columns = m_modalityTables.customGridX[own] != -1 ? m_modalityTables.customGridX[own]
                                                       : m_modalityTables.customGridX[0];
    *rows = m_modalityTables.customGridY[own] != -1 ? m_modalityTables.customGridY[own]
                                                    : m_modalityTables.customGridY[0];
}

char CQBApp::GetUsedMonitorLetter(int position) const
{
    if (position > 7)
        return 'D';
    if (position < 0 || static_cast<std::size_t>(position) >= m_usedMonitors.size())
        return ' ';
    const char letter = m_usedMonitors[static_cast<std::size_t>(position)];
    if (letter == 'M' || letter == 'm')
        return 'M';
    if (letter == 'S' || letter == 's')
        return 'S';
    return 'D';
}

namespace
{

// The first cell, monitor by monitor in page order, that heads a chain of linked cells none of
// which holds a panel and is at least 21 pixels each way; null when there is none.
CPageCell* FindFreeCell(int monitor, CQBClient** clientOut)
{
    for (int m = 0; m < static_cast<int>(g_app.m_monitorInfos.size()); ++m) {
        if (monitor >= 0 && monitor != m)
            continue;
        CQBMainFrm* frame = FrameOfMonitor(m);
        CQBClient* client = frame ? frame->GetClient() : nullptr;
        CGridPage* page = client ? client->GetPage() : nullptr;
        if (!page || !client->GetPageView())
            continue;
        // Page order, as the panel iterators walk the cells.
        for (CPageCell* cell : page->GetCells()) {
            const RECT r = cell->GetWindowRect();
            if (r.right - r.left < kMinimumCellSide || r.bottom - r.top < kMinimumCellSide)
                continue;
            if (!IsFreeChainHead(cell))
                continue;
            *clientOut = client;
            return cell;
        }
    }
    return nullptr;
}

// Places a panel made for the client's page in the first free cell found now: making it waited
// for the image lock, which serves messages, and a layout among them may have rebuilt the grid
// and taken the cell found before. Null (the panel deleted, or gone with a grid rebuilt while it
// was placed) when there is no free cell of that page any more.
CImagePanel* PlaceInFreeCell(CImagePanel* panel, int monitor, CQBClient* client, CGridPage* page)
{
    CQBClient* placing = nullptr;
    CPageCell* cell = FindFreeCell(monitor, &placing);
    if (!cell || placing != client || client->GetPage() != page) {
        delete panel;
        return nullptr;
    }
    return client->PlacePanelInCell(panel, cell) ? panel : nullptr;
}

} // namespace

CImagePanel* CQBApp::OpenSeriesInFreeCell(CDcvGroup* group, int monitor, BOOL report)
{
    if (!group || !m_pStudyDoc)
        return nullptr;
    const std::vector<CDcvImage*> images = group->GetImages();
    if (images.empty())
        return nullptr;
    CQBClient* client = nullptr;
    if (FindFreeCell(monitor, &client)) {
        CGridPage* page = client->GetPage();
        CImagePanel* panel = GetImagePanelMaker().CreateWithViewStates(
            page, client->GetPageView(), images, 0, page->GetMiniature());
        if (!panel)
            return nullptr;
        return PlaceInFreeCell(panel, monitor, client, page);
    }
    if (report)
        MessageBox(
            LoadResourceString(kNoWindowText), LoadResourceString(kViewImageCaption), MB_ICONERROR);
    return nullptr;
}

CImagePanel* CQBApp::OpenPanelInFreeCell(CImagePanel* panel, int monitor, BOOL report)
{
    if (!panel || !m_pStudyDoc || !m_pDisplayPageSet)
        return nullptr;
    CQBClient* client = nullptr;
    if (!FindFreeCell(monitor, &client)) {
        if (report)
            MessageBox(LoadResourceString(kNoWindowText), LoadResourceString(kViewImageCaption),
                MB_ICONERROR);
        return nullptr;
    }
    CGridPage* page = client->GetPage();
    // Asked first: the panel copied may go with a grid rebuilt while the copy is made.
    const bool thumbnail = panel->GetKind() == kThumbnailKind;
    CImagePanel* copy = panel->CloneInto(page, client->GetPageView());
    if (!copy)
        return nullptr;
    if (thumbnail) {
        copy->MoveImgZoomFactor(m_zoomMode, 1.0, 1.0, FALSE, FALSE, FALSE);
        copy->CenterImage(FALSE, FALSE, FALSE);
    }
    if (!PlaceInFreeCell(copy, monitor, client, page))
        return nullptr;
    RefreshLinkedClones();
    return copy;
}

void CQBApp::RefreshLinkedClones()
{
    auto* active = dynamic_cast<CImagePanel*>(m_pActivePanel);
    CImagePanel* view = active ? active->GetPanelOfKind(kImageViewKind) : nullptr;
    CPageCell* cell = view ? view->GetCell() : nullptr;
    if (!cell || !dynamic_cast<CGridPage*>(view->GetOwner()))
        return;
    std::vector<CPageCell*> linked;
    std::set<const CPageCell*> seen { cell };
    for (CPageCell* c = cell->GetLinkPrev(); c && seen.insert(c).second; c = c->GetLinkPrev())
        linked.push_back(c);
    for (CPageCell* c = cell->GetLinkNext(); c && seen.insert(c).second; c = c->GetLinkNext())
        linked.push_back(c);
    for (CPageCell* c : linked) {
        CGridPage* page = c->GetPage();
        if (CImagePanel* copy = page ? view->Clone(page, nullptr) : nullptr)
            c->ReplaceAndDeletePanel(copy, TRUE);
    }
    if (CDcvImage* image = view->GetCurrentImage())
        if (CDcvStudy* study = image->GetStudy())
            if (CSpineLabelModel* model = study->GetSpineLabelModel())
                model->ReprojectAll();
    view->RedrawTileAnnotations();
    RedrawPageSetPanels(m_pDisplayPageSet);
    if (m_pDisplayPageSet)
        RedrawPageSetPanels(m_pDisplayPageSet->GetMirrorSet());
}

CPageCell* CQBApp::GetActiveCell() const
{
    if (!m_pDisplayPageSet)
        return nullptr;
    for (int i = 0; i < m_pDisplayPageSet->GetPageCount(); ++i) {
        CGridPage* page = m_pDisplayPageSet->GetPage(i);
        if (!page)
            continue;
        if (CPageCell* cell = page->GetActiveCell())
            return cell;
        if (CPageCell* cell = page->GetSelectedCell())
            return cell;
    }
    return nullptr;
}

void CQBApp::JoinSelectedCell(int side)
{
    CPageCell* cell = GetActiveCell();
    if (cell && cell->Join(side))
        ResetSavedLayout();
}

void CQBApp::SplitSelectedCell(int side)
{
    CPageCell* cell = GetActiveCell();
    if (cell && cell->Split(side))
        ResetSavedLayout();
}

BOOL CQBApp::CanChangeSelectedCell(BOOL join, int side) const
{
    CPageCell* cell = GetActiveCell();
    if (!cell)
        return FALSE;
    return join ? cell->CanJoin(side) : cell->CanSplit(side);
}

void CQBApp::FillTemplateList(CTemplatesBarHolder* bar)
{
    if (!bar && m_pCardWindows && m_pCardWindows->m_pFrame)
        bar = dynamic_cast<CTemplatesBarHolder*>(
            m_pCardWindows->m_pFrame->GetHolder(CLMFrame::kTemplates));
    if (!bar)
        return;
    std::vector<std::string> names;
    GetSavedLayoutNames(names);
    bar->SetSelection(names);
    std::string inUse;
    GetCurrentLayoutName(inUse);
    bar->SelectTemplate(inUse);
}

namespace
{

// Making a series' panel may wait for a lock and serve messages meanwhile, the next arriving
// images among them: shown at once, one would open a second panel for the series in the cell
// the first is being placed in. They are shown after it instead, in their order.
bool g_showingArrival = false;
std::vector<CDcvImageRef> g_laterArrivals;

} // namespace

void CQBApp::ShowArrivingImage(CDcvImage* image)
{
    if (!image)
        return;
    if (g_showingArrival) {
        g_laterArrivals.emplace_back(image);
        return;
    }
    auto show = [this](CDcvImage* arrived) {
        if (!m_pMasterFrame || !m_pMasterFrame->IsProgressShown() || m_dictationMode
            || m_transcriptionMode)
            return;
        CDcvGroup* group = arrived->GetGroup();
        if (!group || !IsStudyOfOpenDocument(arrived->GetStudy()))
            return;
        for (CImagePanel* panel : GetGridImagePanels()) {
            if (panel->GetCurrentSeries() != group)
                continue;
            if (!panel->ShowsImage(arrived)) {
                // Images mostly arrive in the series' order: one that follows the panel's last
                // image keeps the panel in order where it is appended, without a pass over all.
                const std::vector<CImageTile*>& tiles = panel->GetTiles();
                const CDcvImage* last = tiles.empty() ? nullptr : tiles.back()->GetImage();
                panel->AddImage(arrived);
                if (!group->ComesBefore(last, arrived)) {
                    const std::vector<CDcvImage*> images = group->GetImages();
                    if (!panel->PlaceAppendedTile(images))
                        panel->ReorderTiles(images, FALSE);
                }
            }
            return;
        }
        OpenSeriesInFreeCell(group, -1, FALSE);
    };
    g_showingArrival = true;
    show(image);
    for (size_t i = 0; i < g_laterArrivals.size(); ++i) {
        const CDcvImageRef later = g_laterArrivals[i];
        show(later.Get());
    }
    g_laterArrivals.clear();
    g_showingArrival = false;
}

BOOL CQBApp::ApplyLayoutToStudies(CDcvStudy* study, BOOL combine)
{
    if (!m_pStudyDoc)
        return FALSE;
    std::vector<CDcvStudy*> studies;
    {
        CAppLockHolder lock(m_pImageListMutex);
        studies = m_pStudyDoc->GetStudies();
    }
    if (study) {
        if (std::find(studies.begin(), studies.end(), study) == studies.end())
            return FALSE;
        studies.assign(1, study);
    }
    std::vector<CDcvGroup*> groups;
    for (CDcvStudy* s : studies)
        for (CDcvGroup* group : s->GetGroups())
            groups.push_back(group);
    if (study && combine) {
        // One panel with every image of the study.
        ApplyGridLayout(1, kAllMonitors);
        if (groups.empty())
            return TRUE;
        CImagePanel* panel = OpenSeriesInFreeCell(groups.front(), -1, FALSE);
        for (size_t i = 1; panel && i < groups.size(); ++i)
            for (CDcvImage* image : groups[i]->GetImages())
                panel->AddImage(image);
        return TRUE;
    }
    ApplyGridLayout(ChooseSeriesGridMode(static_cast<int>(groups.size())), kAllMonitors);
    for (CDcvGroup* group : groups)
        if (!OpenSeriesInFreeCell(group, -1, FALSE))
            break;
    return TRUE;
}

void CQBApp::ApplyAutomaticWindows()
{
    // Each image set its window up from its file; the modality's override rule may replace it.
    ApplyOverrideWindow();
}

void CQBApp::BringAllFramesForward()
{
    for (const auto& info : m_monitorInfos) {
        CQBMainFrm* frame = info ? info->m_pFrame : nullptr;
        if (frame && frame->isVisible())
            frame->raise();
    }
    if (m_pMasterFrame && m_pMasterFrame->isVisible())
        m_pMasterFrame->activateWindow();
}
