// The panel a card frame hosts: a scrolling view with the card's kind, caption and the letter
// under which the card stands in the activation order. It routes the wheel and keys the way the
// whole program does, brings its card forward on a click and takes image panels dropped onto
// the card. A card container holds one card panel and stands for it in the drag protocol.
#pragma once

#include "platform/WinTypes.h"
#include "viewer/PanelContainer.h"

#include <QAbstractScrollArea>
#include <QPoint>
#include <QSize>

#include <string>

class CCardFrame;
class CCardContainer;

using COLORREF = DWORD;

// Card kinds of the panels, as the focus of the cards maps them.
constexpr int kCardStudies = 1; // the layout manager's study panel, the thumbnail panel
constexpr int kCardMonitors = 2;
constexpr int kCardInfo = 4;
constexpr int kCardReport = 5;
constexpr int kCardTranscription = 6;
constexpr int kCardDictation = 7;
constexpr int kCardPrint = 8;
constexpr int kCardExplorer = 9;
constexpr int kCardArchive = 10;
constexpr int kCardCache = 11;

class CCardPanel : public QAbstractScrollArea
{
public:
    CCardPanel(int cardKind, char letter);
    // Takes the card's letter out of the application's activation order.
    ~CCardPanel() override;

    int GetKind() const { return m_kind; }
    int GetCardKind() const { return m_kind; }
    // ' ' for a panel that does not take part in the activation order.
    char GetLetter() const { return m_letter; }
    void SetLetter(char letter) { m_letter = letter; }
    // Joins the panel to its card frame as the frame's hosted panel.
    virtual void AttachFrame(CCardFrame* frame);
    // Stores the kind and the frame window the panel sits in; returns that window.
    QWidget* InitKind(int kind);
    // The card frame; null for a panel in a main frame (the thumbnail panel).
    CCardFrame* GetFrame() const { return m_pFrame; }
    QWidget* GetFrameWindow() const { return m_pFrameWindow; }
    // The container over whose client area the panel stays; null until attached.
    CCardContainer* GetOwner() const { return m_pOwner; }
    void SetOwnerContainer(CCardContainer* owner) { m_pOwner = owner; }

    // The caption goes to the frame's title when it changed.
    void SetCaption(const std::string& caption);
    const std::string& GetCaption() const { return m_caption; }

    // While set, the study and monitor panels draw nothing and ignore updates.
    void SetPaintLock(BOOL locked) { m_paintLock = locked; }
    BOOL IsPaintLocked() const { return m_paintLock; }

    void SetActiveFlag(BOOL active) { m_active = active; }
    BOOL GetActiveFlag() const { return m_active; }
    // The application's refresh of the views; hint carries its refresh bits. The base only
    // repaints and counts.
    virtual void RefreshCard(UINT hint = 0);
    int GetRefreshCount() const { return m_refreshes; }

    // Covers the parent's whole client area.
    virtual void FitToParent();
    // Covers the owner container's client area and shows itself.
    void FollowOwner();

    // ---- Image panels dropped onto the card ----
    // An image panel owned by this card is taken away: the base declines.
    virtual BOOL RemovePanel(class CQBPanel* panel);
    virtual BOOL CanAcceptPanel(int x, int y, CQBPanel* panel);
    // The accepted panel becomes the owner container's; nothing is pushed out.
    virtual BOOL DropPanel(int x, int y, CQBPanel* panel, CQBPanel** displaced);
    virtual BOOL NeedsSourceRelease(CPanelContainer* source);

    // ---- Scrolling, in the panel's document coordinates ----
    // Total size; a horizontal page and line (0: the defaults).
    void SetScrollSizes(int width, int height, int pageX = 0, int lineX = 0);
    QSize GetTotalSize() const { return m_total; }
    QPoint GetScrollPosition() const;
    void ScrollToPosition(QPoint position);
    // A rectangle in document coordinates is repainted.
    void InvalidateDocRect(const RECT& rect);
    // Fills the visible part given (viewport coordinates) with a colour.
    static void FillRect(class QPainter& painter, const QRect& rect, COLORREF colour);

protected:
    void scrollContentsBy(int dx, int dy) override;
    // The scroll ranges follow the view's size, as they follow the total size.
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // A click on the card brings it forward.
    bool viewportEvent(QEvent* event) override;

    QSize m_content; // the total size of the last layout
    QPoint m_savedScroll; // kept across a layout

private:
    void OnScrollAction();

    int m_pageX = 0; // as last given to SetScrollSizes
    int m_lineX = 0;

    int m_kind;
    char m_letter;
    std::string m_caption;
    BOOL m_paintLock = TRUE;
    CCardFrame* m_pFrame = nullptr;
    QWidget* m_pFrameWindow = nullptr;
    CCardContainer* m_pOwner = nullptr;
    BOOL m_active = FALSE;
    int m_refreshes = 0;
    QSize m_total;
};

// Holds exactly one card panel, keeps it over its own client area and hands the container
// operations of drag and drop to it.
class CCardContainer : public QWidget, public CPanelContainer
{
public:
    explicit CCardContainer(QWidget* parent);

    void SetCardPanel(CCardPanel* panel) { m_pCardPanel = panel; }
    CCardPanel* GetCardPanel() const { return m_pCardPanel; }

    BOOL ReleasePanel(CQBPanel* panel) override;
    BOOL CanDropPanel(int x, int y, CQBPanel* panel) override;
    BOOL DropPanel(int x, int y, CQBPanel* panel, CQBPanel** displaced) override;
    BOOL NeedsSourceRelease(CPanelContainer* source) override;
    int GetPanelKind() const override;

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CCardPanel* m_pCardPanel = nullptr;
};

class CExplorerPanel : public CCardPanel
{
public:
    CExplorerPanel();
};

class CArchivePanel : public CCardPanel
{
public:
    CArchivePanel();
};
