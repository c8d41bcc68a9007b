// Input given to the main frames' windows as the window system hands it over, for the on-screen
// tests that drive the program without the X server.
#pragma once

#include "app/AppMainFrames.h"
#include "app/AppViews.h"
#include "frames/QBMasterFrm.h"
#include "platform/PrivateMessages.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelWnd.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

namespace main_frame_input
{

inline void Settle()
{
    for (int i = 0; i < 4; ++i) {
        CPrivateMessages::Pump();
        QApplication::processEvents();
    }
}

inline void ClickPanel(CImagePanel* panel)
{
    CImagePanelWnd* window = panel->GetWindow();
    ASSERT_NE(window, nullptr);
    const QPointF at(window->width() / 2.0, window->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, window->mapToGlobal(at), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, window->mapToGlobal(at), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window, &release);
    Settle();
}

// The first panel of the grid that shows `tiles` tiles, clicked; null, failing the test, when
// none does.
inline CImagePanel* ClickPanelShowing(size_t tiles)
{
    for (CImagePanel* panel : AppViews().GetGridImagePanels())
        if (panel->GetTiles().size() == tiles) {
            ClickPanel(panel);
            return panel;
        }
    ADD_FAILURE() << "no panel shows " << tiles << " tiles";
    return nullptr;
}

// A key pressed in the master frame, as the window system hands it over.
inline void PressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWindow* window = AppMainFrames().m_pMasterFrame->windowHandle();
    ASSERT_NE(window, nullptr);
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(window, &release);
    Settle();
}

} // namespace main_frame_input
