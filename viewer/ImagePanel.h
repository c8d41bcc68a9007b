// The panel that shows the images of a series: the least of it that the data model needs
// until the viewer is built. Its tiles are in display order; one of them is current.
#pragma once

#include "platform/WinTypes.h"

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

    int m_redraws = 0;

private:
    int m_kind;
    int m_current = 0;
    std::vector<CImageTile*> m_tiles;
};
