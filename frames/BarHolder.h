// The holder of one dialog bar: it keeps the bar's dock window in the frame, makes the bar in the
// form of the side it is on (and makes it again when the side changes), measures the three forms,
// and shows, hides, docks and floats it. The holders of the main frames' bars follow.
#pragma once

#include "platform/WinTypes.h"
#include "report/audio/AudioController.h"
#include "viewer/TileRef.h"

#include <QPointer>

#include <climits>
#include <functional>
#include <string>
#include <vector>

class CT3DialogBar;
class CT3Image;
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
    virtual ~CBarHolder(); // destroys the bar and its dock window
    CBarHolder(const CBarHolder&) = delete;
    CBarHolder& operator=(const CBarHolder&) = delete;

    // Measures the forms the dock sides allow, then makes the bar in the orientation and docks
    // it on the default side of that orientation: the top, or the bottom for a bar that prefers
    // it; the left (else the right) for vertical bars.
    virtual BOOL Create(QMainWindow* frame, int orientation, const std::string& title,
        DWORD dockSides, BOOL preferBottom, const std::string& objectName);

    // Makes the bar again when its side changed (always with force); TRUE when it was made.
    virtual BOOL Reorient(BOOL force);
    // While off, side changes leave the bar as it is (the frame is in the middle of showing it).
    void SetReorientation(BOOL on) { m_reorientEnabled = on; }

    // Showing first makes the bar for the side it is on.
    void Show(BOOL show);
    BOOL IsShown() const;
    BOOL IsFloating() const;
    // The orientation of the side the bar is on now.
    int GetOrientation() const;
    // The orientation of the bar as made; 0 without a bar.
    int GetBarOrientation() const { return m_orientation; }
    // The size of the bar in an orientation, measured at creation; 0 x 0 for an orientation the
    // dock sides do not allow or a value outside 1-3.
    SIZE GetTemplateSize(int orientation) const;
    // Whether the form of an orientation runs top to bottom.
    virtual BOOL IsVerticalForm(int orientation) const { return orientation == kBarVertical; }
    // Docks the bar on the default side of its orientation.
    void DockDefault();
    // Docks the bar just to the right of (or below) another one in that bar's dock area.
    void DockNextTo(CBarHolder* other, BOOL below);
    void FloatAt(const RECT& rect);
    // A double click on the bar: docked it floats where it floated last (centred in the frame
    // the first time); floating it docks where it was docked last.
    void ToggleFloating();
    // The bar's window rectangle (screen coordinates when it floats).
    RECT GetBarRect() const;

    void SetTitle(const std::string& title);
    const std::string& GetTitle() const { return m_title; }
    void SetToolTips(BOOL on);
    BOOL GetToolTips() const { return m_toolTips; }
    // Forwarded to the bar; nothing (0) without one.
    UINT SetItemId(UINT id, UINT newId);
    void SetItemText(UINT id, const std::string& text);
    void SetItemColors(UINT id, const CT3Image* image);

    // The frame's idle update: the update handlers enable and tick the controls, then the bar
    // refreshes what it shows.
    virtual void UpdateBar();
    // The frame's broadcast; the holders re-read what they show from the application.
    void Refresh(int value)
    {
        ++m_refreshes;
        OnRefresh(value);
    }
    int GetRefreshCount() const { return m_refreshes; }

    CT3DialogBar* GetBar() const { return m_pBar; }
    QDockWidget* GetDock() const { return m_pDock; }
    QMainWindow* GetFrame() const { return m_pFrame; }
    DWORD GetDockSides() const { return m_dockSides; }

protected:
    // Makes the bar of the orientation (InstallBar); FALSE when that fails.
    virtual BOOL CreateBar(int orientation) = 0;
    virtual void OnRefresh(int /*value*/) { }
    // Puts a new bar into the dock window, replacing the one there.
    BOOL InstallBar(CT3DialogBar* bar);
    void DeleteBar();

private:
    void Measure();
    Qt::DockWidgetArea DefaultArea() const;
    void ScheduleReorient();

    QMainWindow* m_pFrame = nullptr;
    QDockWidget* m_pDock = nullptr;
    CT3DialogBar* m_pBar = nullptr;
    int m_orientation = 0;
    SIZE m_sizes[3] {};
    std::string m_title;
    DWORD m_dockSides = CBRS_ALIGN_ANY;
    BOOL m_preferBottom = FALSE;
    BOOL m_reorientEnabled = TRUE;
    BOOL m_reorientQueued = FALSE;
    BOOL m_toolTips = TRUE;
    int m_refreshes = 0;
    // Where the bar floated and docked last; x INT_MIN: never floated.
    POINT m_floatPoint { INT_MIN, INT_MIN };
    int m_lastDockArea = 0;
    QPointer<QObject> m_guard;
};

