// The report card's figures: an image panel per figure of the report, placed in rows below the
// last section, the report proper's and each addendum's figures in rows of their own.
#include "report/ReportPanel.h"

#include "app/AppActive.h"
#include "app/AppJobs.h"
#include "app/AppLocks.h"
#include "app/AppStudyDoc.h"
#include "base/LockHolder.h"
#include "base/PanelKinds.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageTile.h"
#include "viewer/TileView.h"

#include <algorithm>
#include <memory>
#include <vector>

void CReportPanel::RemoveAllFigureItems()
{
    // The items go once out of the list: a going panel that was active hands that role on,
    // which can lay this card out again.
    std::vector<std::unique_ptr<CReportImageLink>> gone;
    {
        CAppLockHolder lock(AppLocks().m_pReportDrawerListMutex);
        m_figurePanels.clear();
        m_figureCells.clear();
        m_figureCellPanels.clear();
        gone.swap(m_figureItems);
    }
}

void CReportPanel::RemoveFigureItem(const CQBPanel* panel)
{
    if (!panel)
        return;
    std::unique_ptr<CReportImageLink> gone;
    {
        CAppLockHolder lock(AppLocks().m_pReportDrawerListMutex);
        m_figurePanels.erase(std::remove(m_figurePanels.begin(), m_figurePanels.end(), panel),
            m_figurePanels.end());
        const auto cell = std::find(m_figureCellPanels.begin(), m_figureCellPanels.end(), panel);
        if (cell != m_figureCellPanels.end()) {
            m_figureCells.erase(m_figureCells.begin() + (cell - m_figureCellPanels.begin()));
            m_figureCellPanels.erase(cell);
        }
        auto it = std::find_if(m_figureItems.begin(), m_figureItems.end(),
            [panel](const auto& item) { return item->GetImagePanel() == panel; });
        if (it == m_figureItems.end())
            return;
        gone = std::move(*it);
        m_figureItems.erase(it);
    }
    // Out of the list before it goes, as above.
    gone.reset();
    viewport()->update();
}

void CReportPanel::RebuildFigureItems()
{
    CAppLockHolder images(AppLocks().m_pImageListMutex);
    RemoveAllFigureItems();
    UpdateFromActiveStudy();
    CAppLockHolder lock(AppLocks().m_pReportDrawerListMutex);
    if (!m_pReport)
        return;
    const int kind = GetKind() == kCardTranscription ? kPanelTranscription : kPanelReport;
    CReport::FigurePosition position;
    for (CImageViewState* figure = m_pReport->GetFirstFigure(position); figure;
         figure = m_pReport->GetNextFigure(position)) {
        // Owned by the card's container, so that a drag out of the card asks the card first.
        CImagePanel* panel = CImagePanel::CreateWithImage(GetOwner(), viewport(), figure, 0);
        if (!panel)
            continue;
        panel->SetKind(kind);
        // Out of sight until the next layout places it.
        panel->MoveToRect(RECT { -2048, -2048, -2048 + 16, -2048 + 16 });
        const CReportInterpretation* interpretation
            = m_pReport->InterpretationAt(position.interpretation);
        m_figureItems.push_back(std::make_unique<CReportImageLink>(
            figure, panel, interpretation ? interpretation->m_index : 0));
        m_figurePanels.push_back(panel);
        panel->RedrawAll();
    }
}

BOOL CReportPanel::RemovePanel(CQBPanel* panel)
{
    auto* dragged = dynamic_cast<CImagePanel*>(panel);
    if (!dragged)
        return FALSE;
    CImageViewState* figure = nullptr;
    {
        CAppLockHolder lock(AppLocks().m_pReportDrawerListMutex);
        auto it = std::find_if(m_figureItems.begin(), m_figureItems.end(),
            [dragged](const auto& item) { return item->GetImagePanel() == dragged; });
        if (it == m_figureItems.end())
            return FALSE;
        (*it)->CaptureCurrentTile();
        figure = (*it)->GetViewState();
        (*it)->ReleasePanel();
        const auto cell = std::find(m_figureCellPanels.begin(), m_figureCellPanels.end(), panel);
        if (cell != m_figureCellPanels.end()) {
            m_figureCells.erase(m_figureCells.begin() + (cell - m_figureCellPanels.begin()));
            m_figureCellPanels.erase(cell);
        }
        m_figureItems.erase(it);
        m_figurePanels.erase(std::remove(m_figurePanels.begin(), m_figurePanels.end(), panel),
            m_figurePanels.end());
    }
    dragged->SetKind(0);
    dragged->SetOwner(nullptr);
    dragged->Reparent(nullptr);
    // A figure of a closed interpretation stays in the report: the card shows it again.
    const BOOL removed = figure && m_pReport && m_pReport->RemoveFigure(figure, FALSE);
    Redraw(FALSE, removed ? FALSE : TRUE, FALSE);
    return TRUE;
}

