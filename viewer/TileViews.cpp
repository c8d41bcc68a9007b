/*
 * Answers the study model's calls about tiles, panels, rasters and view states by passing them on
 * to the viewer's own objects, so the model can hold pointers to these without knowing their
 * classes. The adapter keeps no state: what a call reads or changes lives in the object handed in.
 * What NewTile and NewViewState make is given back through DeleteTile and DeleteViewState. The
 * calls that work on an existing object use it without a null test, so the caller must pass a live
 * one.
 */
#include "viewer/TileViews.h"

#include "data/StudyHost.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/ImageViewState.h"
#include "viewer/TileRaster.h"

#include <vector>

namespace
{

// Out of reach by name from other sources; they get it as a CTileViews through ViewerTileViews.
class CViewerTileViews final : public CTileViews
{
public:
    // The tile is made empty and then given its image and panel. The caller owns it and ends it
    // with DeleteTile.
    CImageTile* NewTile(CDcvImage* image, CImagePanel* panel) override
    {
        CImageTile* tile = new CImageTile;
        tile->SetImage(image, panel);
        return tile;
    }
    void DeleteTile(CImageTile* tile) override { delete tile; }
    CImagePanel* TilePanel(CImageTile* tile) override { return tile->GetPanel(); }
    int TilePanelKind(CImageTile* tile) override { return tile->GetPanelKind(); }
    void* TileOwnerView(CImageTile* tile) override { return tile->GetOwnerView(); }
    CDicomImage* TileSource(CImageTile* tile) override { return tile->GetSource(); }
    BOOL IsTileViewActive(CImageTile* tile) override { return tile->IsViewActive(); }
    BOOL IsTileVisible(CImageTile* tile) override { return tile->IsVisible(); }
    DWORD TileVisibility(CImageTile* tile) override { return tile->m_visibility; }
    // Replaces the whole set of bits. To add one, read TileVisibility first: with 5 there, adding
    // 2 means writing 7, while writing 2 alone would clear the others. Nothing here redraws the
    // tile.
    void SetTileVisibility(CImageTile* tile, DWORD bits) override { tile->m_visibility = bits; }
    void SetTileDownloadPriority(CImageTile* tile, int priority) override
    {
        tile->SetDownloadPriority(priority);
    }
    void TellTileImageChanged(CImageTile* tile, UINT changeFlags) override
    {
        tile->OnImageChanged(changeFlags);
    }
    void InvalidateTile(CImageTile* tile) override { tile->Invalidate(); }
    void InvalidateTileRect(CImageTile* tile, const RECT& rect) override
    {
        tile->InvalidateRect(rect);
    }
    void InvalidateTileOverlayText(CImageTile* tile, int valueIndex) override
    {
        tile->InvalidateOverlayText(valueIndex);
    }
    void ClearTileOverlayText(CImageTile* tile) override { tile->ClearOverlayText(); }
    void InvalidateTileAnnotations(CImageTile* tile) override { tile->InvalidateAnnotations(); }
    BOOL ComputeTileLayout(CImageTile* tile, POINT ends[2], CDcvImage* other) override
    {
        return tile->ComputeLayout(ends, other);
    }
    // Hands out the two fields as they stand at the call; both outputs are set every time.
    void GetTileWindow(CImageTile* tile, int& width, int& centre) override
    {
        width = tile->m_windowWidth;
        centre = tile->m_windowCentre;
    }
    int TileInitialLightIndex(CImageTile* tile) override { return tile->GetInitialLightIndex(); }
    void UseTileWindowLevel(
        CImageTile* tile, int width, int centre, int* changed, BOOL notify) override
    {
        tile->UseWindowLevel(width, centre, changed, notify);
    }
    // Copies the tile's window to its panel, so the tile must have one. A tile at width 400 and
    // centre 40 gives the panel 400, 40 and a last argument of 0.
    void GivePanelTileWindow(CImageTile* tile) override
    {
        tile->GetPanel()->UseLightWindowLevel(tile->m_windowWidth, tile->m_windowCentre, 0);
    }
    int PanelCurrentIndex(CImagePanel* panel) override { return panel->GetCurrentIndex(); }
    // Only the index comes from the caller; the other three arguments are fixed at 0.
    void SetPanelCinePhase(CImagePanel* panel, int index) override
    {
        panel->SetCinePhase(index, 0, 0, 0);
    }
    void RemovePanelImages(CImagePanel* panel, const std::vector<CDcvImage*>& images) override
    {
        panel->RemoveImages(images);
    }
    int PanelImageDistance(CImagePanel* panel, const CDcvImage* image) override
    {
        return panel->GetImageDistance(image);
    }

    // Gathers what drawing needs from the tile in one value. It is a snapshot: a new orientation
    // or resample mode set on the tile later doesn't show in a value already taken.
    CTileDrawing TileDrawing(const CImageTile* tile) override
    {
        CTileDrawing drawing;
        drawing.orientation = tile->m_orientation;
        drawing.calibrated = tile->IsOnCalibratedMonitor();
        drawing.windowLut = tile->m_pWindowLut;
        drawing.resampleMode = tile->m_resampleMode;
        drawing.greyscale = tile->m_greyscale;
        return drawing;
    }
    RECT TileClippedRect(CImageTile* tile, int x, int y, int w, int h) override
    {
        return tile->GetClippedRect(x, y, w, h);
    }
    // Compares addresses only and never looks into the raster, so it can be asked about one the
    // tile has already let go. If work began on raster A and the tile now holds B, or none, the
    // answer is true.
    bool TileRasterReplaced(const CImageTile* tile, const CTileRaster* raster) override
    {
        return tile->m_pRaster != raster;
    }
    int RasterWidth(CTileRaster* raster) override { return raster->GetWidth(); }
    int RasterHeight(CTileRaster* raster) override { return raster->GetHeight(); }
    int RasterBytesPerPixel(CTileRaster* raster) override { return raster->GetBytesPerPixel(); }
    double RasterZoomX(CTileRaster* raster) override { return raster->GetZoomX(); }
    double RasterZoomY(CTileRaster* raster) override { return raster->GetZoomY(); }
    BYTE* RasterBuffer(CTileRaster* raster) override { return raster->GetBuffer(); }
    CDicomImage* RasterPixelObject(CTileRaster* raster) override
    {
        return raster->GetPixelObject();
    }
    const BYTE* RasterPixelAddress(
        CTileRaster* raster, int x, int y, int count, BYTE* buffer) override
    {
        return raster->GetPixelAddress(x, y, count, buffer);
    }

    // The caller owns the state and ends it with DeleteViewState.
    CImageViewState* NewViewState(CDcvImage* image) override { return new CImageViewState(image); }
    void DeleteViewState(CImageViewState* state) override { delete state; }
    void ResetViewState(CImageViewState* state) override { state->Reset(); }
    void CaptureViewState(CImageViewState* state, CImageTile* tile) override
    {
        state->CaptureFrom(tile);
    }
    void ParseViewState(CImageViewState* state, const char* text) override { state->Parse(text); }
};

} // namespace

// The one adapter is made at the first call, and later calls return the same object.
CTileViews& ViewerTileViews()
{
    static CViewerTileViews views;
    return views;
}
