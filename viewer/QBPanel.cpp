/*
 * Keeps the state of a panel and applies the rules for cells, full screen, dragging and naming.
 * The cell pointer leads to the page, its index and the mirror cell, but the panel counts as the
 * cell's own only while the cell's content points back at it; otherwise it is a placeholder.
 * Rectangle, visibility and colour are stored here first and then passed to the window host if one
 * is set, so they hold without a window too. A drag runs through BeginDrag, DragTo and EndDrag,
 * which take the panel out of its owner, move it and drop it into a container. Place texts written
 * by GetPlaceName are resolved by FindPanelByPlaceName.
 */
#include "viewer/QBPanel.h"

#include "base/StateText.h"
#include "data/DcvGroup.h"
#include "viewer/CardPanel.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"
#include "viewer/PageCell.h"
#include "viewer/ViewerHost.h"

CQBPanel::CQBPanel(COLORREF colour)
    : m_colour(colour)
{
}

CQBPanel::~CQBPanel()
{
    OnDestroy();
}

void CQBPanel::OnDestroy()
{
    // A placeholder's cell holds another panel, so the cell is emptied just when its content is
    // this one.
    if (m_pCell && m_pCell->GetContent() == this)
        m_pCell->SetPanel(nullptr);
    m_pCell = nullptr;
    if (m_fullScreen)
        ViewerObjects().UnregisterPanel(this);
    if (m_pHost) {
        // The member is cleared before the call, so the panel no longer refers to the host while
        // the host lets go of it.
        CPanelWindowHost* host = m_pHost;
        m_pHost = nullptr;
        host->OnPanelDestroyed();
    }
}

int CQBPanel::GetFrameNumber() const
{
    // A page of either set is shown by the frame of the monitor with the page's index.
    int index = GetPageIndex();
    // A panel without a page has index -1 and falls back to frame 0, as does a page past the last
    // monitor: index 2 with two monitors gives 0.
    if (index < 0 || index >= ViewerFrames().MonitorCount())
        return 0;
    return ViewerFrames().Monitor(index).hasFrame ? index : 0;
}

BOOL CQBPanel::ShowFullScreen()
{
    // Full screen needs the monitor of a main frame; a placeholder never goes full screen.
    if (IsPlaceholder())
        return FALSE;
    int frame = GetFrameNumber();
    const CViewerMonitor info = ViewerFrames().Monitor(frame);
    // Returning the flag covers both outcomes: TRUE for a panel that is full screen already, FALSE
    // when the monitor, its frame or a running drag rules it out.
    if (m_fullScreen || !info.exists || !info.hasFrame || m_dragging)
        return m_fullScreen;
    // The host is asked before anything is recorded, so a refusal leaves the panel unregistered
    // and its flag unset.
    if (m_pHost && !m_pHost->OnPanelFullScreen(frame, info.rcMonitor))
        return FALSE;
    ViewerObjects().RegisterPanel(this);
    m_fullScreen = TRUE;
    ViewerCollab().NotifyFullScreen(this, TRUE);
    return TRUE;
}

BOOL CQBPanel::EndFullScreen()
{
    if (!m_fullScreen)
        return FALSE;
    // The flag and the registration are cleared first, so the host and the cell below already deal
    // with an ordinary panel.
    m_fullScreen = FALSE;
    ViewerObjects().UnregisterPanel(this);
    ViewerCollab().NotifyFullScreen(this, FALSE);
    // A panel replaced in its cell hands full screen on; its frame stays hidden for the new one.
    if (m_pHost)
        m_pHost->OnPanelEndFullScreen(m_pCell != nullptr);
    // The window comes back with the monitor's size, so the cell has to lay the panel out again.
    if (m_pCell)
        m_pCell->Relayout();
    return TRUE;
}

void CQBPanel::Reparent(CGridPage* page)
{
    // Without a host, a page is asked to attach a window instead; with neither host nor page
    // nothing happens.
    if (m_pHost)
        m_pHost->OnPanelReparent(page);
    else if (page)
        page->AttachPanelWindow(this);
}

CPanelContainer* CQBPanel::ContainerFromPoint(int x, int y) const
{
    return m_pHost ? m_pHost->FindContainerAt(x, y) : nullptr;
}

