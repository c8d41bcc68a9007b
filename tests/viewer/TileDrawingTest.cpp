#include "PanelTestStudy.h"

#include "data/DibSurface.h"
#include "support/StubViewerHost.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/OverlayText.h"
#include "viewer/TagLayout.h"
#include "viewer/TileView.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>

using paneltest::CPanelTestStudy;

#include <string>

TEST(CImageTileDrawing, SelectionFrameDashesFollowTheViewCoordinate)
{
    CDibSurface surface;
    surface.SetBackground(0x00404040);
    ASSERT_TRUE(surface.Prepare(TRUE, 0, RECT { -5, 0, 25, 10 }));
    CImageTile tile;
    tile.DrawSelectionRect(&surface, RECT { -5, 2, 25, 8 });
    // Top edge, view x from -5 to 24: white where x mod 10 lies in 0..4 (negatives too); the
    // corner also lies on the left edge, white there at y = 2.
    std::string top;
    for (int x = -5; x < 25; ++x) {
        const BYTE v = *surface.GetPixelAddress(x + 5, 2);
        top += v == 255 ? 'w' : (v == 0 ? 'b' : '.');
    }
    EXPECT_EQ(top, "wbbbbwwwwwbbbbbwwwwwbbbbbwwwww");
    // The left edge runs down y = 2..7 along the y coordinate; inside stays untouched.
    std::string left;
    for (int y = 2; y < 8; ++y)
        left += *surface.GetPixelAddress(0, y) == 255 ? 'w' : 'b';
    EXPECT_EQ(left, "wwwbbb");
    EXPECT_NE(*surface.GetPixelAddress(10, 5), 0);
    EXPECT_NE(*surface.GetPixelAddress(10, 5), 255);
    // Outside the frame's rows nothing is drawn.
    EXPECT_NE(*surface.GetPixelAddress(10, 0), 0);
}

TEST(CImageTileDrawing, MarkerRepaintsOnlyWhenItChanges)
{
    CImagePanel panel(3);
    auto* tile = new CImageTile;
    tile->SetImage(nullptr, &panel);
    tile->m_imageWidth = 100;
    tile->m_imageHeight = 100;
    tile->m_roi = RECT { 0, 0, 100, 100 };
    tile->m_viewWidth = 100;
    tile->m_viewHeight = 100;
    tile->UpdateDisplaySize(FALSE);
    int view = 0;
    tile->SetOwnerView(&view);

    tile->SetMarker(50, 50, 1);
    EXPECT_EQ(tile->m_repaints, 1);
    EXPECT_EQ(tile->m_lastInvalidRect.left, 50 - 8 - 1);
    EXPECT_EQ(tile->m_lastInvalidRect.bottom, 50 + 8 + 1);
    tile->SetMarker(50, 50, 1);
    EXPECT_EQ(tile->m_repaints, 1);
    tile->SetMarker(20, 50, 1); // the old place is repainted with the new
    EXPECT_EQ(tile->m_repaints, 2);
    EXPECT_EQ(tile->m_lastInvalidRect.left, 20 - 8 - 1);
    EXPECT_EQ(tile->m_lastInvalidRect.right, 50 + 8 + 1);
    tile->EraseMarker();
    EXPECT_EQ(tile->m_repaints, 3);
    EXPECT_FALSE(tile->m_markerShown);
    tile->EraseMarker();
    EXPECT_EQ(tile->m_repaints, 3);
    tile->SetOwnerView(nullptr);
}

namespace
{

// Grey value of a surface pixel at a view point.
int GreyAt(const CDibSurface& surface, int x, int y)
{
    const BYTE* p = surface.GetPixelAddress(x - surface.GetRect().left, y - surface.GetRect().top);
    return p ? *p : -1;
}

// How many pixels of the view rectangle (as far as the surface holds it) differ from the
// background.
int Drawn(const CDibSurface& surface, const RECT& r, int background)
{
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const int grey = GreyAt(surface, x, y);
            count += grey >= 0 && grey != background ? 1 : 0;
        }
    return count;
}

} // namespace