class CImageTile;
class CImagePanel;
class CQBPanel;
class CDcvStudy;
class CToolboxBar;
class CStandardBar;
class COrientationBar;
class CTemplatesBar;
class CGridLayoutsBar;
class CTileLayoutsBar;
class CAnnotationBar;
class CLightBar;
class CLinkBar;
class CCineBar;
class CReportBar;

// The bars that follow the application's active panel.
class CPanelBarHolder : public CBarHolder
{
public:
    virtual void SetActivePanel(CQBPanel* panel) { m_pPanel = panel; }
    CQBPanel* GetActivePanel() const { return m_pPanel; }

protected:
    void OnRefresh(int value) override;

private:
    CQBPanel* m_pPanel = nullptr;
};

// Cursor modes, zoom, resets and window/level switches.
class CToolboxBarHolder : public CPanelBarHolder
{
public:
    BOOL IsVerticalForm(int orientation) const override { return orientation != kBarHorizontal; }
    BOOL Reorient(BOOL force) override;
    // The panel's current tile becomes the bar's, whose zoom it shows.
    void SetActivePanel(CQBPanel* panel) override;
    void SetActivePanelOf(CToolboxBarHolder* other);
    void ShowZoom(CImageTile* tile);
    CImageTile* GetTile() const { return m_pTile; }
    // The tool parameters of the active panel go back to their defaults.
    void ResetTool(BOOL send);
    CToolboxBar* GetToolboxBar() const;

protected:
    BOOL CreateBar(int orientation) override;

private:
    CTileRef m_pTile;
};

// The study buttons: the study list, close, previous and next study, bookmark and restore.
class CStandardBarHolder : public CPanelBarHolder
{
public:
    BOOL IsVerticalForm(int orientation) const override { return orientation != kBarHorizontal; }
    BOOL Reorient(BOOL force) override;
    void ShowStudyList();
    void CloseStudy();
    void OpenPreviousStudy();
    void OpenNextStudy();
    void Bookmark();
    void Restore();

protected:
    BOOL CreateBar(int orientation) override;
    void OnRefresh(int) override { }
};

// Flips and rotations of the active tile.
class COrientationBarHolder : public CPanelBarHolder
{
public:
    BOOL IsVerticalForm(int orientation) const override { return orientation != kBarHorizontal; }
    BOOL Reorient(BOOL force) override;
    void FlipHorizontal();
    void FlipVertical();
    void RotateRight();
    void RotateLeft();

protected:
    BOOL CreateBar(int orientation) override;
};

// The window/level bar: the active tile's window and level, the modality's presets and the
// Save/Delete button.
class CLightBarHolder : public CBarHolder
{
public:
    BOOL Reorient(BOOL force) override;
    void UpdateBar() override;
    // Makes the tile current and lets the bar show it (with force even when it is current).
    void SetTile(CImageTile* tile, BOOL force);
    CImageTile* GetTile() const { return m_pTile; }
    void RefreshFromActiveTile(BOOL force);
    void RefreshFromTile();
    void ApplyFrameState(CLightBarHolder* other);
    // Shows both values without applying them; TRUE when either changed.
    BOOL SetWindowLevel(LONG window, LONG level);
    // Shows and applies the pair to the tile (or the plug-in) and tells the other frames.
    void ApplyWindowLevel(LONG window, LONG level);
    void UseInitialWindowLevel();
    void SetInvert(BOOL on);
    void SetGreyscale(BOOL on);
    void UseLightSetting(const std::string& name);
    void UseInitialLightSetting();
    // Asks for a name under which the shown window and level are kept.
    void SavePreset();
    void DeletePreset();
    void RebuildPresetList(int slot);
    void ClearPresetList();
    void AddPresetName(const std::string& name, BOOL flagged);
    void RemovePresetName(const std::string& name);
    void SelectPresetByName(const std::string& name);
    void SelectAndUsePreset(const std::string& name, BOOL apply);
    // Kept for the application's range menu: which modality slot the list shows.
    void SelectPresetIndex(int slot) { RebuildPresetList(slot); }
    void ClearPresetSelection() { SelectPresetByName(std::string()); }
    // The display texts listed, in order.
    const std::vector<std::string>& GetPresetTexts() const { return m_presetTexts; }
    std::string GetSelectedPreset() const;
    void UpdateSaveDeleteButton();
    // 1 "Save", 0 "Delete".
    int GetSaveDeleteMode() const { return m_saveMode; }
    LONG GetWindow() const { return m_window; }
    LONG GetLevel() const { return m_level; }
    BOOL GetInvert() const { return m_invert; }
    // The values the bar showed last, kept across the bar's re-creation.
    void StoreState(const std::string& name, LONG window, LONG level, BOOL invert, BOOL greyscale);
    CLightBar* GetLightBar() const;

protected:
    BOOL CreateBar(int orientation) override;
    void OnRefresh(int) override { RefreshFromActiveTile(TRUE); }

private:
    friend class CLightBar;
    CTileRef m_pTile;
    int m_saveMode = 1;
    LONG m_window = 0;
    LONG m_level = 0;
    BOOL m_invert = FALSE;
    BOOL m_greyscale = FALSE;
    std::vector<std::string> m_presetTexts;
};