BOOL CQBPanel::CanDropAt(int x, int y) const
{
    POINT screen = m_pHost ? m_pHost->ClientToScreen(POINT { x, y }) : POINT { x, y };
    CPanelContainer* container = ContainerFromPoint(screen.x, screen.y);
    return container && container->CanDropPanel(screen.x, screen.y, const_cast<CQBPanel*>(this));
}

void CQBPanel::WriteState(std::string& text, int /*full*/)
{
    text.clear();
    AppendStateNumber(text, m_colour);
}

// The colour changes only after the number was read, so a failed read keeps the old one. There is
// no repaint here, unlike in SetColor.
BOOL CQBPanel::ReadState(const std::string& text)
{
    CStateReader reader(text);
    ULONG colour = 0;
    if (!reader.GetNumber(colour))
        return FALSE;
    m_colour = colour;
    return TRUE;
}

BOOL CQBPanel::ExecuteCommand(const std::string& command)
{
    // At least four characters are required, so the first digit can be looked at without a further
    // length check.
    if (command.size() < 4 || command.compare(0, 3, "col") != 0)
        return FALSE;
    std::size_t p = 3;
    if (command[p] < '0' || command[p] > '9')
        return FALSE;
    ULONG value = 0;
    // Digits are added from the left: "col255" goes through 2 and 25 to 255. Reading stops at the
    // first character that is not a digit.
    while (p < command.size() && command[p] >= '0' && command[p] <= '9')
        value = value * 10 + static_cast<ULONG>(command[p++] - '0');
    SetColor(value);
    return TRUE;
}

void CQBPanel::Refresh()
{
    if (m_pHost)
        m_pHost->OnPanelRepaint();
}

CQBPanel* CQBPanel::CreateByType(const std::string& typeName, const std::string& state)
{
    if (typeName != "base")
        return nullptr;
    auto* panel = new CQBPanel(0);
    // The new panel is hidden before its state is read, and the caller receives it hidden and has
    // to show and own it.
    panel->Show(FALSE);
    if (!panel->ReadState(state)) {
        delete panel;
        return nullptr;
    }
    return panel;
}

void CQBPanel::SetColor(COLORREF colour)
{
    m_colour = colour;
    Refresh();
}

CGridPage* CQBPanel::GetPage() const
{
    return m_pCell ? m_pCell->GetPage() : nullptr;
}

int CQBPanel::GetCellId() const
{
    return m_pCell ? m_pCell->GetId() : -1;
}

int CQBPanel::GetPageIndex() const
{
    CGridPage* page = GetPage();
    return page ? page->GetIndex() : -1;
}

CQBPanel* CQBPanel::GetMirrorPanel() const
{
    CPageCell* mirror = m_pCell ? m_pCell->GetMirrorCell() : nullptr;
    return mirror ? mirror->GetContent() : nullptr;
}

// A panel without a cell is no placeholder; it takes a cell whose content is another panel or
// nothing.
BOOL CQBPanel::IsPlaceholder() const
{
    return m_pCell && m_pCell->GetContent() != this;
}

BOOL CQBPanel::IsInDisplayedPage() const
{
    return IsPlaceholder() && GetPage()->IsInDisplaySet();
}

BOOL CQBPanel::IsMirrored() const
{
    CGridPage* page = GetPage();
    return !IsPlaceholder() && page && page->IsRecording();
}

BOOL CQBPanel::IsActiveInPage() const
{
    CGridPage* page = GetPage();
    // The content is compared rather than the cell, so a placeholder is not active merely because
    // its cell is.
    return page && page->GetActiveCell() && page->GetActiveCell()->GetContent() == this;
}

void CQBPanel::ActivateInPage()
{
    if (CGridPage* page = GetPage())
        page->ActivateAndSelect(this);
}

// Forgets the cell in either case, but empties it only when this panel is its content. The
// OnLeaveCell hook is not called here; ReleaseFromCell does that.
void CQBPanel::LeaveCell()
{
    if (!m_pCell)
        return;
    if (m_pCell->GetContent() == this)
        m_pCell->ReplacePanel(nullptr);
    m_pCell = nullptr;
}

BOOL CQBPanel::ReleaseFromCell()
{
    if (!m_pCell || m_pCell->GetContent() != this)
        return FALSE;
    // The hook runs before the cell is emptied, while the panel can still reach its cell and page.
    // A placeholder never gets this far.
    OnLeaveCell();
    m_pCell->ReplacePanel(nullptr);
    return TRUE;
}

