/*
 * Feeds hand-built input to a tile view and provides the fixture that opens a study for it. Mouse
 * events go to the top-level window's native handle, so Qt routes them to a widget as it does real
 * input, while key events go straight to the view. Drag is built on SendMouse and Click on Drag,
 * which settles the event loop at the end. The fixture changes application-wide trackers and
 * modes, so TearDown resets them before the base class runs its own.
 */
#pragma once

// What the tile mouse test files share: the fixture with its served study, and the mouse and
// key events they send.

#include "app/AppModes.h"
#include "app/AppSettings.h"
#include "app/AppViews.h"
#include "platform/DialogService.h"
#include "support/ServedStudyScreen.h"
#include "viewer/TileView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace tile_mouse_test
{

// held is the button state after the event: a left drag sends press (Left, Left), moves (NoButton,
// Left) and release (Left, NoButton).
inline void SendMouse(CTileView* view, QEvent::Type type, Qt::MouseButton button,
    Qt::MouseButtons held, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget* top = view->window();
    // A failure here returns from this helper only; the caller carries on.
    ASSERT_NE(top->windowHandle(), nullptr);
    const QPoint p = view->mapTo(top, at);
    QMouseEvent event(type, p, top->mapToGlobal(p), button, held, mods);
    QApplication::sendEvent(top->windowHandle(), &event);
}

// Press at from, one move to every point of path, release at the last.
inline void Drag(CTileView* view, Qt::MouseButton button, QPoint from,
    const std::vector<QPoint>& path, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    SendMouse(view, QEvent::MouseButtonPress, button, button, from, mods);
    for (const QPoint& p : path)
        SendMouse(view, QEvent::MouseMove, Qt::NoButton, button, p, mods);
    SendMouse(view, QEvent::MouseButtonRelease, button, Qt::NoButton,
        path.empty() ? from : path.back(), mods);
    Settle();
}

// With an empty path, the release falls on the press point.
inline void Click(CTileView* view, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    Drag(view, Qt::LeftButton, at, {}, mods);
}

inline void SendKey(CTileView* view, QEvent::Type type, int key, Qt::KeyboardModifiers mods)
{
    QKeyEvent event(type, key, mods);
    QApplication::sendEvent(view, &event);
}

class CTileMouseTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenServedStudy("sample_study", kSampleStudyUid));
        // The lambda captures this, so it must be cleared before the fixture is destroyed.
        // Returning nullptr picks no menu entry.
        CQBMainFrm::SetPopupTracker([this](QMenu&, const QPoint&) -> QAction* {
            ++m_generalMenus;
            return nullptr;
        });
        AppModes().SetCursorMode(0);
        AppSettings().m_centerZoom = TRUE;
        m_panel = ShownImageView();
        ASSERT_NE(m_panel, nullptr);
        m_view = m_panel->GetCurrentTileView();
        ASSERT_NE(m_view, nullptr);
        ASSERT_GT(m_view->width(), 100);
        ASSERT_GT(m_view->height(), 100);
        // Paints synchronously, before a test sends its first event.
        m_view->repaint();
    }

    void TearDown() override
    {
        CQBMainFrm::SetPopupTracker({});
        SetAnnotationMenuTracker({});
        if (AppModes().m_toolMode != 0)
            AppModes().SelectAnnotationTool(AppModes().m_toolMode);
        AppModes().SetCursorMode(0);
        CServedStudyScreenTest::TearDown();
    }

    // Every tile of the panel at 1:1.
    void ZoomOne()
    {
        m_panel->MoveImgZoomFactor(1, 1.0, 1.0, TRUE, FALSE, FALSE);
        Settle();
    }

    QPoint Centre() const { return QPoint(m_view->width() / 2, m_view->height() / 2); }

    CTileView* m_view = nullptr;
    CImagePanel* m_panel = nullptr;
    int m_generalMenus = 0;
    CScriptedDialogs m_dialogs;
};

} // namespace tile_mouse_test