// The saved layouts: choose, save or delete one.
class CTemplatesBarHolder : public CBarHolder
{
public:
    BOOL Create(QMainWindow* frame, int orientation, const std::string& title, DWORD dockSides,
        BOOL preferBottom, const std::string& objectName) override;
    void UpdateBar() override;
    // Lists the names (and selects the one in use).
    void FillList(const std::vector<std::string>& names, const std::string& inUse);
    void FillList();
    void SetSelection(const std::vector<std::string>& names);
    void OnTemplatesChanged(const std::string& inUse);
    // An empty name deselects.
    void SelectName(const std::string& name);
    void SelectTemplate(const std::string& name) { SelectName(name); }
    void UpdateSaveButton();
    const std::vector<std::string>& GetNames() const { return m_names; }
    // The name selected or typed, trimmed.
    std::string GetSelected() const;
    void SetEditPending(BOOL pending) { m_editPending = pending; }
    BOOL IsEditPending() const { return m_editPending; }
    CTemplatesBar* GetTemplatesBar() const;

protected:
    BOOL CreateBar(int orientation) override;
    void OnRefresh(int) override { FillList(); }

private:
    std::vector<std::string> m_names;
    BOOL m_editPending = FALSE;
};

// The grid layouts of the frame's monitor page.
class CGridLayoutsBarHolder : public CBarHolder
{
public:
    BOOL Create(QMainWindow* frame, int orientation, const std::string& title, DWORD dockSides,
        BOOL preferBottom, const std::string& objectName) override;
    // The monitor the buttons' commands name; 15: not a monitor's frame.
    int GetTarget() const { return m_target; }

protected:
    BOOL CreateBar(int orientation) override;

private:
    int m_target = 15;
};

class CTileLayoutsBarHolder : public CBarHolder
{
protected:
    BOOL CreateBar(int orientation) override;
};

class CAnnotationBarHolder : public CBarHolder
{
protected:
    BOOL CreateBar(int orientation) override;
};

// Play or stop, cyclic or reverse, speed of the active image panel's cine.
class CCineBarHolder : public CPanelBarHolder
{
public:
    BOOL Create(QMainWindow* frame, int orientation, const std::string& title, DWORD dockSides,
        BOOL preferBottom, const std::string& objectName) override;
    BOOL Reorient(BOOL force) override;
    void UpdateBar() override;
    void SetActivePanel(CQBPanel* panel) override;
    void SetActivePanelOf(CCineBarHolder* other);
    CImagePanel* GetImagePanel() const { return m_pImagePanel; }
    // The play button reads "Stop" while the cine runs.
    void UpdatePlayButton(BOOL running);
    void UpdatePlayButton();
    void UpdateModeButton(int mode);
    void UpdateSpeed();
    CCineBar* GetCineBar() const;

protected:
    BOOL CreateBar(int orientation) override;

private:
    CImagePanel* m_pImagePanel = nullptr;
};

// Previous and next frame, the frame number and the cine link group of the active image panel.
class CLinkBarHolder : public CPanelBarHolder
{
public:
    void SetActivePanel(CQBPanel* panel) override;
    void SetActivePanelOf(CLinkBarHolder* other);
    CImagePanel* GetImagePanel() const { return m_pImagePanel; }
    // Refills the link combo from the application's groups and selects the panel's.
    void SetLinkGroups();
    void UpdateLinkSelection();
    void UpdateFrameNumber();
    // Goes to the frame typed (1-based), clamped to the panel's frames.
    void GoToTypedFrame();
    CLinkBar* GetLinkBar() const;

protected:
    BOOL CreateBar(int orientation) override;

private:
    CImagePanel* m_pImagePanel = nullptr;
    BOOL m_refilling = FALSE;
};

class CAudioController;
class CDictationControls;
class CReportCombo;

// The dictation buttons of a study's report (the report frames' Audio bar), and, through the
// report holders below, those of the dictation frame and the main frame. Each holder hears the
// application's audio controller and serves one study, normally the study in focus.
class CAudioBarHolder : public CBarHolder, public CAudioListener
{
public:
    CAudioBarHolder(); // listens to the application's controller
    ~CAudioBarHolder() override;

