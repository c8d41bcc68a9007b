// Spatial positions in an image panel: where a patient-space point lies against the planes of
// the panel's images, and the mark that shows it in the nearest one.
#include "viewer/ImagePanel.h"

#include "base/Vector3.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/ImagePlane.h"
#include "viewer/ImageTile.h"
#include "viewer/ViewerHost.h"

#include <cmath>

// Measures how far a patient-space point lies from the planes of images, picks the best tile and
// steps the panel to it. ProjectPointToImage takes the distance along the plane's normal without
// regard to side, and gives a pixel of 0, 0 if the point falls outside the image.
// ProjectPositionToTiles runs it over the tiles of one series, FindNearestTile keeps only the
// winner, and GoToPosition marks and shows it. FALSE from the projection means the image has no
// usable plane, and its outputs must not be read.
BOOL ProjectPointToImage(
    CDcvImage* image, const CVector3& point, double& distance, BOOL& inside, POINT& pixel)
{
    if (!image || !image->HasPixelSpacing())
        return FALSE;
    CImagePlane plane;
    plane.SetFromImage(image);
    if (plane.IsInvalid() || plane.m_spacingX <= 0 || plane.m_spacingY <= 0)
        return FALSE;
    const CVector3 d = point.Subtract(plane.m_position);
    distance = std::fabs(d.Dot(plane.m_normal));
    const double along = d.Dot(plane.m_rowDirection);
    const double down = d.Dot(plane.m_columnDirection);
    inside = along >= 0 && along <= plane.m_width && down >= 0 && down <= plane.m_height;
    pixel = POINT {};
    // Rounds to the nearest pixel: 10.2 along the row at a spacing of 0.5 is 20.4 and gives 20,
    // while 10.3 is 20.6 and gives 21.
    if (inside)
        pixel = POINT { LONG(std::floor(along / plane.m_spacingX + 0.5)),
            LONG(std::floor(down / plane.m_spacingY + 0.5)) };
    return TRUE;
}

namespace
{

// A series may be shown as several groups (split by geometry): its tiles are those of any.
bool OfSeries(const CDcvImage* image, const CDcvGroup* series)
{
    const CDcvGroup* group = image->GetGroup();
    if (!group || !series)
        return false;
    // Groups without a series UID match only themselves; otherwise two unrelated groups with empty
    // UIDs would count as one series.
    return group == series
        || (!series->GetSeriesUid().empty() && group->GetSeriesUid() == series->GetSeriesUid());
}

// Inside before outside, then the smaller distance; the earlier tile keeps a tie.
bool Nearer(const CImagePanel::CTileProjection& candidate, const CImagePanel::CTileProjection& best)
{
    if (!best.tile)
        return true;
    // A tile that contains the point at distance 30 beats one that misses it at distance 2.
    if (candidate.inside != best.inside)
        return candidate.inside != FALSE;
    return candidate.distance < best.distance;
}

} // namespace

// Adds an entry to found for each tile of the series that has a usable plane, whether or not the
// point lies inside; entries already there for other tiles stay. nearest is written on failure
// too, then with a null tile.
BOOL CImagePanel::ProjectPositionToTiles(const CVector3& point, const CDcvGroup* series,
    std::map<CImageTile*, CTileProjection>& found, CTileProjection* nearest) const
{
    CTileProjection best;
    for (std::size_t i = 0; i < m_tiles.size(); ++i) {
        CImageTile* tile = m_tiles[i];
        CDcvImage* image = tile ? tile->GetImage() : nullptr;
        if (!image || !OfSeries(image, series))
            continue;
        CTileProjection projection;
        if (!ProjectPointToImage(
                image, point, projection.distance, projection.inside, projection.pixel))
            continue;
        projection.tile = tile;
        projection.index = int(i);
        found[tile] = projection;
        if (Nearer(projection, best))
            best = projection;
    }
    if (nearest)
        *nearest = best;
    return best.tile ? TRUE : FALSE;
}

BOOL CImagePanel::FindNearestTile(
    const CVector3& point, const CDcvGroup* series, CTileProjection& nearest) const
{
    std::map<CImageTile*, CTileProjection> found;
    return ProjectPositionToTiles(point, series, found, &nearest);
}

BOOL CImagePanel::GoToPosition(const CVector3& point, const CDcvGroup* series)
{
    CTileProjection nearest;
    if (!FindNearestTile(point, series, nearest))
        return FALSE;
    // Stays null when the point lies outside the nearest image. The panel still goes to that
    // image, but no mark is set and EraseMarkersExcept clears the old ones on all tiles.
    CImageTile* marked = nullptr;
    if (nearest.inside) {
        nearest.tile->SetMarker(
            nearest.pixel.x, nearest.pixel.y, int(ViewerSettings().PickRangeColor(nearest.distance)));
        marked = nearest.tile;
    }
    SetCinePhase(nearest.index, TRUE, TRUE, FALSE);
    EraseMarkersExcept(marked);
    return TRUE;
}

void CImagePanel::EraseMarkersExcept(const CImageTile* keep)
{
    for (CImageTile* tile : m_tiles)
        if (tile && tile != keep)
            tile->EraseMarker();
}
