// Keys and the annotation menu of a tile view: Ctrl with the direction keys moves the selected
// annotation, Tab steps its grabbed part, the calibration-ruler tool steps with "+" and "-" or
// the middle button, and the right release over a selected annotation opens its menu.
#include "viewer/TileView.h"

#include "annotations/Annotation.h"
#include "annotations/AnnotationList.h"
#include "annotations/RulerAnnotation.h"
#include "annotations/SpineLabelAnnotation.h"
#include "annotations/SpineLabelDialog.h"
#include "base/FrameMessages.h"
#include "base/PanelKinds.h"
#include "base/ResourceStrings.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/ViewerHost.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QPointer>

namespace
{

constexpr UINT kVkTab = 9;
constexpr UINT kMkControl = 0x0008;
constexpr int kCalibrationTool = 12;

constexpr UINT kAnnotationMenu = 147;
constexpr UINT kDeleteSelectedCommand = 32991;
constexpr UINT kDeleteAllCommand = 32992;
constexpr UINT kChangeColorCommand = 32993;
constexpr UINT kShowIndexCommand = 32994;
constexpr UINT kShowValueCommand = 32995;
// The option and edit commands are not in the static table below. PrepareAnnotationMenu inserts
// them when the selected annotation supplies a text for them.
constexpr UINT kOptionCommand = 32996;
constexpr UINT kEditCommand = 32997;
constexpr UINT kCancelCommand = 32990;
constexpr UINT kFontSizeCommand = 33104;
constexpr UINT kSpineLabelSizeCommand = 33401;

// One row of the static menu table. The id goes into QAction::data, where both FindCommand and the
// switch in ShowAnnotationMenu look for it. The text is null for a separator, so the id has to be
// tested before the text is used.
struct CMenuEntry {
    UINT id; // 0: separator
    const char* text;
};

// Menu 147, popup "Annotation".
constexpr CMenuEntry kAnnotationMenuItems[] = {
    { kDeleteSelectedCommand, "Delete &selected" },
    { kDeleteAllCommand, "Delete &all" },
    { 0, nullptr },
    { kFontSizeCommand, "&Font size ..." },
    { 0, nullptr },
    { kChangeColorCommand, "Change &color ..." },
    { kShowIndexCommand, "Show &index" },
    { kShowValueCommand, "Show &value" },
    { 0, nullptr },
    { kSpineLabelSizeCommand, "S&pine label size ..." },
    { 0, nullptr },
    { kCancelCommand, "Cancel" },
};

// One step in screen directions, with y growing downwards, so Up is dy -1.
struct CKeyDelta {
    UINT key;
    int dx;
    int dy;
};

// The four corner keys move diagonally: Home (36) gives (-1, -1), one step left and one up at
// once.
constexpr CKeyDelta kKeyDeltas[] = {
    { 38, 0, -1 }, // Up
    { 40, 0, 1 }, // Down
    { 37, -1, 0 }, // Left
    { 39, 1, 0 }, // Right
    { 36, -1, -1 }, // Home
    { 35, -1, 1 }, // End
    { 33, 1, -1 }, // Page Up
    { 34, 1, 1 }, // Page Down
};

// Returns null when the command is not in the menu, which is normal once PrepareAnnotationMenu has
// removed an entry. Separators are skipped because they carry no id.
QAction* FindCommand(QMenu* menu, UINT id)
{
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && action->data().toUInt() == id)
            return action;
    return nullptr;
}

// The setter and ShowAnnotationMenu share this one object through the reference. It is built on
// the first call, and as long as it is empty the menu runs through QMenu::exec.
std::function<QAction*(QMenu&, const QPoint&)>& MenuTrackerSlot()
{
    static std::function<QAction*(QMenu&, const QPoint&)> tracker;
    return tracker;
}

} // namespace

// The tracker replaces the modal QMenu::exec: it gets the finished menu and the global position,
// and returns the picked action, or null for no choice. Passing an empty function brings exec
// back.
void SetAnnotationMenuTracker(std::function<QAction*(QMenu&, const QPoint&)> tracker)
{
    MenuTrackerSlot() = std::move(tracker);
}

