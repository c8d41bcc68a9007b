// A dialog bar: the controls of one bar laid out in one of its three forms (docked at the top or
// bottom, docked at a side, floating), inside the dock window its holder keeps. The holder makes
// a new bar whenever the side changes. Controls are found by their control ids; a control's
// command goes to the bar first and then to the frame's command routing.
#pragma once

#include "platform/WinTypes.h"

#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

class CBarHolder;

// Where each bar's pictures start in the application's button images, in the order the bars use
// them.
namespace BarImage
{
constexpr int kToolbox = 0; // 1020-1025, 1048-1053, 32813, 32814, 3690, 3691
constexpr int kStandard = 16; // 1060-1065
constexpr int kOrientation = 22; // 1070-1073
constexpr int kAnnotation = 26; // 1030-1040
constexpr int kTileLayouts = 37; // 33040-33049
constexpr int kGridLandscape = 47; // eleven each
constexpr int kGridPortrait = 58;
constexpr int kLink = 69; // previous and next frame
constexpr int kCyclic = 71;
constexpr int kReverse = 72;
constexpr int kAudio = 73; // play, stop, record, delete rest
constexpr int kFullReport = 77;
constexpr int kReportPanel = 78;
} // namespace BarImage

class CT3Image;
class QBoxLayout;

class CT3DialogBar : public QWidget
{
public:
    static constexpr int kMinimumSide = 8;

    // vertical: the controls run top to bottom (a side bar, or a floating form of that shape).
    CT3DialogBar(CBarHolder* holder, int orientation, BOOL vertical);
    ~CT3DialogBar() override;

    CBarHolder* GetHolder() const { return m_pHolder; }
    // Its holder is going: from now on the controls' notifications reach no one (hiding the
    // dock moves the focus out of an edit while the holder is half torn down).
    void Detach() { m_detached = TRUE; }
    BOOL IsDetached() const { return m_detached; }
    int GetOrientation() const { return m_orientation; }
    BOOL IsVertical() const { return m_vertical; }

    // Adds a control to the bar's layout under its id (the control's id is set), with its tool
    // tip.
    void AddItem(UINT id, QWidget* control, const char* tip = nullptr, int stretch = 0);
    // A button of the bar with its picture, taken by position from the application's button
    // images.
    class CT3Button* AddButton(UINT id, int image, const char* tip, const char* text = nullptr);
    // Starts a new group of controls: a small gap.
    void AddGap();
    QWidget* GetItem(UINT id) const;
    const std::vector<QPointer<QWidget>>& GetItems() const { return m_items; }
    // Changes a control's id, by which a button changes its command; the previous id, 0 without
    // that control.
    UINT SetItemId(UINT id, UINT newId);
    void SetItemText(UINT id, const std::string& text);
    std::string GetItemText(UINT id) const;
    // For a button: its picture.
    void SetItemColors(UINT id, const CT3Image* image);

    QSize minimumSizeHint() const override { return QSize(kMinimumSide, kMinimumSide); }

    // Refreshes what the controls show (pictures, values); nothing in the base.
    virtual void UpdateControls() { }
    // A control's notification: the bar's own handling, else a click goes to the frame's
    // command routing. TRUE when someone took it.
    virtual BOOL OnBarCommand(UINT id, UINT notification);
    // A slider moved; code is the scroll code (5 while the thumb is dragged).
    virtual void OnBarScroll(UINT /*id*/, int /*code*/) { }
    // A button was double-clicked.
    virtual void OnButtonDoubleClick(UINT /*id*/) { }
    // The frame's update handlers enable and tick the bar's controls, as on idle.
    void UpdateCommandStates();
    // The application's button image at a position; null when there is none.
    static const CT3Image* ButtonImage(int index);
    // Sends a command to the frame that holds the bar.
    BOOL SendFrameCommand(UINT id);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CBarHolder* m_pHolder;
    int m_orientation;
    BOOL m_vertical;
    BOOL m_detached = FALSE;
    QBoxLayout* m_pLayout;
    std::vector<QPointer<QWidget>> m_items;
};

// The current tile of the application's active image panel, read without side effects; the
// bars' idle updates only look at tiles that are still shown.
class CImageTile* ShownActiveTile();

// Passes a control's notification to the bar it sits on, with the control's id or the one given.
void NotifyBar(QWidget* control, UINT notification, UINT id = 0);
