// The view that holds one grid page of a page set, and the client view of a main frame built on
// it.
#pragma once

#include "platform/WinTypes.h"
#include "viewer/QBPanel.h"

#include <QWidget>

#include <memory>

class CGridPage;
class CGridPageSet;
class CGridPageView;
class CPageCell;
class CPanelFactory;
class CQBMainFrm;

class CQBGridView : public QWidget
{
public:
    explicit CQBGridView(QWidget* parent);
    ~CQBGridView() override;

    // Makes the page in this view and puts it into its slot of the set. The compact form is the
    // monitor card's miniature: gap 3 and border 1 instead of 21 and 2.
    BOOL CreateGridPage(
        CGridPageSet* set, int index, const RECT& rect, CPanelFactory* factory, BOOL compact);
    void DestroyGridPage();
    BOOL HasPanels() const;
    CGridPage* GetPage() const { return m_pPage.get(); }
    CGridPageView* GetPageView() const { return m_pPageView; }
    int GetPageIndex() const { return m_pageIndex; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CGridPageSet* m_pPageSet = nullptr;
    std::unique_ptr<CGridPage> m_pPage;
    CGridPageView* m_pPageView = nullptr;
    int m_pageIndex = -1;
};

class CQBClient : public CQBGridView
{
public:
    CQBClient(CQBMainFrm* frame, COLORREF background);

    // The frame's page: the frame's monitor index in the set.
    BOOL CreatePage(CGridPageSet* set, CPanelFactory* factory);
    CQBMainFrm* GetFrame() const { return m_pFrame; }
    // Puts the panel into the cell; the panel the cell held goes.
    CQBPanel* PlacePanelInCell(CQBPanel* panel, CPageCell* cell);
    void ReleasePanel(CPageCell* cell);
    void ReleaseAllPanels();
    // From the frame's destructor: the panels go and nothing is shown on the way, the frame
    // included.
    void ReleasePanelsOfClosingFrame();
    // Stops the cine of every panel in the page's cells.
    void StopCineInPanels();
    // Every image panel in the page's cells lays out and repaints again.
    void RefreshImagePanels();

    // The colour around the page; the view repaints in it.
    void SetBackground(COLORREF colour);
    COLORREF GetBackground() const { return m_background; }

protected:
    // The wheel steps the annotation tool when the middle-button stepping is on.
    void wheelEvent(QWheelEvent* event) override;

private:
    CQBMainFrm* m_pFrame = nullptr;
    COLORREF m_background = 0;
};
