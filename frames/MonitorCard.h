// The monitor row of the layout manager card: one miniature per monitor, a picture of that
// monitor's main frame at a fifth of its size with its caption, its thumbnail strip and a live
// miniature of its grid page. The miniature pages form the mirror page set, paired with the
// displayed one; a caption click marks monitors and panels dropped on a miniature cell go to
// the monitor's cell.
#pragma once

#include "frames/QBGridView.h"
#include "platform/WinTypes.h"
#include "viewer/CardPanel.h"

#include <QRect>
#include <QSize>

#include <vector>

class CCardFrame;
class CCardWindows;
class CGridPageSet;
class CQBPanel;

class CMonitorLayout : public CQBGridView
{
public:
    explicit CMonitorLayout(QWidget* parent);

    // Measures the monitor's frame and makes the miniature page in the set's slot.
    BOOL Attach(CGridPageSet* set, int monitor);
    // Follows the monitor's main frame; TRUE when anything changed.
    BOOL UpdateGeometry();
    int GetMonitor() const { return m_monitor; }
    QSize GetFrameSize() const { return m_frameSize; }
    QRect GetClientRect() const { return m_clientRect; }
    int GetStripWidth() const { return m_stripWidth; }
    // The caption strip at the top, in the miniature's client coordinates.
    QRect GetCaptionRect() const;
    // The panel of the miniature page under a screen point; null when none.
    CQBPanel* HitTestPanel(POINT screen) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int m_monitor = 0;
    QSize m_frameSize;
    QRect m_clientRect;
    int m_stripWidth = -1;
};

class CMonitorPanel : public CCardPanel
{
public:
    CMonitorPanel();
    ~CMonitorPanel() override;

    using CCardPanel::AttachFrame;
    void AttachFrame(CCardFrame* frame, CCardWindows* windows);
    // Unpairs the mirror set and takes it out of the registry before it is freed, after the
    // miniatures.
    void Clear();
    void CreateMonitorItem(int monitor);
    void RemoveMonitorAt(int monitor);
    CMonitorLayout* GetMonitorAt(int monitor) const;
    void InvalidateMonitor(int monitor);
    // Every miniature; also the application's old call for the whole row.
    void InvalidateMonitor() { viewport()->update(); }
    BOOL UpdateMonitorGeometry(int monitor);
    // After the monitor set or the grid layouts changed.
    void Refresh();
    // Places the panel at the top of its parent; returns its bottom edge.
    int ComputeLayout();
    void FitToParent() override;
    CQBPanel* HitTest(POINT screen) const;
    CGridPageSet* GetMirrorSet() const { return m_pMirror; }
    QSize GetContentSize() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Where each miniature and its loaded-image icon sit in the row (content coordinates).
    struct CItemPlace {
        CMonitorLayout* item;
        bool hasIcon;
        QPoint icon;
        QRect rect;
    };
    std::vector<CItemPlace> ItemPlaces() const;
    // Moves the miniatures to their places in the row.
    void PlaceItems();

    CCardWindows* m_pCardWindows = nullptr;
    std::vector<CMonitorLayout*> m_items;
    CGridPageSet* m_pMirror = nullptr;
};
