// The print card's frame: the print control dialog in a bar at the top, the card container with
// the print panel below it.
#pragma once

#include "frames/CardFrame.h"

#include <QRect>

class CPrintControlDlg;
class CPrintPanel;

class CPrintFrame : public CCardFrame
{
public:
    CPrintFrame();
    ~CPrintFrame() override;

    // The bar and the control dialog in it, linked both ways with the panel; FALSE when they
    // cannot be made (the bar is then gone).
    BOOL CreateControlBar(CPrintPanel* panel);
    BOOL HasControlBar() const { return m_pBar != nullptr; }
    CPrintControlDlg* GetControlDialog() const { return m_pDialog; }
    // The control dialog went with the panel's close.
    void ForgetControlDialog() { m_pDialog = nullptr; }
    // When the card is built and its page is empty, the active image panel is dropped on it
    // with the current drop mode.
    void AddActivePanelIfEmpty();

    int GetBarHeight() const { return m_barHeight; }
    void SetBarHeight(int height);
    // The container fills the client area below the bar, within the edges.
    void FitContainer();
    int GetMenuBarHeight() const;
    // Whether a frame rectangle would show its caption on a present screen.
    bool IsPlacementOnScreen(const QRect& rect) const;
    void SetInitialised() { m_initialised = true; }
    bool IsInitialised() const { return m_initialised; }

    QSize MinimumTrackSize() const override { return QSize(120, 80); }

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CPrintPanel* GetPrintPanel() const;

    QWidget* m_pBar = nullptr;
    CPrintControlDlg* m_pDialog = nullptr;
    int m_barHeight = 0;
    bool m_initialised = false;
};