void CQBPanel::DistributeCommand(const std::string& command, int flags)
{
    // The command runs here first and is then sent on whatever it returned, provided the panel is
    // the content of a cell on a recording page.
    ExecuteCommand(command);
    CGridPage* page = GetPage();
    if (!command.empty() && IsMirrored() && page)
        page->SendPanelCommand(GetCellId(), command, flags);
}

void CQBPanel::MoveToRect(const RECT& rect)
{
    m_rect = rect;
    if (m_pHost)
        m_pHost->OnPanelMoved(rect);
    Refresh();
}

void CQBPanel::Park()
{
    // Parking twice must not replace the saved rectangle with the empty one set below.
    if (!m_parked)
        m_parkedRect = m_rect;
    m_parked = TRUE;
    m_rect = RECT {};
    if (m_pHost)
        m_pHost->OnPanelMoved(m_rect);
}

void CQBPanel::Unpark(BOOL stay)
{
    BOOL wasParked = m_parked;
    m_parked = FALSE;
    // Without the wasParked test, a panel that was not parked would jump to an old or unset
    // rectangle. With stay the mark is cleared and the current rectangle is kept.
    if (!stay && wasParked) {
        m_rect = m_parkedRect;
        if (m_pHost)
            m_pHost->OnPanelMoved(m_rect);
    }
}

void CQBPanel::Show(BOOL shown)
{
    m_shown = shown;
    if (m_pHost)
        m_pHost->OnPanelShown(shown);
}

BOOL CQBPanel::BeginDrag(int x, int y)
{
    if (m_fullScreen || m_dragging)
        return FALSE;
    // The source is remembered before the release, because EndDrag requires that the panel has no
    // owner by then.
    m_pDragSource = m_pOwner;
    // Rectangle and point are taken before the release, while the window is still where the drag
    // began. A host that cannot tell its screen rectangle returns an empty one, and m_rect is used
    // instead.
    RECT dragRect = m_pHost ? m_pHost->GetScreenRect() : m_rect;
    if (dragRect.right <= dragRect.left || dragRect.bottom <= dragRect.top)
        dragRect = m_rect;
    POINT point = m_pHost ? m_pHost->ClientToScreen(POINT { x, y }) : POINT { x, y };
    if (m_pOwner && !m_pOwner->ReleasePanel(this)) {
        m_pDragSource = nullptr;
        return FALSE;
    }
    m_dragging = TRUE;
    // The home point is the centre of the starting rectangle, where EndDrag drops the panel when
    // it goes back: 100 to 300 across and 50 to 150 down give (200, 100).
    m_dragHomeX = (dragRect.left + dragRect.right) / 2;
    m_dragHomeY = (dragRect.top + dragRect.bottom) / 2;
    m_dragPoint = point;
    if (m_pHost)
        m_pHost->OnPanelDragStart();
    return TRUE;
}

void CQBPanel::DragTo(int x, int y)
{
    if (!m_dragging)
        return;
    // The window moves along with the mouse, so client points of two calls cannot be compared;
    // screen points can. From (500, 300) to (510, 295) the rectangle shifts by 10 and -5 and keeps
    // its size.
    POINT point = m_pHost ? m_pHost->ClientToScreen(POINT { x, y }) : POINT { x, y };
    int dx = point.x - m_dragPoint.x;
    int dy = point.y - m_dragPoint.y;
    m_dragPoint = point;
    RECT moved { m_rect.left + dx, m_rect.top + dy, m_rect.right + dx, m_rect.bottom + dy };
    m_rect = moved;
    if (m_pHost)
        m_pHost->OnPanelMoved(m_rect);
}

BOOL CQBPanel::EndDrag(
    int x, int y, CQBPanel** displaced, CPanelContainer* target, BOOL returnToSource)
{
    if (m_fullScreen)
        return FALSE;
    if (displaced)
        *displaced = nullptr;
    // A panel that has an owner is not free to be dropped, so it must have been released first.
    if (m_pOwner)
        return FALSE;
    POINT screen = m_pHost ? m_pHost->ClientToScreen(POINT { x, y }) : POINT { x, y };
    // A target given by the caller wins over the container under the point.
    if (!target)
        target = ContainerFromPoint(screen.x, screen.y);
    BOOL result = FALSE;
    if (target)
        result = target->DropPanel(screen.x, screen.y, this, displaced);
    BOOL giveBack = FALSE;
    // With returnToSource the panel goes to its source when no container took it, or when the one
    // that did asks for it through NeedsSourceRelease. The result is then the source's answer.
    if (result && returnToSource)
        giveBack = target->NeedsSourceRelease(m_pDragSource);
    else if (!result && returnToSource)
        giveBack = TRUE;
    if (giveBack && m_pDragSource)
        result = m_pDragSource->DropPanel(m_dragHomeX, m_dragHomeY, this, displaced);
    // After a failed drop the drag and its source are kept, so the panel can be moved on and
    // EndDrag called again.
    if (result) {
        m_dragging = FALSE;
        m_pDragSource = nullptr;
    }
    return result;
}

