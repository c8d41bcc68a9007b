// The panel that shows the images of a series: the least of it that the data model needs
// until the viewer is built. Its tiles are in display order; one of them is current.
#pragma once

#include "platform/WinTypes.h"
#include "viewer/ImageTile.h"

#include <vector>

class CDcvImage;
class CImageTile;

class CImagePanel
{
public:
    explicit CImagePanel(int kind = 3)
        : m_kind(kind)
    {
    }
    ~CImagePanel(); // deletes its tiles
    CImagePanel(const CImagePanel&) = delete;
    CImagePanel& operator=(const CImagePanel&) = delete;

    int GetKind() const { return m_kind; }

    // Shows an image in a new tile at the end; the image creates and binds the tile.
    CImageTile* AddImage(CDcvImage* image);
    void AddTile(CImageTile* tile);
    void RemoveTile(CImageTile* tile);
    const std::vector<CImageTile*>& GetTiles() const { return m_tiles; }

    int GetCurrentIndex() const { return m_current; }
    CImageTile* GetCurrentTile() const;
    CDcvImage* GetCurrentImage() const;
    BOOL ShowsImage(const CDcvImage* image) const;

    // How many images the image's tile lies from the current one; -1 when not shown.
    int GetImageDistance(const CDcvImage* image) const;
    // Puts the tiles into the order of the images and keeps the current image current.
    void RemoveImages(const std::vector<CDcvImage*>& images);
    // Shows the image at an index, clamped.
    void SetCinePhase(int index, int a, int b, int c);
    void UseLightWindowLevel(int width, int centre, int flags);
    void RedrawAll() { ++m_redraws; }

    // Size of the view each tile gets; zero until laid out.
    SIZE GetTileSize() const { return m_tileSize; }
    void SetTileSize(int width, int height) { m_tileSize = SIZE{width, height}; }
    TileMonitorCalibration GetMonitorCalibration() const { return m_calibration; }
    void SetMonitorCalibration(const TileMonitorCalibration& c) { m_calibration = c; }
    // The two size values of a print panel.
    SIZE GetPrintSize() const { return m_printSize; }
    void SetPrintSize(int width, int height) { m_printSize = SIZE{width, height}; }
    // The image view that a thumbnail or miniature panel mirrors; null when none.
    CImagePanel* GetMirrorImageView() const { return m_pMirrorImageView; }
    void SetMirrorImageView(CImagePanel* panel) { m_pMirrorImageView = panel; }

    int m_redraws = 0;

private:
    int m_kind;
    int m_current = 0;
    std::vector<CImageTile*> m_tiles;
    SIZE m_tileSize;
    TileMonitorCalibration m_calibration;
    SIZE m_printSize{100, 100};
    CImagePanel* m_pMirrorImageView = nullptr;
};