// Returns TRUE for a message used up here. The calibration tool is served first, but apart from
// the two cursor steps its messages fall through to the selected annotation. A Ctrl press, for
// instance, refreshes the cursor, is noted as activity and then still reaches Select().
BOOL CTileView::PreTranslateMessage(UINT message, UINT key, UINT flags)
{
    if (!m_pTile)
        return FALSE;
    if (ViewerModes().ToolMode() == kCalibrationTool) {
        if (message == WM_KEYDOWN && ViewerModes().NoDrag() && !(flags & kMkControl)
            && (key == VK_ADD || key == VK_SUBTRACT)) {
            ViewerModes().StepCursorMode(key == VK_ADD ? 1 : -1);
            return TRUE;
        }
        // UpdateKeyState stands last in the condition, so it runs only for Shift and Ctrl
        // messages, and the cursor is refreshed only when it returns true.
        if ((message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYUP)
            && (key == VK_SHIFT || key == VK_CONTROL) && ViewerModes().UpdateKeyState())
            ViewerModes().RefreshCursor(0);
        // The press only arms the step and the release carries it out. A release without an armed
        // press does nothing, and the flag is cleared before the step, so one press steps once at
        // most.
        if (message == WM_MBUTTONDOWN || message == WM_MBUTTONDBLCLK) {
            ViewerModes().MiddleButtonPending() = TRUE;
        } else if (message == WM_MBUTTONUP && ViewerModes().NoDrag() && ViewerModes().MiddleButtonPending()
            && ViewerSettings().MiddleButtonStep()) {
            ViewerModes().MiddleButtonPending() = FALSE;
            ViewerModes().StepCursorMode((flags & MK_SHIFT) ? -1 : 1);
            return TRUE;
        }
        const bool noted = message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYUP
            || message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP
            || message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK
            || message == WM_MOUSEWHEEL || message == WM_MBUTTONDOWN || message == WM_MBUTTONUP
            || message == WM_MBUTTONDBLCLK;
        if (noted)
            ViewerModes().NoteActivity(message);
    }
    if (ViewerModes().ToolMode() == 0)
        return FALSE;
    CAnnotation* selected = GetSelectedAnnotation();
    if (!selected)
        return FALSE;
    // Opens the keyboard move: the direction keys shift the annotation while Ctrl is down, and the
    // Ctrl release below closes the move through FinishAnnotationMove.
    if (message == WM_KEYDOWN && key == VK_CONTROL) {
        selected->Select();
        update();
        return TRUE;
    }
    // The Tab press is swallowed and the step waits for the release, so auto-repeat of a held key
    // does not run through the grab modes.
    if (message == WM_KEYDOWN && key == kVkTab)
        return TRUE;
    if (message == WM_KEYDOWN && (flags & kMkControl)) {
        for (const CKeyDelta& d : kKeyDeltas) {
            if (d.key != key)
                continue;
            // Pointers turn their own way; every kind moves through its own virtual.
            RECT changed {};
            // The call needs a rectangle for the changed area, but it is not read here because
            // update() repaints the whole view.
            selected->MoveByScreenDelta(d.dx, d.dy, m_pTile, changed);
            update();
            return TRUE;
        }
        // Other Ctrl combinations are left to the caller.
        return FALSE;
    }
    // With Alt held, Windows reports the release as WM_SYSKEYUP, so both messages must end the
    // move.
    if ((message == WM_KEYUP || message == WM_SYSKEYUP) && key == VK_CONTROL) {
        m_confined = FALSE;
        return FinishAnnotationMove();
    }
    if (message == WM_KEYUP && key == kVkTab) {
        m_pTile->StepGrabMode((flags & MK_SHIFT) ? -1 : 1);
        return TRUE;
    }
    return FALSE;
}