// The overlay pass of a tile in an image view: the current-view icon in the corner and the
// position marker; nothing while overlays are suppressed, and nothing in thumbnails.
TEST(CImageTileDrawing, OverlayPassDrawsIconsAndMarkerUnlessSuppressedOrSmall)
{
    QWidget host;
    host.resize(200, 200);
    CPanelTestStudy open("study", { 2 });
    struct Case {
        const char* name;
        int kind;
        int suppress;
        bool drawn;
    };
    const Case cases[] = {
        { "image view", 3, 0, true },
        { "suppressed", 3, 1, false },
        { "thumbnail", 1, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CImagePanel> panel(
            CImagePanel::CreateWithViewStates(nullptr, &host, open.Images(0), 0, 0));
        ASSERT_NE(panel, nullptr);
        panel->SetKind(c.kind);
        CImageTile* tile = panel->GetCurrentTile();
        ASSERT_NE(tile, nullptr);
        ASSERT_EQ(tile->GetOwnerView(), panel->GetCurrentTileView());
        tile->m_markerShown = TRUE;
        tile->m_markerX = tile->m_imageWidth / 2;
        tile->m_markerY = tile->m_imageHeight / 2;
        const POINT marker = tile->ImageToView(POINT { tile->m_markerX, tile->m_markerY });

        CDibSurface surface;
        surface.SetBackground(0x00404040);
        ASSERT_TRUE(surface.Prepare(TRUE, 0, RECT { 0, 0, 200, 200 }));
        const int background = GreyAt(surface, 100, 150);
        InstalledViewerStub().overlaySuppress = c.suppress;
        EXPECT_EQ(tile->DrawOverlays(&surface, tile->m_offsetX, tile->m_offsetY,
                      tile->m_displayWidth, tile->m_displayHeight, TRUE, 1.0),
            1);
        InstalledViewerStub().overlaySuppress = 0;
        const int icon = Drawn(surface, RECT { 0, 0, 16, 16 }, background);
        const int cross = Drawn(
            surface, RECT { marker.x - 8, marker.y - 8, marker.x + 8, marker.y + 8 }, background);
        EXPECT_EQ(icon > 0, c.drawn);
        EXPECT_EQ(cross > 0, c.drawn);
        if (c.drawn) {
            EXPECT_EQ(GreyAt(surface, marker.x, marker.y), 255);
            const RECT& where = panel->GetCurrentTileView()->m_iconRects[0];
            EXPECT_EQ(where.right, 16); // the view learns where the icon is
        }
        // Without a surface of bits an image view has nothing to draw on; a thumbnail never
        // draws overlays.
        CDibSurface empty;
        EXPECT_EQ(tile->DrawOverlays(&empty, 0, 0, 10, 10, TRUE, 1.0), c.kind == 3 ? 0 : 1);
    }
}

TEST(CImageTileDrawing, RubberBandIsADashedGreyFrameAroundTheNormalisedRectangle)
{
    CDibSurface surface;
    surface.SetBackground(0x00000000);
    ASSERT_TRUE(surface.Prepare(TRUE, 0, RECT { 0, 0, 40, 40 }));
    CImageTile tile;
    tile.SetBand(POINT { 30, 25 }, POINT { 10, 5 }); // dragged up and to the left
    EXPECT_TRUE(tile.m_bandActive);
    tile.DrawBand(&surface);
    std::string top;
    for (int x = 10; x < 22; ++x)
        top += GreyAt(surface, x, 5) == 170 ? '#' : '.';
    EXPECT_EQ(top, "###...###...");
    std::string right;
    for (int y = 5; y < 17; ++y)
        right += GreyAt(surface, 29, y) == 170 ? '#' : '.';
    EXPECT_EQ(right, "###...###...");
    EXPECT_EQ(GreyAt(surface, 20, 15), 0); // inside stays
    EXPECT_EQ(GreyAt(surface, 20, 25), 0); // the bottom edge is the row above the corner
}

// The status icons stand left to right from the view's corner: the current-view icon, the
// source icon while the image came by a compressed transfer (never in print panels), the
// figure icon while the image has report figures (not in report, transcription and print
// panels).
TEST(CImageTileDrawing, StatusIconsStandInTurnByWhatTheImageAndThePanelAre)
{
    QWidget host;
    host.resize(200, 200);
    CPanelTestStudy open("study", { 1 });
    struct Case {
        const char* name;
        int kind;
        int transferKind; // as the image's download progress reports it
        int figures;
        int sourceSlot; // 0-based slot of the source icon, -1 when none
        int figureSlot;
    };
    const Case cases[] = {
        { "uncompressed", 3, 0, 0, -1, -1 },
        { "JPEG transfer", 3, 1, 0, 1, -1 },
        { "streamed transfer", 3, 2, 0, 1, -1 },
        { "JPEG with a figure", 3, 1, 1, 1, 2 },
        { "uncompressed with a figure", 3, 0, 1, -1, 1 },
        { "print panel", 8, 1, 1, -1, -1 },
        { "report figure", 5, 1, 1, 1, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDcvImage* image = open.Images(0).front();
        image->UpdateProgress(c.transferKind, 1.0, 10, 10, "", 0);
        image->ChangeReportReferences(c.figures);
        std::unique_ptr<CImagePanel> panel(
            CImagePanel::CreateWithViewStates(nullptr, &host, open.Images(0), 0, 0));
        ASSERT_NE(panel, nullptr);
        panel->SetKind(c.kind);
        CImageTile* tile = panel->GetCurrentTile();
        ASSERT_NE(tile, nullptr);
        CTileView* view = panel->GetCurrentTileView();
        ASSERT_EQ(tile->GetOwnerView(), view);
        CDibSurface surface;
        surface.SetBackground(0x00404040);
        ASSERT_TRUE(surface.Prepare(TRUE, 0, RECT { 0, 0, 200, 200 }));
        const int background = GreyAt(surface, 100, 150);
        EXPECT_EQ(tile->DrawOverlays(&surface, tile->m_offsetX, tile->m_offsetY,
                      tile->m_displayWidth, tile->m_displayHeight, TRUE, 1.0),
            1);
        image->ChangeReportReferences(-c.figures);
        auto slotOf = [&](int which) {
            const RECT& r = view->m_iconRects[which];
            return r.right > r.left ? int(r.left / 16) : -1;
        };
        EXPECT_EQ(slotOf(0), 0); // the current view's icon comes first
        EXPECT_EQ(slotOf(1), c.sourceSlot);
        EXPECT_EQ(slotOf(2), c.figureSlot);
        // Each icon drawn stands on the surface; the slot after the last one stays empty.
        const int count = 1 + (c.sourceSlot >= 0 ? 1 : 0) + (c.figureSlot >= 0 ? 1 : 0);
        for (int slot = 0; slot < 3; ++slot)
            EXPECT_EQ(Drawn(surface, RECT { slot * 16, 0, slot * 16 + 16, 16 }, background) > 0,
                slot < count)
                << "slot " << slot;
    }
}

// A value that a corner text shows changes: only that corner's place in the view is painted
// again, and nothing at all while the image info is hidden or in a thumbnail. Completion and
// compression come as a transfer streams pixels into the frame: the whole view, always.
TEST(CImageTileDrawing, AChangedValueRepaintsOnlyTheCornersThatShowIt)
{
    const bool hadLayouts = CTagLayoutTable::Application() != nullptr;
    if (!hadLayouts) {
        auto table = std::make_unique<CTagLayoutTable>();
        table->Reset(); // the default corners
        table->UpdateAllDependencies();
        CTagLayoutTable::InstallApplication(std::move(table));
    }
    QWidget host;
    host.resize(400, 400);
    CPanelTestStudy open("study", { 1 });
    CStubViewerHost& stub = InstalledViewerStub();
    struct Case {
        const char* name;
        int kind;
        BOOL infoShown;
        int value;
        int corner; // the corner repainted (0 top left .. 3 bottom right), -1 none, 4 the view
    };
    // The default corners: patient at the top left, study and size at the top right, zoom,
    // compression and completion at the bottom left, image number and series at the bottom
    // right; none shows the window.
    const Case cases[] = {
        { "zoom", 3, TRUE, kOverlayZoom, 2 },
        { "window", 3, TRUE, kOverlayWindow, -1 },
        { "image info hidden", 3, FALSE, kOverlayZoom, -1 },
        { "completion", 3, TRUE, kOverlayCompletion, 4 },
        { "compression", 3, TRUE, kOverlayCompression, 4 },
        { "streamed pixels, image info hidden", 3, FALSE, kOverlayCompletion, 4 },
        { "thumbnail", 1, TRUE, kOverlayCompletion, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CImagePanel> panel(
            CImagePanel::CreateWithViewStates(nullptr, &host, open.Images(0), 0, 0));
        ASSERT_NE(panel, nullptr);
        panel->SetKind(c.kind);
        CImageTile* tile = panel->GetCurrentTile();
        ASSERT_NE(tile, nullptr);
        ASSERT_NE(tile->GetOverlayText(), nullptr);
        ASSERT_NE(tile->GetOwnerView(), nullptr);
        tile->SetViewSize(400, 400);
        stub.showImageInfo = c.infoShown;
        const int before = tile->m_repaints;
        tile->InvalidateOverlayText(c.value);
        stub.showImageInfo = FALSE;
        if (c.corner < 0) {
            EXPECT_EQ(tile->m_repaints, before);
            continue;
        }
        ASSERT_EQ(tile->m_repaints, before + 1);
        const RECT& r = tile->m_lastInvalidRect;
        if (c.corner == 4) {
            EXPECT_EQ(r.right - r.left, 400);
            EXPECT_EQ(r.bottom - r.top, 400);
            continue;
        }
        EXPECT_GT(r.right, r.left);
        EXPECT_GT(r.bottom, r.top);
        // A corner of the view, not the view.
        EXPECT_LT((r.right - r.left) * (r.bottom - r.top), 400 * 400 / 8);
        const bool right = c.corner % 2 == 1, bottom = c.corner >= 2;
        EXPECT_EQ(r.left >= 200, right);
        EXPECT_EQ(r.top >= 200, bottom);
    }
    if (!hadLayouts)
        CTagLayoutTable::InstallApplication(nullptr);
}