    // Docks at the top or bottom only.
    BOOL Create(QMainWindow* frame, int orientation, const std::string& title);
    // Then the play button shows the controller's state.
    BOOL Create(QMainWindow* frame, int orientation, const std::string& title, DWORD dockSides,
        BOOL preferBottom, const std::string& objectName) override;
    void UpdateBar() override;
    // Whether the machine can record (or play) dictations; without a sound device the first
    // answer says so in the status bar, and the commands stay disabled.
    static BOOL HasSoundDevice(BOOL recording);
    // The play buttons' state: a stopped bar (state 0) outside transcription (mode 1) whose study
    // holds some dictation, with a device to play on.
    static BOOL CanPlay(CDcvStudy* study, int state, int mode);

    // Serves the study: its dictation's length and, with notify, its play position. Without
    // notify the study served already changes nothing.
    virtual int SetSource(CDcvStudy* study, BOOL notify);
    // The study served, while it is still one of the open document's: a document can drop its
    // studies without a close that tells the bars first.
    CDcvStudy* GetStudy() const;

    // -1 without a controller, 0 idle, 1 playing, 2 recording.
    int GetAudioState() const;
    void Play();
    // recording: the controller was recording (the dictation is marked changed on the stop).
    void Stop(BOOL recording);
    // Records into the study the application lets the user dictate into.
    void RecordIfAllowed();
    // Play (1103), stop (1104) and record (1105, 1106; 1106 appends to a report the user may not
    // edit). mayAct is asked only when the command would act; the state is read again after it,
    // since the question can run a nested loop.
    void RunAudioCommand(UINT id, const std::function<BOOL()>& mayAct);
    void Seek(DWORD position);
    // The served study's audio lock (1 disables the audio commands); 0 without a study.
    int GetReportFlag() const;
    DWORD GetPosition() const { return m_position; }
    DWORD GetLength() const { return m_length; }
    // The play button offers play while idle and stop while busy.
    void UpdatePlayButton();

    // The controller's notices.
    void OnSourceChanged(CDcvStudy* study) override { SetSource(study, TRUE); }
    void OnLengthAndPosition(DWORD length, DWORD position) override;
    void OnLength(DWORD length) override;
    void OnPosition(DWORD position) override;
    void OnStateChanged() override { UpdatePlayButton(); }
    void OnPlaybackStarted() override { OnStateChanged(); }
    void OnRecordingStarted() override;
    void OnStopped(BOOL wasRecording) override;
    void OnDictationChanged() override { MarkDictationChanged(); }

protected:
    BOOL CreateBar(int orientation) override;
    void OnRefresh(int) override;
    // The position controls of the bar made now; null without a bar.
    virtual CDictationControls* GetDictationControls() const;
    void MarkDictationChanged();

    CAudioController* m_pController = nullptr;
    DWORD m_length = 0;
    DWORD m_position = 0;
    CDcvStudy* m_pStudy = nullptr;
    // Which study m_pStudy was: a study opened later may live at a freed one's address.
    std::string m_studyKey;
    WORD m_studyGeneration = 0;
    BOOL IsServing(const CDcvStudy* study) const;
};

// The report holders: their bars also carry the report's state and the bar's title names the
// study.
class CReportBarHolderBase : public CAudioBarHolder
{
public:
    int SetSource(CDcvStudy* study, BOOL notify) override;
    BOOL Reorient(BOOL force) override;
    void Record();
    // The state combo selects the state (when listed) or is filled again from the first state.
    void SetReportValue(int stateIndex);
    void SetReportValues(int interpretation, int firstState);
    // The title of the served study.
    void UpdateTitle();
    void OnAudioUpdate() override { UpdateTitle(); }

protected:
    virtual CReportCombo* GetReportCombo() const = 0;
    void OnRefresh(int) override;
};

// The transcription bar of the dictation frame: at the top only, fixed, without a gripper.
class CDictationBarHolder : public CReportBarHolderBase
{
public:
    BOOL Create(QMainWindow* frame, int orientation, const std::string& title);
    using CAudioBarHolder::Create;

protected:
    BOOL CreateBar(int orientation) override;
    CDictationControls* GetDictationControls() const override;
    CReportCombo* GetReportCombo() const override;
};

// The Report bar of a main frame.
class CReportBarHolder : public CReportBarHolderBase
{
public:
    // Serves the other frame's study, without notices.
    void SetActiveFrameState(CReportBarHolder* other);

protected:
    BOOL CreateBar(int orientation) override;
    CDictationControls* GetDictationControls() const override;
    CReportCombo* GetReportCombo() const override;
};
