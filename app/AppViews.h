// Panels in the grid cells: their registration, refresh and the layout of loaded series.
// One role of the application object (app/QBApp.h), included by the code that uses
// this role alone; CQBApp implements the calls.
#pragma once

#include "platform/WinTypes.h"

#include <utility>
#include <vector>

class CDcvGroup;
class CDcvImage;
class CDcvStudy;
class CImagePanel;
class CQBMainFrm;
class CQBPanel;
class QWidget;

class CAppViews
{
public:
    // Panels shown full screen, each with the window it had when it went full screen.
    std::vector<std::pair<CQBPanel*, QWidget*>> m_fullScreenPanels;
    virtual void RegisterPanel(CQBPanel* panel) = 0;
    // The image panels that exist, each listed once.
    virtual void AddImagePanel(CImagePanel* panel) = 0;
    virtual void RemoveImagePanel(CImagePanel* panel) = 0;
    virtual const std::vector<CImagePanel*>& GetImagePanels() const = 0;
    virtual void UnregisterPanel(CQBPanel* panel) = 0;
    virtual BOOL IsPanelFullScreen(const CQBPanel* panel) const = 0;
    virtual void RefreshViews(UINT flags) = 0;
    // Repaints the image panels of the grid pages that show the image.
    virtual void RepaintImageViews(CDcvImage* image) = 0;
    // Empties every cell of the main frames' pages (before the studies they show go).
    virtual void ClearAllViews() = 0;
    virtual void ClearViewsOfFrame(CQBMainFrm* frame) = 0; // its client view releases every panel
    // The image panels in the cells of every main frame's page, monitor by monitor.
    virtual std::vector<CImagePanel*> GetGridImagePanels() const = 0;
    virtual BOOL IsStudyOfOpenDocument(const CDcvStudy* study) const = 0;
    virtual void ApplyAutomaticWindows() = 0;
    virtual void BringAllFramesForward() = 0;
    virtual BOOL ApplyLayoutFromRules() = 0;
    virtual BOOL ApplyLayoutToStudies(CDcvStudy* study, BOOL combine) = 0;
    virtual int ChooseSeriesGridMode(int seriesCount) const = 0;
    virtual BOOL IsMonitorPortrait(int monitor) const = 0;
    // Columns and rows of a grid kind on a monitor; 0 columns or rows: a split page.
    virtual void GetGridDimensions(int kind, int monitor, int* columns, int* rows) const = 0;
    virtual void ApplyGridLayout(int kind, int monitor) = 0; // monitor 15: every frame
    // Shows a series in a new image panel in the first free cell; null when there is none.
    virtual CImagePanel* OpenSeriesInFreeCell(CDcvGroup* group, int monitor, BOOL report) = 0;
    // While a study loads, an image whose pixels arrived joins the panel of its series, or its
    // series takes a free cell, until the study-loaded layout replaces them.
    virtual void ShowArrivingImage(CDcvImage* image) = 0;
    unsigned long long m_loadedBytes = 0; // of the study being loaded
    BOOL m_refreshRunning = FALSE; // under "DOCUPDATE"
    int m_imageUpdates = 0; // under "DOCUPDATE"
    UINT m_pendingRefreshFlags = 0; // a refresh asked for while another one ran
    int m_deferredImageNotices = 0; // notices put back while a refresh ran
    int m_gridKind = 0; // the kind last applied to the frames

protected:
    CAppViews() = default;
    ~CAppViews() = default;
    CAppViews(const CAppViews&) = delete;
    CAppViews& operator=(const CAppViews&) = delete;
};

extern CAppViews& g_appViews;
inline CAppViews& AppViews()
{
    return g_appViews;
}
