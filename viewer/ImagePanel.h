// The panel that shows the images of a series: its tiles in display order, one of them
// current, laid out in columns and rows of tile views that show consecutive tiles from the
// current one on.
#pragma once

#include "platform/WinTypes.h"
#include "viewer/ImageTile.h"
#include "viewer/QBPanel.h"

#include <memory>
#include <string>
#include <vector>

class CDcvImage;
class CTileView;
class QWidget;

class CImagePanel : public CQBPanel
{
public:
    explicit CImagePanel(int kind = 3);
    ~CImagePanel() override; // deletes its tile views, then its tiles
    CImagePanel(const CImagePanel&) = delete;
    CImagePanel& operator=(const CImagePanel&) = delete;

    std::string GetTypeName() const override { return "image"; }
    BOOL ReadState(const std::string&) override { return TRUE; }
    void SetMiniature(int miniature) override;
    int IsMiniature() const override { return m_miniature; }

    int GetKind() const { return m_kind; }
    void SetKind(int kind) { m_kind = kind; }

    // Shows an image in a new tile at the end; the image creates and binds the tile.
    CImageTile* AddImage(CDcvImage* image);
    void AddTile(CImageTile* tile);
    void RemoveTile(CImageTile* tile);
    const std::vector<CImageTile*>& GetTiles() const { return m_tiles; }

    int GetCurrentIndex() const { return m_current; }
    // Clamped to the tiles; the tile views follow.
    void SetCurrentIndex(int index);
    // Moves the current index by delta in a panel of more than one tile; false when it stays.
    BOOL Scroll(int delta);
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
    void RedrawAll();

    // ---- Tile layout ----
    void SetTileLayout(int columns, int rows, int flag);
    int GetColumns() const { return m_columns; }
    int GetRows() const { return m_rows; }
    int GetTileLayoutFlag() const { return m_tileLayoutFlag; }
    // The rectangle of slot i (row by row) inside a panel of the given size.
    RECT GetSlotRect(int slot, int width, int height) const;
    // The tile that slot i shows, null past the end.
    CImageTile* GetTileForSlot(int slot) const;
    // Lays the slots out for a panel of the given size: tile sizes and views.
    void LayoutTiles(int width, int height);
    // Creates one tile view per slot as children of the parent window.
    void CreateTileViews(QWidget* parent);
    const std::vector<CTileView*>& GetTileViews() const { return m_tileViews; }

    // Size of the view each tile gets; zero until laid out.
    SIZE GetTileSize() const { return m_tileSize; }
    void SetTileSize(int width, int height) { m_tileSize = SIZE { width, height }; }
    TileMonitorCalibration GetMonitorCalibration() const { return m_calibration; }
    void SetMonitorCalibration(const TileMonitorCalibration& c) { m_calibration = c; }
    // The two size values of a print panel.
    SIZE GetPrintSize() const { return m_printSize; }
    void SetPrintSize(int width, int height) { m_printSize = SIZE { width, height }; }
    // The image view that a thumbnail or miniature panel mirrors; null when none.
    CImagePanel* GetMirrorImageView() const { return m_pMirrorImageView; }
    void SetMirrorImageView(CImagePanel* panel) { m_pMirrorImageView = panel; }

    int m_redraws = 0;

private:
    void AssignTilesToViews();

    int m_kind;
    int m_miniature = 0;
    int m_current = 0;
    int m_columns = 1;
    int m_rows = 1;
    int m_tileLayoutFlag = 0;
    int m_layoutWidth = 0;
    int m_layoutHeight = 0;
    std::vector<CImageTile*> m_tiles;
    std::vector<CTileView*> m_tileViews; // owned
    SIZE m_tileSize;
    TileMonitorCalibration m_calibration;
    SIZE m_printSize { 100, 100 };
    CImagePanel* m_pMirrorImageView = nullptr;
};
