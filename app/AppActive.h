// The active panel, image and tile, the image selection and series operations.
// One role of the application object (app/QBApp.h), included by the code that uses
// this role alone; CQBApp implements the calls.
#pragma once

#include "platform/WinTypes.h"

#include <vector>

class CDcvImage;
class CDcvStudy;
class CImagePanel;
class CImageTile;
class CQBPanel;

class CAppActive
{
public:
    CDcvImage* m_pActiveImage = nullptr; // image of the active panel's current tile
    CDcvImage* m_pCurrentImage = nullptr; // the application's current image (in focus)
    CDcvStudy* m_pStudyInFocus = nullptr; // kept by SelectImage unless m_keepStudyInFocus
    BOOL m_keepStudyInFocus = FALSE;
    CDcvImage* GetActiveImage() const { return m_pActiveImage; }
    // The active image, else the current image of the image panel that has the focus.
    virtual CDcvImage* GetImageInFocus() const = 0;
    // ---- Viewer controller (app/QBAppController.cpp) ----
    // Makes an image panel (or none) the active one: every image is marked selected exactly
    // when the panel shows it, the bars and cards are told.
    virtual void SetActivePanel(CQBPanel* panel, BOOL notify = TRUE) = 0;
    virtual void SetActiveImage(CDcvImage* image, BOOL refresh) = 0;
    virtual void SelectImage(CDcvImage* image, BOOL forceFocus, BOOL activatePanel) = 0;
    virtual void ChangeActiveImage(CDcvImage* image) = 0;
    virtual void MarkImageSelected(CDcvImage* image, BOOL selected, std::vector<CDcvImage*>& list)
        = 0;
    virtual void AddToRepaintList(CDcvImage* image, std::vector<CDcvImage*>& list) = 0;
    virtual void RepaintImages(const std::vector<CDcvImage*>& list) = 0;
    virtual void InvalidateImageThumbnails(CDcvImage* image) = 0;
    virtual std::vector<CDcvImage*> GetAllOpenImages() const = 0; // every image of every open study
    virtual void ClearActiveCells() = 0;
    virtual CImageTile* GetActiveTile() = 0;
    virtual void UpdateMarkedTile() = 0;
    virtual void SetMarkedTile(CImageTile* tile) = 0;
    // The image panel of the layout manager's study card that shows the active image's series.
    virtual CImagePanel* GetSeriesPanel() const = 0;
    // A click on a thumbnail: the images of its series are the marked ones.
    virtual void SelectImageAndSeries(CDcvImage* image) = 0;
    virtual void ClearImageSelection() = 0;
    virtual void ClearFocusRecords() = 0;
    // Series operations on the open studies (app/QBAppSeries.cpp). Each is one series change:
    // no panel is active while it runs; the panel active before (else the image) is again after.
    virtual void BeginSeriesChange() = 0;
    virtual void EndSeriesChange() = 0;
    int m_seriesChangeDepth = 0;
    CQBPanel* m_pSeriesChangePanel = nullptr;
    CDcvImage* m_pSeriesChangeImage = nullptr;
    virtual void FindAllLocalizers() = 0;
    virtual void FindSeriesLocalizers() = 0;
    virtual void AutoSplitSeries() = 0;
    virtual void SplitAllSeries() = 0;
    virtual void SplitActiveSeries() = 0;
    virtual void SortAllSeries() = 0;
    virtual void SortActiveSeries() = 0;
    virtual void CutActiveSeries() = 0;
    virtual void JoinActiveSeries(BOOL backwards) = 0;
    virtual void InvertActiveSeries() = 0;
    virtual void SetActiveLocalizerLines(int mode) = 0;
    virtual void SetActiveHashMarks(int mode) = 0;
    CImageTile* m_pMarkedTile = nullptr;
    // The active panel, its image view for a monitor miniature; null for a thumbnail panel
    // when asked to skip it (app/QBAppActiveCine.cpp).
    virtual CImagePanel* GetActivePanelView(BOOL skipThumbnail) const = 0;
    // The cine of that view; without one the getters answer mode 0, speed 5, phase 1,
    // cyclic 0, one frame and frame 0.
    virtual void SetActiveCineMode(int mode) = 0;
    virtual void SetActiveCineSpeed(int speed) = 0;
    virtual void SetActiveCinePhase(int index) = 0;
    virtual int GetActiveCineMode() const = 0;
    virtual int GetActiveCineSpeed() const = 0;
    virtual int GetActiveCinePhase() const = 0;
    virtual int GetActiveCineCyclic() const = 0;
    virtual int GetActiveFrameCount() const = 0;
    virtual int GetActiveFrameIndex() const = 0;
    CQBPanel* m_pActivePanel = nullptr; // set through SetActivePanel

protected:
    CAppActive() = default;
    ~CAppActive() = default;
    CAppActive(const CAppActive&) = delete;
    CAppActive& operator=(const CAppActive&) = delete;
};

extern CAppActive& g_appActive;
inline CAppActive& AppActive()
{
    return g_appActive;
}
