// The application's command table and image commands.
// One role of the application object (app/QBApp.h), included by the code that uses
// this role alone; CQBApp implements the calls.
#pragma once

#include "platform/WinTypes.h"

#include <string>
#include <vector>

class CCmdUI;
class CDcvImage;
class CDcvStudy;
class CImagePanel;
class CImageTile;
class CPageCell;
class CPluginContainer;
class CProgressDlg;
class CTemplatesBarHolder;
class QWidget;

class CAppCommands
{
public:
    // ---- Command table (app/QBAppCommands.cpp; images: app/QBAppImageCommands.cpp; report
    // placement and dictation hooks: app/QBAppReportPlacement.cpp) ----
    // The application's command map, the last stop of every frame's routing.
    virtual BOOL OnAppCommand(UINT id) = 0;
    virtual BOOL OnAppUpdate(CCmdUI& ui) = 0;
    virtual BOOL OnImageCommand(UINT id) = 0;
    // The active panel's current tile pushes its own value again through the panel (and so
    // to its linked panels); nothing without a current tile.
    virtual void ApplyTileWindowLevel(CImagePanel* panel, BOOL initial) = 0;
    virtual void ReapplyTileInvert(CImagePanel* panel) = 0;
    virtual void ReapplyTileGreyscale(CImagePanel* panel) = 0;
    virtual void ReapplyTileZoom(CImagePanel* panel) = 0;
    virtual void ReapplyTileOrientation(CImagePanel* panel) = 0;
    // The study's report can still be edited, or else the report of an open study of the same
    // patient; never while studies of several patients are open (a dictation would not know
    // whose it is).
    virtual BOOL IsAnyReportEditable(CDcvStudy* study) = 0;
    // The report card holds changes that can be saved; the report editor comes with reporting.
    virtual BOOL HasSavableReportChanges() const = 0;
    virtual BOOL OnImageUpdate(CCmdUI& ui) = 0;
    // The active cell of the first page of the frames that has one, else its selected cell.
    virtual CPageCell* GetActiveCell() const = 0;
    // Joins the selected cell with its neighbour, or splits it through its middle, on a side
    // (0 left, 1 right, 2 up, 3 down); a change forgets the saved layout in use.
    virtual void JoinSelectedCell(int side) = 0;
    virtual void SplitSelectedCell(int side) = 0;
    virtual BOOL CanChangeSelectedCell(BOOL join, int side) const = 0;
    // Every cell linked to the active image view's cell gets a fresh copy of the view.
    virtual void RefreshLinkedClones() = 0;
    // Copies a panel into the first free cell ("View image"); null when there is none.
    virtual CImagePanel* OpenPanelInFreeCell(CImagePanel* panel, int monitor, BOOL report) = 0;
    // The saved layout names into the bar (null: the layout manager's), the one in use chosen.
    virtual void FillTemplateList(CTemplatesBarHolder* bar) = 0;
    // A plug-in container has the focus; plug-in windows come with the plug-ins.
    BOOL IsPluginContainerActive() const { return GetActivePluginContainer() ? TRUE : FALSE; }
    // The active panel, else the active cell's, when it is a plug-in container.
    virtual CPluginContainer* GetActivePluginContainer() const = 0;
    // Viewer commands do nothing while dictation or transcription mode is on.
    virtual BOOL IsModeBlocked() const = 0;
    // Samples the mouse buttons; TRUE while the left, right or middle button is held.
    virtual BOOL UpdateMouseButtons() = 0;
    // The program makes no collaboration session: without a manager neither is ever true.
    // Connected: a session's link is up. Collaborating: this member follows a peer's study.
    virtual BOOL IsCollaborationConnected() const = 0;
    virtual BOOL IsCollaborating() const = 0;
    BOOL ConfirmCloseWithCollaboration() { return TRUE; }
    virtual void OnSignOn() = 0;
    virtual void OnSignOff() = 0;
    std::string m_rememberedScheme; // the server of the first successful sign-on
    std::string m_rememberedHost;
    WORD m_rememberedPort = 0;
    virtual void RemoveSelectedImage() = 0;
    void EmptyStringHook(LPCSTR, LPCSTR, LPCSTR) { }
    virtual void OnReportPanel() = 0;
    virtual void OnCalibrateImage() = 0;
    virtual int ShowImageCalibrationInfo(CImageTile* tile) = 0;
    // The calibration tool's window (app/QBAppCalibration.cpp): its sub-mode, or none without
    // the window; closing it when it is open.
    virtual void SetCalibrationDialogTool(int tool) = 0;
    virtual void CloseCalibrationDialog() = 0;
    virtual void SetAllLocalizerLinesMode(int mode, BOOL hashMarks) = 0;
    virtual void OnCopyImage() = 0;
    virtual void OnSaveImage(BOOL series) = 0;
    virtual void OnOpenNeighbourStudy(BOOL next) = 0;
    // Viewer-made images: filing, sending and deleting.
    virtual void AddViewerImage(CDcvImage* image) = 0;
    virtual BOOL IsUnsentViewerImage(const CDcvImage* image) const = 0;
    virtual BOOL SendPanelImages(CImagePanel* panel) = 0;
    virtual BOOL SendImageList(const std::vector<CDcvImage*>& list) = 0;
    virtual void WaitForPendingSend(CProgressDlg* progress) = 0;
    BOOL m_sendPending = FALSE; // the pending-send list exists
    virtual void SendActiveImage() = 0;
    virtual void SendActivePanelImages() = 0;
    virtual void DeleteActiveImage() = 0;
    virtual void DeleteActiveSeries(BOOL askFromFrame) = 0;
    virtual void DeleteImage(CDcvImage* image, BOOL notify) = 0;
    virtual std::string BuildArchiveUrl(BOOL queryMode) = 0;
    virtual void SetActualSize() = 0;
    virtual void SetAboutMenuText(QWidget* menu) = 0;

protected:
    CAppCommands() = default;
    ~CAppCommands() = default;
    CAppCommands(const CAppCommands&) = delete;
    CAppCommands& operator=(const CAppCommands&) = delete;
};

extern CAppCommands& g_appCommands;
inline CAppCommands& AppCommands()
{
    return g_appCommands;
}