std::string MakeUndefinedPlaceName()
{
    std::string text;
    AppendStringToken(text, "undef");
    return text;
}

std::string MakeNonePlaceName()
{
    std::string text;
    AppendStringToken(text, "none");
    return text;
}

// Tries the cases in order: an image without a cell on a study card, then one in the report or the
// print card, and last the content of a grid cell. What fits none of them is "undef".
std::string CQBPanel::GetPlaceName() const
{
    CGridPage* page = GetPage();
    CGridPageSet* set = page ? page->GetPageSet() : nullptr;
    std::string text;
    // A thumbnail is named by its study panel and the series it shows.
    auto* container = dynamic_cast<CCardContainer*>(m_pOwner);
    CCardPanel* card = container ? container->GetCardPanel() : nullptr;
    std::string studyPlace;
    CDcvGroup* group = nullptr;
    if (!m_pCell && card && GetTypeName() == "image"
        && ViewerObjects().StudyCardItem(card, this, studyPlace, group)) {
        if (!group)
            return MakeUndefinedPlaceName();
        AppendStringToken(text, studyPlace);
        return text + ViewerCollab().MakeGroupRef(group);
    }
    if (!m_pCell && GetTypeName() == "image") {
        // Figures of the report card and pages of the print card are named by position.
        int index = ViewerReports().FindFigureItemIndex(this);
        const char* kind = "reportpanel";
        // A negative index means not found, so the print card is searched only after the report
        // card. Figure 3 becomes the tokens "reportpanel" and 3, which FindPanelByPlaceName reads
        // back in that order.
        if (index < 0) {
            index = ViewerPrint().FindImagePanelIndex(this);
            kind = "printpanel";
        }
        if (index < 0)
            return MakeUndefinedPlaceName();
        AppendStringToken(text, kind);
        AppendIntToken(text, index);
        return text;
    }
    // Only the content of a cell is named by its cell; a placeholder has no place of its own.
    if (!set || IsPlaceholder())
        return MakeUndefinedPlaceName();
    AppendStringToken(text, set->IsDisplayedSet() ? "maincoll" : "thumbcoll");
    return text + set->FormatPlacePath(this);
}

std::string GetPanelPlaceName(const CQBPanel* panel)
{
    if (!panel)
        return MakeNonePlaceName();
    std::string place = panel->GetPlaceName();
    return place.empty() ? MakeUndefinedPlaceName() : place;
}

// The first token selects where to look and the rest of the text is read from the cursor behind
// it. "undef" and "none" match no kind, so they end with a null set and give null.
CQBPanel* FindPanelByPlaceName(const std::string& place)
{
    const char* cursor = place.c_str();
    std::string kind;
    if (!ParseStringToken(cursor, kind))
        return nullptr;
    if (kind == "thumbpanel" || kind == "monitorpanel") {
        CDcvGroup* group = ViewerCollab().FindGroupByRef(cursor);
        return group ? ViewerObjects().StudyCardGroupPanel(kind == "thumbpanel" ? 1 : 0, group)
                     : nullptr;
    }
    if (kind == "reportpanel" || kind == "printpanel") {
        int index = 0;
        if (!ParseIntToken(cursor, index))
            return nullptr;
        if (kind == "reportpanel")
            return ViewerReports().GetFigureItemPanel(index);
        return ViewerPrint().GetImagePanel(index);
    }
    // Both grid kinds start from the displayed set, "thumbcoll" through its mirror set; without a
    // displayed set the result is null.
    CGridPageSet* set = nullptr;
    if (kind == "maincoll")
        set = ViewerObjects().DisplayPageSet();
    else if (kind == "thumbcoll" && ViewerObjects().DisplayPageSet())
        set = ViewerObjects().DisplayPageSet()->GetMirrorSet();
    return set ? set->FindPanelByPath(cursor) : nullptr;
}
