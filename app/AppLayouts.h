// Saved layouts, grid and tile layouts, thumbnail sizes and the thumbnail strip.
// One role of the application object (app/QBApp.h), included by the code that uses
// this role alone; CQBApp implements the calls.
#pragma once

#include "platform/WinTypes.h"

#include <string>
#include <utility>
#include <vector>

class CGridPageSet;
class CImagePanel;
class CQBPanel;
class CThumbContainer;

class CAppLayouts
{
public:
    // Forgets the saved layout in use, so the next layout change is not taken as unchanged.
    // Saved layouts (app/QBAppSavedLayouts.cpp): names in the order read or added.
    virtual void ResetSavedLayout() = 0;
    // A panel copy arrived in a grid cell: it becomes the active, focused panel, its page is
    // repainted and the spine labels are projected again so the new views show theirs.
    virtual void CloneIntoCell(CImagePanel* panel) = 0;
    std::string m_savedLayoutName; // the layout in use
    std::string m_savedLayoutText;
    BOOL m_savedLayoutInUse = FALSE;
    BOOL m_applyingLayout = FALSE;
    int m_savedLayoutResets = 0;
    std::vector<std::string> m_layoutNames;
    static std::vector<std::pair<std::string, std::string>> GetBuiltInLayouts();
    virtual void LoadSavedLayoutNames() = 0;
    virtual void InstallDefaultLayouts() = 0;
    virtual BOOL ReadSavedLayoutNames(std::string& text) = 0;
    virtual void SaveLayoutNameList() = 0;
    virtual void WriteLayoutNameList(const std::string& text) = 0;
    virtual const std::string* FindSavedLayoutName(const std::string& name) const = 0;
    virtual void GetSavedLayoutNames(std::vector<std::string>& names) const = 0;
    virtual BOOL ReadSavedLayout(const std::string& name, std::string& text) = 0;
    virtual BOOL WriteSavedLayout(const std::string& name, const std::string& text) = 0;
    virtual BOOL ApplySavedLayout(const std::string& name) = 0;
    virtual void SaveCurrentLayout(const std::string& name) = 0;
    virtual void DeleteSavedLayout(const std::string& name) = 0;
    virtual BOOL IsCurrentLayout(const std::string& name) const = 0;
    virtual BOOL GetCurrentLayoutName(std::string& name) const = 0;
    virtual void ClearSavedLayoutState() = 0;
    virtual void SelectTemplateOnBars(const std::string& name) = 0;
    virtual void RefillTemplatesBars() = 0;
    virtual void NotifyTemplatesChanged() = 0;
    // The modality's layout name: 0 none, 1 applied without noting it, 2 noted for the learner.
    virtual int GetModalityTemplate(std::string& name) = 0;
    virtual std::string ChooseSeriesLayoutName() = 0;
    virtual void RedrawPageSetPanels(CGridPageSet* set) = 0;
    // The thumbnail strip of the master frame's splitter (app/QBAppThumbStrip.cpp). Its layout
    // code holds the column count in bits 0-15, the mode in bits 16-17 and the fixed-width
    // flag in bit 20.
    int m_thumbStripColumns = 0;
    int m_thumbStripMode = 0;
    BOOL m_thumbStripFixed = FALSE;
    // Stores the code's parts and returns the thumbnail pane's width for it: whole columns
    // while the fixed-width flag is set and the count is not 0, else 0.
    virtual int SetThumbStripLayout(int code) = 0;
    virtual int GetThumbStripLayout() const = 0;
    // Makes the thumbnail panel inside the master frame's thumbnail pane and records both;
    // 0, or -1 when the panel cannot be made.
    virtual int CreateThumbPanel(CThumbContainer* container) = 0;
    // The count is lowered to the most series of a listed study and the thumbnail pane takes
    // the width of the strip's columns (0 while the strip is not shown).
    virtual void ApplyThumbStrip() = 0;
    // 0 hides the strip; the present count shows it; another count is stored and shown.
    virtual void SetThumbColumns(int columns) = 0;
    // SetThumbColumns on the count's low 16 bits, then the pane follows.
    virtual void SetThumbStripColumns(int columns) = 0;
    // A dragged pane width snapped to whole columns; the default width without a strip panel.
    virtual int SnapThumbStripWidth(int width, int defaultWidth) = 0;
    // Set around the views' refresh after a thumbnail-size or series change.
    BOOL m_thumbRefreshRunning = FALSE;
    // Offered a monitor's cells: the monitor's frame shows at least one loaded image.
    virtual BOOL MonitorHasLoadedImage(int monitor) const = 0;
    virtual BOOL IsMagnifierShown() const = 0;
    // A click beside the thumbnails: the active image's cell becomes the active one again.
    virtual void ActivateImageCell() = 0;
    // The layout manager card: frame, monitor row and study panel; FALSE leaves none.
    virtual BOOL CreateLayoutManagerCard() = 0;
    // The panel that becomes active when the active one goes (a thumbnail's clone left behind
    // by a drag).
    CQBPanel* m_pFallbackPanel = nullptr;
    // Whether this user may act on the shared layout; no peer ever holds the control here.
    virtual BOOL CheckCollaborationControl() const = 0;
    // ---- Grid and tile layouts, thumbnail sizes, zoom limits (app/QBAppSeriesLayout.cpp) ----
    BOOL m_thumbnailRefresh = TRUE;
    BOOL m_zoomLimits = FALSE;
    virtual int GetModalitySlot() const = 0; // the current modality's slot
    virtual void ApplyGridToMonitor(int monitor) = 0;
    virtual void ChainCellsAcrossMarkedMonitors() = 0; // grid kind 11
    virtual void SetGridLayoutSetting(int columns, int rows) = 0;
    virtual void GetGridLayoutSetting(int* columns, int* rows) const = 0;
    virtual char GetUsedMonitorLetter(int position) const = 0;
    // The tile layout of a panel (else the active one) and its linked cells.
    virtual void ApplyTileLayout(CQBPanel* panel, int columns, int rows, int custom) = 0;
    virtual void GetActiveTileLayout(int* columns, int* rows) const = 0;
    // A tile command given with Ctrl shows the view full screen; leaving restores this layout.
    virtual void RememberTileLayout() = 0;
    virtual void ForgetTileLayout() = 0;
    virtual int SetThumbnailSize(int size) = 0;
    virtual int StepThumbnailSize(int code) = 0;
    static int NormalizeThumbnailSize(int size);
    static int ClampThumbnailSize(int size);
    virtual BOOL SetZoomLimits(BOOL on) = 0;
    virtual double LimitZoomFactor(double zoom) const = 0;
    static int CombineOrientation(int state, int operation);

protected:
    CAppLayouts() = default;
    ~CAppLayouts() = default;
    CAppLayouts(const CAppLayouts&) = delete;
    CAppLayouts& operator=(const CAppLayouts&) = delete;
};

extern CAppLayouts& g_appLayouts;
inline CAppLayouts& AppLayouts()
{
    return g_appLayouts;
}