// Ends a move by what EndDrag reports. TRUE means the annotation stays and its new position has
// been passed on; FALSE means there was nothing to finish, or it was deleted or put back.
BOOL CTileView::FinishAnnotationMove()
{
    CAnnotation* selected = GetSelectedAnnotation();
    if (!selected || !m_pTile || !m_pPanel)
        return FALSE;
    const int result = selected->EndDrag(m_pTile);
    auto* spine = dynamic_cast<CSpineLabelAnnotation*>(selected);
    BOOL kept = TRUE;
    if (result == kRemoveAnnotation) {
        m_pTile->DeleteSelectedAnnotation();
        kept = FALSE;
    } else if (result == kOutOfImage || result == kEmptyAnnotation) {
        QWidget* owner = m_pPanel->IsFullScreen() ? window() : nullptr;
        const int answer = ViewerFrames().MessageBoxOwned(owner,
            LoadResourceString(result == kOutOfImage ? 40035 : 40036), LoadResourceString(40003),
            MB_YESNOCANCEL | MB_ICONQUESTION);
        // Yes deletes and Cancel restores the saved state. No matches neither branch, so kept
        // stays TRUE and the annotation is committed where it now lies.
        if (answer == IDYES) {
            m_pTile->DeleteSelectedAnnotation();
            kept = FALSE;
        } else if (answer == IDCANCEL) {
            // The restore has to come before UpdateModelPosition, or the label model would receive
            // the dragged position instead of the old one.
            selected->RestoreState();
            repaint();
            if (spine)
                spine->UpdateModelPosition();
            kept = FALSE;
        }
    }
    // The grab is released on every outcome, deletion and Cancel included. After a deletion kept
    // is FALSE, which keeps the block below away from the old pointers.
    m_grabbedHandle = 0;
    HoldEveryMotion(false);
    if (kept) {
        m_pTile->InvalidateOverlayText(2);
        // The label's other copies follow this one through the label model; every other kind
        // sends its moved record to the other tiles of the image.
        if (!spine)
            m_pTile->CommitSelectedAnnotation();
        else if (GetPanelKind() == kPanelImageView)
            spine->UpdateModelPosition();
    }
    return kept;
}

// ---- The annotation menu ----

void CTileView::PrepareAnnotationMenu(QMenu* menu)
{
    if (!menu || !m_pTile)
        return;
    // The calibration tool has its own group of annotations. A selection counts only when the
    // current group has any, and OnDeleteAll picks its group by the same test.
    const BOOL calibration = ViewerModes().ToolMode() == kCalibrationTool;
    const BOOL group = m_pTile->GetAnnotationList().HasAnnotations(calibration);
    CAnnotation* selected = group ? GetSelectedAnnotation() : nullptr;
    const int type = selected ? selected->GetType() : 0;
    auto enable = [menu](UINT id, bool on) {
        if (QAction* a = FindCommand(menu, id))
            a->setEnabled(on);
    };
    auto remove = [menu](UINT id) {
        if (QAction* a = FindCommand(menu, id))
            menu->removeAction(a);
    };
    enable(kDeleteSelectedCommand, selected != nullptr);
    enable(kDeleteAllCommand, group != FALSE);
    enable(kChangeColorCommand, selected != nullptr);
    enable(kShowIndexCommand, selected != nullptr);
    enable(kShowValueCommand, selected != nullptr);
    // Entries that do not fit the type are removed, not greyed. With nothing selected the type is
    // 0, so the spine label size goes too. QMenu by default collapses the separators left side by
    // side.
    if (type != kSpineLabelAnnotation)
        remove(kSpineLabelSizeCommand);
    if (type == kTextAnnotation || type == kSpineLabelAnnotation)
        remove(kShowValueCommand);
    if (QAction* index = FindCommand(menu, kShowIndexCommand)) {
        index->setCheckable(true);
        index->setChecked(selected && selected->m_showIndex);
    }
    if (QAction* value = FindCommand(menu, kShowValueCommand)) {
        value->setCheckable(true);
        value->setChecked(selected && selected->m_showValue);
    }
    if (!selected)
        return;
    // Before the last separator and "Cancel".
    auto insert = [menu](UINT id, const char* text) {
        const QList<QAction*> actions = menu->actions();
        // For a ruler 11 of the 12 table entries remain, so index 9 is the separator before
        // "Cancel" and the new entry lands above it. The index is worked out afresh for each
        // insertion, which puts edit below option. A null position would append.
        QAction* before = actions.size() >= 2 ? actions[actions.size() - 2] : nullptr;
        auto* action = new QAction(QString::fromLatin1(text), menu);
        action->setData(id);
        menu->insertAction(before, action);
        return action;
    };
    if (const char* option = selected->GetOptionCommandText()) {
        QAction* a = insert(kOptionCommand, option);
        a->setCheckable(true);
        auto* ruler = dynamic_cast<CRulerAnnotation*>(selected);
        a->setChecked(ruler && ruler->m_tickMarks);
    }
    if (const char* edit = selected->GetEditCommandText())
        insert(kEditCommand, edit);
}

