// The holder of one of a main frame's dialog bars: it creates the bar in an orientation, shows,
// hides, docks and floats it.
// Least interface until the bars are built: a bar is an empty dockable window with its title.
#pragma once

#include "platform/WinTypes.h"

#include <string>
#include <vector>

class QDockWidget;
class QMainWindow;

// Orientations of a bar.
constexpr int kBarHorizontal = 1; // docked at the top or bottom
constexpr int kBarVertical = 2; // docked at the left or right
constexpr int kBarFloating = 3;

// Dock sides a bar may use.
constexpr DWORD CBRS_ALIGN_LEFT = 0x1000;
constexpr DWORD CBRS_ALIGN_TOP = 0x2000;
constexpr DWORD CBRS_ALIGN_RIGHT = 0x4000;
constexpr DWORD CBRS_ALIGN_BOTTOM = 0x8000;
constexpr DWORD CBRS_ALIGN_ANY = 0xF000;

class CBarHolder
{
public:
    CBarHolder() = default;
    virtual ~CBarHolder(); // destroys the bar
    CBarHolder(const CBarHolder&) = delete;
    CBarHolder& operator=(const CBarHolder&) = delete;

    // Creates the bar in the frame. The side it docks on first is the default side of its
    // orientation: the top, or the bottom for a bar that prefers it; the left for vertical bars.
    virtual BOOL Create(QMainWindow* frame, int orientation, const std::string& title,
        DWORD dockSides, BOOL preferBottom, const std::string& objectName);

    void Show(BOOL show);
    BOOL IsShown() const;
    BOOL IsFloating() const;
    // The orientation the bar is in now.
    int GetOrientation() const;
    // Docks the bar on the default side of its orientation.
    void DockDefault();
    // Docks the bar just to the right of (or below) another one in that bar's dock area.
    void DockNextTo(CBarHolder* other, BOOL below);
    void FloatAt(const RECT& rect);
    // The bar's window rectangle (screen coordinates when it floats).
    RECT GetBarRect() const;

    // What the frame hands on to every holder; the empty bars keep only what they were told.
    virtual void Refresh(int /*value*/) { ++m_refreshes; }
    virtual void UpdateBar() { ++m_updates; }
    virtual void SetToolTips(BOOL on) { m_toolTips = on; }
    // Re-creates the bar for its current side; an empty bar has nothing to rebuild.
    virtual void Reorient(BOOL /*force*/) { m_orientation = GetOrientation(); }

    QDockWidget* GetBar() const { return m_pBar; }
    const std::string& GetTitle() const { return m_title; }
    DWORD GetDockSides() const { return m_dockSides; }
    int GetRefreshCount() const { return m_refreshes; }
    int GetUpdateCount() const { return m_updates; }
    BOOL GetToolTips() const { return m_toolTips; }

private:
    QMainWindow* m_pFrame = nullptr;
    QDockWidget* m_pBar = nullptr;
    std::string m_title;
    DWORD m_dockSides = CBRS_ALIGN_ANY;
    BOOL m_preferBottom = FALSE;
    int m_orientation = kBarHorizontal;
    int m_refreshes = 0;
    int m_updates = 0;
    BOOL m_toolTips = TRUE;
};

class CImageTile;
class CQBPanel;

// The bars that follow the active panel or tile keep what the application tells them until
// their controls come.
class CPanelBarHolder : public CBarHolder
{
public:
    virtual void SetActivePanel(CQBPanel* panel) { m_pPanel = panel; }
    CQBPanel* GetActivePanel() const { return m_pPanel; }

private:
    CQBPanel* m_pPanel = nullptr;
};

class CToolboxBarHolder : public CPanelBarHolder
{
public:
    void ShowZoom(CImageTile* tile) { m_pZoomTile = tile; }
    CImageTile* GetZoomTile() const { return m_pZoomTile; }
    // The tool parameters of the active panel go back to their defaults.
    void ResetTool(BOOL send);

private:
    CImageTile* m_pZoomTile = nullptr;
};

// The study buttons: the study list, close, previous and next study, bookmark and restore.
class CStandardBarHolder : public CPanelBarHolder
{
public:
    void ShowStudyList();
    void CloseStudy();
    void OpenPreviousStudy();
    void OpenNextStudy();
    void Bookmark();
    void Restore();
};

// Flips and rotations of the active panel.
class COrientationBarHolder : public CPanelBarHolder
{
public:
    void FlipHorizontal();
    void FlipVertical();
    void RotateRight();
    void RotateLeft();
};

