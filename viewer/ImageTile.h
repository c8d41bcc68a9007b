// The displayed image of one panel cell: the least of it that the data model and the pixel
// drawing need until the viewer is built.
#pragma once

#include "platform/WinTypes.h"

#include <string>

class CDcvImage;
class CImagePanel;
class CWindowLut;
class CTileRaster;

class CImageTile {
public:
    CImageTile() = default;
    ~CImageTile(); // leaves its image's tile list
    CImageTile(const CImageTile&) = delete;
    CImageTile& operator=(const CImageTile&) = delete;

    // Binds the tile to an image shown in a panel and adds it to the image's tiles.
    void SetImage(CDcvImage* image, CImagePanel* panel);
    CDcvImage* GetImage() const { return m_pImage; }
    CImagePanel* GetPanel() const { return m_pPanel; }
    int GetPanelKind() const; // -1 without panel

    void* GetOwnerView() const { return m_pOwnerView; }
    void SetOwnerView(void* view) { m_pOwnerView = view; }
    BOOL IsViewActive() const { return m_viewActive; }
    void SetViewActive(BOOL active) { m_viewActive = active; }

    void SetDownloadPriority(int priority) { m_downloadPriority = priority; }
    int GetDownloadPriority() const { return m_downloadPriority; }

    void OnImageChanged(UINT changeFlags) { m_lastChangeFlags |= changeFlags; }
    void DrawOverlayText(int state) { m_lastOverlayState = state; }
    void ClearOverlayText() { ++m_overlayClears; }
    void InvalidateAnnotations() { ++m_annotationChecks; }
    void Invalidate() { ++m_repaints; }
    void InvalidateRect(const RECT& rect)
    {
        m_lastInvalidRect = rect;
        ++m_repaints;
    }
    // Where another image's localizer line lies in this tile; false when there is none.
    BOOL ComputeLayout(POINT ends[2], CDcvImage* other);
    // Applies a window; repaint tells whether the tile needs a repaint.
    void UseWindowLevel(int width, int centre, BOOL* repaint, BOOL apply);
    BOOL IsInitialLightSetting() const;
    // Report mark: re-checks whether the displayed state is one of the report's figures.
    BOOL IsVisible() { return FALSE; }

    // Fields that drawing reads.
    int m_orientation = 0;     // 0 to 7
    int m_resampleMode = 1;    // 1 nearest sample, 2 interpolation
    BOOL m_greyscale = FALSE;  // colour images drawn in grey
    CWindowLut* m_pWindowLut = nullptr;
    CTileRaster* m_pRaster = nullptr;
    // Drawing: surfaces are grey on a calibrated monitor; the clipped rectangle is the part of
    // the displayed image (x, y, w, h) that the tile's image clipping leaves.
    BOOL IsOnCalibratedMonitor() const { return m_onCalibratedMonitor; }
    RECT GetClippedRect(int x, int y, int w, int h) const
    {
        RECT r{x, y, x + w, y + h};
        if (m_hasImageClip) {
            r.left = r.left > m_imageClip.left ? r.left : m_imageClip.left;
            r.top = r.top > m_imageClip.top ? r.top : m_imageClip.top;
            r.right = r.right < m_imageClip.right ? r.right : m_imageClip.right;
            r.bottom = r.bottom < m_imageClip.bottom ? r.bottom : m_imageClip.bottom;
        }
        return r;
    }
    BOOL m_onCalibratedMonitor = FALSE;
    BOOL m_hasImageClip = FALSE;
    RECT m_imageClip;
    DWORD m_visibility = 0;
    int m_windowWidth = 0;
    int m_windowCentre = 0;
    std::string m_lightSettingName;

    // What the tile was told, until the viewer draws.
    UINT m_lastChangeFlags = 0;
    int m_lastOverlayState = 0;
    int m_overlayClears = 0;
    int m_annotationChecks = 0;
    int m_repaints = 0;
    RECT m_lastInvalidRect;

private:
    CDcvImage* m_pImage = nullptr;
    CImagePanel* m_pPanel = nullptr;
    void* m_pOwnerView = nullptr;
    BOOL m_viewActive = FALSE;
    int m_downloadPriority = 5;
};