int CReportPanel::PlaceFigureItems(int* pageRight)
{
    m_figureCells.clear();
    m_figureCellPanels.clear();
    const int width = m_pReport ? m_pReport->GetFigureWidth() : 0;
    const int height = m_pReport ? m_pReport->GetFigureHeight() : 0;
    // Loading studies would move many panels again and again: placed once loading is over.
    if (m_figureItems.empty() || width <= 0 || height <= 0 || AppStudyDoc().m_loadingCount > 0)
        return 0;
    CAppLockHolder lock(AppLocks().m_pReportDrawerListMutex);
    const int left = m_sectionLeft;
    int& right = *pageRight;
    QRect cell(left, m_contentBottom, width, height);
    int rowHeight = 0;
    int current = 0;
    int bottom = 0;
    const QPoint scroll = GetScrollPosition();
    for (const auto& item : m_figureItems) {
        auto* panel = item->GetImagePanel();
        CImageTile* tile = panel ? panel->GetCurrentTile() : nullptr;
        if (!tile || !panel->GetCurrentTileView())
            continue;
        if (item->GetValue() != current) {
            // Each interpretation's figures start a row of their own.
            cell.moveTo(left, cell.y() + rowHeight + 14);
            rowHeight = 0;
            current = item->GetValue();
        }
        if (cell.x() + cell.width() > right) {
            if (cell.x() != left) {
                cell.moveTo(left, cell.y() + rowHeight + 10);
                rowHeight = 0;
            }
            // A figure alone wider than the page widens the page.
            right = std::max(right, cell.x() + cell.width());
        }
        m_figureCells.push_back(cell);
        m_figureCellPanels.push_back(panel);
        tile->UpdateDisplaySize(TRUE);
        const QRect shown = cell.translated(-scroll);
        panel->MoveToRect(RECT { shown.x(), shown.y(), shown.x() + shown.width(),
            shown.y() + shown.height() });
        bottom = std::max(bottom, cell.y() + cell.height() + 10);
        cell.moveTo(cell.x() + width + 10, cell.y());
        rowHeight = std::max(rowHeight, height);
    }
    return bottom;
}

int CReportPanel::ShowFigure(CImageTile* tile)
{
    if (!tile)
        return 0;
    // Only placed items have cells: an item whose panel shows nothing yet has none.
    for (std::size_t i = 0; i < m_figureCells.size(); ++i) {
        auto it = std::find_if(m_figureItems.begin(), m_figureItems.end(),
            [&](const auto& item) { return item->GetImagePanel() == m_figureCellPanels[i]; });
        CImagePanel* panel = it == m_figureItems.end() ? nullptr : (*it)->GetImagePanel();
        CImageTile* shown = panel ? panel->GetCurrentTile() : nullptr;
        if (!shown || !panel->GetCurrentTileView())
            continue;
        const bool matches = tile->m_figureMark ? shown->MatchesTile(tile) != FALSE
                                                : shown->GetImage() == tile->GetImage();
        if (!matches)
            continue;
        // The cells are in page coordinates: the figure's top-left becomes the scroll position
        // (the scroll bars keep it within the page).
        ScrollToPosition(m_figureCells[i].topLeft());
        AppActive().SetActivePanel(panel, TRUE);
        return 1;
    }
    return 0;
}

void CReportPanel::RequestFigureImages()
{
    AppJobs().HoldSchedulers(0);
    for (const auto& item : m_figureItems)
        if (CImagePanel* panel = item->GetImagePanel())
            panel->RequestImages(FALSE);
    AppJobs().HoldSchedulers(1);
}

CQBPanel* CReportPanel::FigureItemAtPoint(int x, int y) const
{
    for (const auto& item : m_figureItems) {
        CImagePanel* panel = item->GetImagePanel();
        const QWidget* window = panel ? panel->GetWindow() : nullptr;
        if (!window || !window->isVisible())
            continue;
        const QRect screen(window->mapToGlobal(QPoint(0, 0)), window->size());
        if (screen.contains(x, y))
            return panel;
    }
    return nullptr;
}