// The window/level bar keeps the preset names it lists and the one selected; the edits and
// sliders come with the bar's own widgets.
class CLightBarHolder : public CBarHolder
{
public:
    void SetTile(CImageTile* tile, BOOL refresh)
    {
        m_pTile = tile;
        if (refresh)
            ++m_tileRefreshes;
    }
    CImageTile* GetTile() const { return m_pTile; }
    int GetTileRefreshCount() const { return m_tileRefreshes; }
    // What the bar's buttons do to the active panel's tiles.
    void SetInvert(BOOL on);
    void SetGreyscale(BOOL on);
    void UseInitialLightSetting();
    // The presets of the window/level bar come with it; until then these change nothing.
    void SavePreset() { ++m_presetRequests; }
    void DeletePreset() { ++m_presetRequests; }
    int m_presetRequests = 0;

    void AddPresetName(const std::string& name, BOOL isProtected);
    void RemovePresetName(const std::string& name);
    const std::vector<std::string>& GetPresetNames() const { return m_presetNames; }
    // An empty name clears the selection.
    void SelectPresetByName(const std::string& name) { m_selectedPreset = name; }
    void SelectAndUsePreset(const std::string& name, BOOL apply);
    void UseLightSetting(const std::string& name) { SelectAndUsePreset(name, TRUE); }
    void SetWindowLevel(LONG window, LONG level)
    {
        m_window = window;
        m_level = level;
    }
    void SelectPresetIndex(int slot) { m_shownSlot = slot; }
    void ClearPresetSelection() { m_selectedPreset.clear(); }
    const std::string& GetSelectedPreset() const { return m_selectedPreset; }
    int GetShownSlot() const { return m_shownSlot; }
    LONG GetWindow() const { return m_window; }
    LONG GetLevel() const { return m_level; }

private:
    CImageTile* m_pTile = nullptr;
    int m_tileRefreshes = 0;
    std::vector<std::string> m_presetNames;
    std::string m_selectedPreset;
    int m_shownSlot = 0;
    LONG m_window = 0;
    LONG m_level = 0;
};

// The templates bar lists the saved layout names and marks the one in use.
class CTemplatesBarHolder : public CBarHolder
{
public:
    void FillList(const std::vector<std::string>& names, const std::string& inUse)
    {
        m_names = names;
        m_selected = inUse;
    }
    void OnTemplatesChanged(const std::string& inUse) { m_selected = inUse; }
    // An empty name deselects.
    void SelectName(const std::string& name) { m_selected = name; }
    const std::vector<std::string>& GetNames() const { return m_names; }
    const std::string& GetSelected() const { return m_selected; }

private:
    std::vector<std::string> m_names;
    std::string m_selected;
};

class CCineBarHolder : public CPanelBarHolder
{
public:
    void UpdatePlayButton() { ++m_playUpdates; }
    int GetPlayUpdateCount() const { return m_playUpdates; }

private:
    int m_playUpdates = 0;
};

class CLinkBarHolder : public CPanelBarHolder
{
};

class CDcvStudy;

// The audio buttons of the Report bar. Until dictation exists there is no audio controller:
// the state is -1 and play, stop and seek change nothing.
class CAudioBarHolder : public CBarHolder
{
public:
    // -1 no controller, 0 idle, 2 playing or recording.
    int GetAudioState() const { return m_audioState; }
    void Play() { }
    void Stop(BOOL /*recording*/) { }
    void Seek(DWORD position) { m_position = position; }
    DWORD GetPosition() const { return m_position; }

protected:
    int m_audioState = -1;
    DWORD m_position = 0;
};

// The Report bar of a frame: the report of its study, its state and recording.
class CReportBarHolderBase : public CAudioBarHolder
{
public:
    // 1 while no report is open in the bar.
    int GetReportFlag() const { return m_reportFlag; }
    CDcvStudy* GetStudy() const { return m_pStudy; }
    void Record() { ++m_recordRequests; }
    void SetReportValues(int first, int second)
    {
        m_values[0] = first;
        m_values[1] = second;
    }
    void SetReportValue(int value) { m_values[0] = value; }
    int GetReportValue(int index) const { return m_values[index & 1]; }
    int m_recordRequests = 0;

private:
    int m_reportFlag = 1;
    CDcvStudy* m_pStudy = nullptr;
    int m_values[2] = { 0, 0 };
};
