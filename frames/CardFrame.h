// The floating frames of the cards: a tool window with a small caption and no taskbar button
// whose client view hosts one card panel. The frame keeps its placement in a profile section of
// its own, can stay on top of the other windows, hides instead of closing and tells the
// application when it is activated.
#pragma once

#include "platform/WinTypes.h"
#include "viewer/CardPanel.h"

#include <QMainWindow>

#include <memory>
#include <string>

class CCardFrame;
class CCmdUI;

// The client area of a card frame: its hosted panel always fills it.
class CCardClient : public QWidget
{
public:
    explicit CCardClient(CCardFrame* frame);
    CCardFrame* GetFrame() const { return m_pFrame; }

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CCardFrame* m_pFrame;
};

class CCardFrame : public QMainWindow
{
public:
    // The version of the saved bar state that the frames read.
    static constexpr const char* kFrameVersion = "330103";

    CCardFrame();
    ~CCardFrame() override;

    // Sets the frame up from its resource: title, menu and client view, then the concrete
    // frame's own creation. FALSE when the resource is unknown or the creation fails.
    virtual BOOL LoadFrame(UINT resourceId);
    UINT GetResourceId() const { return m_resourceId; }
    // Moves the frame into or out of the topmost band; returns the state asked for.
    BOOL SetKeepOnTop(BOOL onTop, BOOL activate);
    BOOL IsKeepOnTop() const;
    // Set while the card counts as shown: on activation and when the application shows it.
    BOOL IsShownFlag() const { return m_shown; }
    void SetShownFlag(BOOL shown) { m_shown = shown; }
    void SetHideWhenDeactivated(BOOL hide) { m_hideWhenDeactivated = hide; }
    CCardClient* GetClientView() const { return m_pClient; }
    CCardPanel* GetPanel() const { return m_pPanel; }
    void SetPanel(CCardPanel* panel) { m_pPanel = panel; }
    void BringToForeground();
    void SetTitle(const std::string& title);
    void FitPanel();
    // The close box, the system close and "&Close": the application hides the card.
    void Close();
    // The card's context menu (menuId one of the card menus) at the screen point, for the
    // window clicked; the command picked goes through the frame.
    void ShowContextMenu(UINT menuId, QWidget* window, int x, int y);

    // Restores "WindowPos" of the section; a placement whose caption no monitor shows falls
    // back to the default rectangle.
    void RestorePlacement(int left, int top, int right, int bottom, BOOL keepHidden);
    // Only a visible frame that is not minimised writes its placement and bar state.
    void SavePlacement();
    const std::string& GetSection() const { return m_section; }
    BOOL GetStateVersionFlag() const { return m_stateVersion; }

    // Hooks of the concrete frames.
    virtual void EnableBarReorientation(BOOL) { }
    virtual void LoadBarSettings() { }
    virtual void SaveBarState() { }
    virtual void LoadBarState() { }
    virtual void OnHideCard() { }
    virtual void OnShowCard() { }
    virtual void RefreshBars(int) { }
    virtual void HideCard();
    virtual void ShowCard();
    virtual void UpdateBars() { }
    virtual void SetToolTips(BOOL) { }
    virtual void OnUpdateKeepOnTop(CCmdUI& ui);

    // The frame's own commands first, then the card's and the application's; an update fills ui.
    virtual BOOL OnCmdMsg(UINT id, CCmdUI* ui);
    // A kind of card's own commands and their updates; TRUE when taken.
    virtual BOOL OnCommand(UINT) { return FALSE; }
    virtual BOOL OnUpdate(UINT, CCmdUI&) { return FALSE; }
    // The minimum tracking size of the frame.
    virtual QSize MinimumTrackSize() const { return QSize(400, 300); }

protected:
    // The concrete frame's creation: section, placement, bars. FALSE fails the frame.
    virtual BOOL OnCreate() { return TRUE; }
    // The section and the version flag of the saved state.
    void SetSection(const std::string& section);
    void SetStateVersionFlag(BOOL set) { m_stateVersion = set; }

    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void BuildMenu(const char* title);

    UINT m_resourceId = 0;
    CCardClient* m_pClient = nullptr;
    CCardPanel* m_pPanel = nullptr;
    BOOL m_shown = FALSE;
    BOOL m_hideWhenDeactivated = FALSE;
    std::string m_section;
    BOOL m_stateVersion = FALSE;
    std::string m_title;
    // Set while the topmost band changes: the window hides and shows again, which no member
    // is told of.
    bool m_changingTopmost = false;
};

// A card frame whose section keeps its placement and no bars.
class CBarlessCardFrame : public CCardFrame
{
public:
    explicit CBarlessCardFrame(const char* section)
        : m_placementSection(section)
    {
    }
    void SaveBarState() override;

protected:
    BOOL OnCreate() override;
    virtual RECT DefaultRect() const = 0;

private:
    const char* m_placementSection;
};

class CInfoFrame : public CBarlessCardFrame
{
public:
    CInfoFrame()
        : CBarlessCardFrame("InfoPanel")
    {
    }

protected:
    RECT DefaultRect() const override;
};
class CExplorerFrame : public CCardFrame
{
};
class CArchiveFrame : public CCardFrame
{
};
class CCacheFrame : public CBarlessCardFrame
{
public:
    CCacheFrame()
        : CBarlessCardFrame("CachePanel")
    {
    }
    QSize MinimumTrackSize() const override { return QSize(160, 120); }

protected:
    RECT DefaultRect() const override;
};
