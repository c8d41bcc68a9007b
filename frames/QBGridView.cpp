#include "frames/QBGridView.h"

#include "app/AppModes.h"
#include "app/AppProfile.h"
#include "frames/QBMainFrm.h"
#include "platform/QtColor.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/GridPageView.h"
#include "viewer/ImagePanel.h"
#include "viewer/PageCell.h"

#include <QPalette>
#include <QWheelEvent>

#include <algorithm>
#include <vector>

CQBGridView::CQBGridView(QWidget* parent)
    : QWidget(parent)
{
    // Clicking the grid never makes the grid view the frame's focus.
    setFocusPolicy(Qt::NoFocus);
}

CQBGridView::~CQBGridView()
{
    DestroyGridPage();
}

BOOL CQBGridView::CreateGridPage(
    CGridPageSet* set, int index, const RECT& rect, CPanelFactory* factory, BOOL compact)
{
    if (m_pPage)
        return FALSE;
    m_pPageSet = set;
    m_pageIndex = index;
    auto page = std::make_unique<CGridPage>();
    COLORREF panelBackground
        = static_cast<COLORREF>(AppProfile().GetProfileInt("General", "PanelBgrCol", 0));
    COLORREF splitLine
        = static_cast<COLORREF>(AppProfile().GetProfileInt("General", "SplitLineCol", 0));
    COLORREF active
        = static_cast<COLORREF>(AppProfile().GetProfileInt("General", "ImageSelCol", 0xFFFFFF));
    COLORREF selected
        = static_cast<COLORREF>(AppProfile().GetProfileInt("General", "MultiSelCol", 0xFF00FF));
    if (!page->Create(rect.right - rect.left, rect.bottom - rect.top, compact ? 3 : 21,
            compact ? 1 : 2, splitLine, active, selected, panelBackground, factory, compact ? 1 : 0,
            set, index))
        return FALSE;
    m_pPage = std::move(page);
    if (set)
        set->SetPage(index, m_pPage.get());
    m_pPageView = new CGridPageView(m_pPage.get(), this);
    m_pPageView->setGeometry(0, 0, rect.right - rect.left, rect.bottom - rect.top);
    m_pPageView->show();
    return TRUE;
}

void CQBGridView::DestroyGridPage()
{
    if (!m_pPage)
        return;
    if (m_pPageSet && m_pPageSet->GetPage(m_pageIndex) == m_pPage.get())
        m_pPageSet->SetPage(m_pageIndex, nullptr);
    // The panels go before the page's window, so each can take its own window with it while
    // that window's parent still exists.
    if (m_pPageView)
        m_pPageView->DetachPage();
    m_pPage.reset();
    delete m_pPageView;
    m_pPageView = nullptr;
}

BOOL CQBGridView::HasPanels() const
{
    CPageCellIterator it;
    it.BeginPanels(m_pPage.get());
    return it.HasMorePanels();
}

void CQBGridView::resizeEvent(QResizeEvent*)
{
    // A minimised frame keeps its page as it was.
    if (m_pPageView && width() > 0 && height() > 0 && !(window() && window()->isMinimized()))
        m_pPageView->setGeometry(0, 0, width(), height());
}

CQBClient::CQBClient(CQBMainFrm* frame, COLORREF background)
    : CQBGridView(frame)
    , m_pFrame(frame)
{
    SetBackground(background);
    setAutoFillBackground(true);
}

void CQBClient::SetBackground(COLORREF colour)
{
    m_background = colour;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ToQColor(colour));
    setPalette(palette);
    update();
}

BOOL CQBClient::CreatePage(CGridPageSet* set, CPanelFactory* factory)
{
    int index = m_pFrame ? m_pFrame->GetMonitorIndex() : 0;
    RECT r { 0, 0, width(), height() };
    return CreateGridPage(set, index, r, factory, FALSE);
}

CQBPanel* CQBClient::PlacePanelInCell(CQBPanel* panel, CPageCell* cell)
{
    if (!panel || !cell)
        return nullptr;
    cell->ReplaceAndDeletePanel(panel, TRUE);
    // Placing the panel waits for the image lock, which serves messages: a layout among them
    // may have rebuilt the grid, and the cell and the panel with it are gone. Only pointers are
    // compared until the panel is found in a cell of the page again.
    CGridPage* page = GetPage();
    if (!page)
        return nullptr;
    const std::vector<CPageCell*>& cells = page->GetCells();
    if (std::none_of(cells.begin(), cells.end(),
            [panel](const CPageCell* each) { return each->GetContent() == panel; }))
        return nullptr;
    page->ActivateAndSelect(panel);
    panel->Refresh();
    return panel;
}

void CQBClient::ReleasePanel(CPageCell* cell)
{
    if (cell)
        cell->ReplaceAndDeletePanel(nullptr, TRUE);
}

void CQBClient::ReleaseAllPanels()
{
    if (!GetPage())
        return;
    // Cells stay while their panels go; copy the list all the same.
    std::vector<CPageCell*> cells = GetPage()->GetCells();
    for (CPageCell* cell : cells)
        ReleasePanel(cell);
}

void CQBClient::ReleasePanelsOfClosingFrame()
{
    // The frame is being destroyed: a full-screen panel leaving its cell must not bring it back.
    if (CGridPageView* view = GetPageView())
        view->SetFrameClosing();
    ReleaseAllPanels();
}

void CQBClient::StopCineInPanels()
{
    if (!GetPage())
        return;
    for (CPageCell* cell : GetPage()->GetCells()) {
        if (CQBPanel* panel = cell->GetContent())
            panel->StopCine();
    }
}

void CQBClient::RefreshImagePanels()
{
    if (!GetPage())
        return;
    for (CPageCell* cell : GetPage()->GetCells())
        if (auto* panel = dynamic_cast<CImagePanel*>(cell->GetContent()))
            panel->Refresh();
}

void CQBClient::wheelEvent(QWheelEvent* event)
{
    if (AppModes().HandleMouseWheel(static_cast<short>(event->angleDelta().y()))) {
        event->accept();
        return;
    }
    QWidget::wheelEvent(event);
}
