/*
 * Keeps two panes side by side, the first at a stored ideal width and the second on whatever is
 * left. Each resize applies that width again, so a new width lasts only once it is stored as the
 * ideal one. A drag runs from the bar's press through StartTracking to EndDrag, which stores the
 * result.
 */
#include "frames/QBSplitterWnd.h"

#include "app/AppCards.h"
#include "app/AppLayouts.h"
#include "frames/StudyPanel.h"

#include <QMouseEvent>
#include <QResizeEvent>

#include <algorithm>

namespace
{

// A bar whose drag asks the splitter first.
class CSplitterBar : public QSplitterHandle
{
public:
    CSplitterBar(Qt::Orientation orientation, CQBSplitterWnd* splitter)
        : QSplitterHandle(orientation, splitter)
        , m_pSplitter(splitter)
    {
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        m_tracking = event->button() == Qt::LeftButton && m_pSplitter->StartTracking(1);
        if (m_tracking)
            QSplitterHandle::mousePressEvent(event);
        else
            event->ignore();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Moves after a refused press are dropped, so the bar stays put.
        if (m_tracking)
            QSplitterHandle::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!m_tracking)
            return;
        m_tracking = false;
        // The base class goes first because it may still move the bar on release, and EndDrag
        // reads the resulting width.
        QSplitterHandle::mouseReleaseEvent(event);
        // The dragged width, snapped to whole thumbnail columns, becomes the one later layouts
        // keep.
        m_pSplitter->EndDrag();
    }

private:
    CQBSplitterWnd* m_pSplitter;
    bool m_tracking = false;
};

} // namespace

CQBSplitterWnd::CQBSplitterWnd(QWidget* parent)
    : QSplitter(Qt::Horizontal, parent)
{
    setChildrenCollapsible(true);
}

BOOL CQBSplitterWnd::CreateStatic(QWidget* thumbPane, QWidget* clientPane)
{
    if (!thumbPane || !clientPane || thumbPane == clientPane)
        return FALSE;
    // Children of the splitter are already its panes; these calls put them in their order.
    insertWidget(0, thumbPane);
    insertWidget(1, clientPane);
    if (count() != 2)
        return FALSE;
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    return TRUE;
}

int CQBSplitterWnd::GetColumnWidth() const
{
    const QList<int> widths = sizes();
    return widths.isEmpty() ? 0 : widths.front();
}

void CQBSplitterWnd::EndDrag()
{
    const int dragged = GetColumnWidth();
    auto* panel = dynamic_cast<CThumbPanel*>(AppCards().m_pStudyPanels[1]);
    // The snap also takes the previous ideal width, so m_idealWidth must not change before this
    // call. Without a thumbnail panel the dragged width is kept as it is.
    SetColumnIdealWidth(panel ? AppLayouts().SnapThumbStripWidth(dragged, m_idealWidth) : dragged);
    RecalcLayout();
    if (panel)
        panel->Refresh(0, 0);
}

void CQBSplitterWnd::RecalcLayout(BOOL)
{
    if (count() < 2)
        return;
    const int total = std::max(orientation() == Qt::Horizontal ? width() : height(), 0);
    // With an ideal width of 300 and a total of 250, the panes get 250 and 0; m_idealWidth stays
    // 300, so the pane regains it when the window widens.
    const int first = std::min(m_idealWidth, total);
    setSizes({ first, std::max(total - first, 0) });
}

BOOL CQBSplitterWnd::StartTracking(int hit)
{
    // Only a hit of 0 skips the collaboration check; the bar passes 1.
    if (hit != 0 && !AppLayouts().CheckCollaborationControl())
        return FALSE;
    return TRUE;
}

QSplitterHandle* CQBSplitterWnd::createHandle()
{
    return new CSplitterBar(orientation(), this);
}

void CQBSplitterWnd::resizeEvent(QResizeEvent* event)
{
    QSplitter::resizeEvent(event);
    // Runs after the base class, whose own distribution of the new size it replaces.
    RecalcLayout();
}