void CTileView::ShowAnnotationMenu(POINT point)
{
    QMenu menu;
    menu.setObjectName(QString::number(kAnnotationMenu));
    menu.setTitle("Annotation");
    for (const CMenuEntry& e : kAnnotationMenuItems) {
        if (!e.id) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromLatin1(e.text));
        action->setData(e.id);
    }
    PrepareAnnotationMenu(&menu);
    const QPoint screen = mapToGlobal(QPoint(point.x, point.y));
    // The menu runs a nested event loop in which this view can be destroyed. The guarded pointer
    // then turns null, and no member may be touched after that.
    QPointer<CTileView> self(this);
    auto& tracker = MenuTrackerSlot();
    QAction* picked = tracker ? tracker(menu, screen) : menu.exec(screen);
    // A tracker can hand back any action, so a disabled one is turned down here. The picked action
    // belongs to the local menu and is valid only until this method returns.
    if (!self || !picked || !picked->isEnabled())
        return;
    switch (picked->data().toUInt()) {
    case kDeleteSelectedCommand:
        OnDeleteSelected();
        break;
    case kDeleteAllCommand:
        OnDeleteAll();
        break;
    case kChangeColorCommand:
        OnChangeColor();
        break;
    case kShowIndexCommand:
        OnShowIndex();
        break;
    case kShowValueCommand:
        OnShowValue();
        break;
    case kOptionCommand:
        OnTickMarks();
        break;
    case kEditCommand:
        OnEditAnnotation();
        break;
    case kFontSizeCommand:
        OnFontSize();
        break;
    case kSpineLabelSizeCommand:
        OnSpineLabelSize();
        break;
    default:
        break;
    }
}

// This handler and those below test the tile again: after the menu closes, ShowAnnotationMenu
// checks only that the view still exists, not that it still has a tile.
void CTileView::OnDeleteSelected()
{
    if (m_pTile)
        m_pTile->DeleteSelectedAnnotation();
}

void CTileView::OnDeleteAll()
{
    if (m_pTile)
        m_pTile->DeleteAllAnnotations(ViewerModes().ToolMode() == kCalibrationTool ? 1 : 0);
}

void CTileView::OnChangeColor()
{
    if (m_pTile)
        m_pTile->ChangeSelectedAnnotationColor();
}

void CTileView::OnShowIndex()
{
    if (m_pTile)
        m_pTile->ToggleSelectedShowIndex();
}

void CTileView::OnShowValue()
{
    if (m_pTile)
        m_pTile->ToggleSelectedShowValue();
}

void CTileView::OnTickMarks()
{
    if (m_pTile)
        m_pTile->ToggleSelectedTickMarks();
}

void CTileView::OnEditAnnotation()
{
    if (m_pTile)
        m_pTile->EditSelectedAnnotation();
}

void CTileView::OnFontSize()
{
    if (!m_pTile)
        return;
    ViewerFrames().ShowOverlayFontSizeDialog(parentWidget());
}

void CTileView::OnSpineLabelSize()
{
    if (!m_pTile)
        return;
    // OnInitDialog is called by hand, and the dialog is shown only when it succeeds.
    CSpineLabelSizeDialog dialog(parentWidget());
    if (dialog.OnInitDialog())
        ViewerFrames().DoModalDialog(&dialog);
}
