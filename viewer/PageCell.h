// One cell of a grid page: four edge lines, the panel it holds and its placeholder, and its link
// chain to cells of the same page set.
#pragma once

#include "platform/WinTypes.h"

#include <memory>
#include <string>

class CGridLine;
class CGridPage;
class CQBPanel;
class CStateReader;
class CStateText;

class CPageCell
{
public:
    // A negative id takes the page's next cell id and appends the cell to the page's list.
    CPageCell(CGridPage* page, CGridLine* left, CGridLine* right, CGridLine* top, CGridLine* bottom,
        int id);
    virtual ~CPageCell();
    CPageCell(const CPageCell&) = delete;
    CPageCell& operator=(const CPageCell&) = delete;

    CGridPage* GetPage() const { return m_pPage; }
    int GetId() const { return m_id; }
    void SetId(int id) { m_id = id; }
    CGridLine* GetLeft() const { return m_pLeft; }
    CGridLine* GetRight() const { return m_pRight; }
    CGridLine* GetTop() const { return m_pTop; }
    CGridLine* GetBottom() const { return m_pBottom; }
    BOOL HasEdge(const CGridLine* line) const;

    RECT GetEdgeRect() const;
    RECT GetRect() const { return GetEdgeRect(); }
    RECT GetWindowRect() const;
    void Relayout();

    void SetLeft(CGridLine* line);
    void SetRight(CGridLine* line);
    void SetTop(CGridLine* line);
    void SetBottom(CGridLine* line);

    CQBPanel* GetContent() const { return m_pContent; }
    CQBPanel* GetPlaceholder() const { return m_pPlaceholder.get(); }
    CQBPanel* GetShown() const { return m_pShown; }
    // Both return the previous content, which the caller owns from then on.
    CQBPanel* SetPanel(CQBPanel* panel);
    CQBPanel* ReplacePanel(CQBPanel* panel);
    // Puts the panel (or none) into the cell, as ReplacePanel does when recording, else as
    // SetPanel, and deletes the panel that leaves. That one is hidden first: it goes for good,
    // and its window must never show as a window of its own on the way out.
    void ReplaceAndDeletePanel(CQBPanel* panel, BOOL record);

    BOOL CanSplit(int direction) const;
    BOOL CanSplitAt(int position, int direction) const;
    BOOL Split(int direction);
    BOOL SplitAt(int x, int y, int direction);
    BOOL CanJoin(int direction) const;
    BOOL Join(int direction);

    void ApplyRecord(const std::string& text);
    BOOL ApplySplitRecord(const std::string& value);
    BOOL ApplyJoinRecord(const std::string& value);

    CPageCell* GetMirrorCell() const;
    CPageCell* GetLinkPrev() const { return m_pLinkPrev; }
    CPageCell* GetLinkNext() const { return m_pLinkNext; }
    void SetLinkPartner(CPageCell* successor);
    void SetLinkPrev(CPageCell* predecessor);
    void Unlink();
    BOOL IsLinked() const { return m_pLinkPrev || m_pLinkNext; }

    BOOL ShowPlaceholder(BOOL placeholder);
    void RecordPlaceholder(BOOL placeholder, CStateText& records);

    void WriteState(std::string& text, int full) const;

private:
    BOOL SplitWithLine(int direction, CGridLine* line);
    CPageCell* FindJoinNeighbour(int direction) const;
    BOOL JoinWithNeighbour(int direction);
    void TakeLine(CGridLine*& edge, CGridLine* line);

    CGridPage* m_pPage = nullptr;
    CGridLine* m_pLeft = nullptr;
    CGridLine* m_pRight = nullptr;
    CGridLine* m_pTop = nullptr;
    CGridLine* m_pBottom = nullptr;
    CQBPanel* m_pContent = nullptr;
    std::unique_ptr<CQBPanel> m_pPlaceholder; // the cell's own, shown while it has no content
    CQBPanel* m_pShown = nullptr;
    int m_id = 0;
    CPageCell* m_pLinkPrev = nullptr;
    CPageCell* m_pLinkNext = nullptr;
};

// Visits the cells of a page in id order, or only those with content.
class CPageCellIterator
{
public:
    void Begin(const CGridPage* page);
    BOOL HasMore() const;
    CPageCell* Next();
    void BeginPanels(const CGridPage* page);
    BOOL HasMorePanels() const { return HasMore(); }
    CQBPanel* NextPanel();
    CQBPanel* GetPanel() const;

private:
    void SkipEmpty();
    const CGridPage* m_pPage = nullptr;
    std::size_t m_position = 0;
};
