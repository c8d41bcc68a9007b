// Modes, tools, cursors, the input filter, hot objects and Magic X.
// One role of the application object (app/QBApp.h), included by the code that uses
// this role alone; CQBApp implements the calls.
#pragma once

#include "platform/WinTypes.h"

#include <atomic>
#include <string>
#include <vector>

class CDcvImage;
class CFrameMessage;
class CImagePanel;
class CImageTile;
class CMagicXPosition;
class CQBPanel;
class CTileView;
class CVector3;
class QCursor;
class QMouseEvent;
class QObject;

class CAppModes
{
public:
    int m_toolMode = 0; // 12: calibration ruler
    static constexpr int kCalibrationRulerTool = 12;
    BOOL m_transcriptionMode = FALSE; // also set for the report editor
    BOOL m_dictationMode = FALSE;
    BOOL m_reportEditor = FALSE; // 1 report editor, 0 transcription
    BOOL m_withoutServer = FALSE; // started without its server
    BOOL m_closing = FALSE; // the program is closing
    BOOL m_stopRequested = FALSE;
    // ---- Modes, tools and cursors (app/QBAppFrames.cpp) ----
    virtual void SetCursorMode(int mode) = 0;
    virtual int SelectAnnotationTool(int tool) = 0;
    virtual void StepCalibrationStep(int count) = 0;
    virtual void EndAnnotationTool() = 0;
    virtual void DeselectActiveTileAnnotations() = 0;
    virtual void SetAnnotationsVisible(BOOL on) = 0;
    virtual void HoldCursor() = 0;
    virtual void ReleaseCursor() = 0;
    virtual BOOL HandleMouseWheel(int delta) = 0;
    // The filter of every key before a window handles it (app/QBAppInputFilter.cpp): held-down
    // repeats are dropped, then the plug-ins may take the key; TRUE when it goes no further.
    // A mouse message of any of the program's windows, offered to the plug-ins.
    virtual BOOL PreTranslateMouse(UINT message, const class QMouseEvent& mouse) = 0;
    virtual BOOL PreTranslateMessage(const struct CFrameMessage& message) = 0;
    virtual void InstallInputFilter() = 0;
    QObject* m_pInputFilter = nullptr;
    // The images of the active panel's list (all, or those opened); TRUE for a multi-image view.
    virtual BOOL CollectActivePanelImages(std::vector<CDcvImage*>& list, BOOL all) = 0;
    static int GetDoubleClickTime();
    int m_calibrationStep = 0;
    // ---- Hot objects, hot-object drag, cursor index, Magic X (app/QBAppHotObject.cpp) ----
    // The panel under the mouse and what is hot in it: 0 none, 1 drag handle, 2 marker icon,
    // 3 figure icon, 4 link icon.
    virtual void SetHotObject(CQBPanel* panel, int kind) = 0;
    // A press on the drag handle of the hot panel: it becomes the drag owner (panel point, ms).
    virtual BOOL BeginHotDrag(int x, int y, long long time) = 0;
    // The drag became real: the hot panel is the dragged object; null when there is none.
    virtual CQBPanel* TakeHotObject() = 0;
    virtual void EndHotCursor() = 0;
    virtual void EndHotCursorAndOwner() = 0;
    virtual void SetCursorIndex(int index) = 0;
    virtual void SetPendingCursor(int code) = 0;
    // Entries of the cursor table; null for an index outside it.
    virtual const QCursor* GetCursorAt(int index) const = 0;
    // The cursor of an annotation handle under the mouse, else of the chosen tool.
    virtual const QCursor* GetModeCursor() const = 0;
    // The drag direction cursor: ',' (move) turns '-' (copy) while Ctrl is held and back.
    virtual const QCursor* GetDirectionCursor() = 0;
    // The cursor of the hot object's kind; null without one or while a study closes.
    virtual const QCursor* GetHotCursor() const = 0;
    // Whether the panel may be dragged out with the keys (key state bits) held.
    virtual BOOL CanDragWithKeys(CQBPanel* panel, int keys) const = 0;
    int m_directionCursor = 0; // 0, ',' or '-'
    // Marks a patient position in every image panel whose images share its frame of reference.
    virtual void SetMagicXAt(
        const class CVector3& position, const std::string& frameOfReference, CTileView* view)
        = 0;
    virtual void ClearMagicX(CTileView* view) = 0;
    // A point of an image named by its id, as a plug-in asks for it; the position's other
    // values travel with it.
    virtual void SetMagicX(const char* imageReference, int x, int y, int z, int a, int b) = 0;
    virtual void SetMagicXAt(const struct CMagicXPosition& position) = 0;
    // Attaches the tile's image with its view to the study report, or asks to remove the
    // figure the tile stands for; 1 when it attached or removed one.
    virtual int ConfirmRemoveReportImage(CImageTile* tile) = 0;
    // A report figure's panel, not being dragged, makes its figure's interpretation the
    // report's current one; the flag forces the change.
    virtual void SetReportImageFlag(CImagePanel* panel, BOOL flag) = 0;
    CQBPanel* m_pHotPanel = nullptr;
    int m_hotKind = 0;
    CQBPanel* m_pHotDragPanel = nullptr; // the drag owner
    CQBPanel* m_pHotDragObject = nullptr; // taken once the drag is real
    POINT m_hotDragPoint {};
    long long m_hotDragTime = 0;
    int m_cursorIndex = 0;
    int m_pendingCursor = 0;
    CTileView* m_pMagicXView = nullptr;
    int m_magicXMarks = 0; // tiles that show the Magic X mark
    // MK_ flags of the last mouse message a tile view saw.
    UINT m_lastMouseKeys = 0;
    // The scale of window/level drags: the size of the image area.
    int m_referenceWidth = 800;
    int m_referenceHeight = 600;
    std::atomic<int> m_cursorHolds = 0;
    std::atomic<bool> m_cursorRefreshPending = false;
    int m_cursorRefreshes = 0;

protected:
    CAppModes() = default;
    ~CAppModes() = default;
    CAppModes(const CAppModes&) = delete;
    CAppModes& operator=(const CAppModes&) = delete;
};

extern CAppModes& g_appModes;
inline CAppModes& AppModes()
{
    return g_appModes;
}
