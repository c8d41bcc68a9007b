// Display-wide requests of the application: they reach every tile of every image of the open
// study document.
#include "app/QBApp.h"

#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvLocks.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "viewer/ImageTile.h"
#include "viewer/TileView.h"

namespace
{

bool DrawsOverlays(int kind)
{
    // Tiles of other kinds, thumbnails among them, are passed over when tool tips are refreshed.
    return kind == kPanelImageView || kind == kPanelReport || kind == kPanelTranscription
        || kind == kPanelPrint;
}

} // namespace

std::vector<CDcvImage*> CQBApp::GetOpenImages()
{
    std::vector<CDcvImage*> images;
    if (!m_pStudyDoc)
        return images;
    // Unlike GetAllOpenImages this leaves out null studies and images, so callers need no test.
    // The lock ends with the function, and the tiles are then reached through the copy without it.
    CAppLockHolder lock(m_pImageListMutex);
    for (CDcvStudy* study : m_pStudyDoc->GetStudies()) {
        if (!study)
            continue;
        for (CDcvGroup* group : study->GetGroups())
            for (CDcvImage* image : group->GetImages())
                if (image)
                    images.push_back(image);
    }
    return images;
}

void CQBApp::RedrawAllImages()
{
    // Counts the request even when no document is open and nothing is redrawn.
    ++m_redrawAllRequests;
    for (CDcvImage* image : GetOpenImages())
        image->InvalidateImageTiles();
}

void CQBApp::InvalidateAllTiles()
{
    for (CDcvImage* image : GetOpenImages())
        image->InvalidateTiles();
}

void CQBApp::NotifyAllTiles(int code)
{
    ++m_tileNotices;
    for (CDcvImage* image : GetOpenImages())
        image->NotifyTilesState(code);
}

void CQBApp::RefreshTileToolTips()
{
    // With tool tips off, no view is told.
    if (!m_toolTips)
        return;
    for (CDcvImage* image : GetOpenImages())
        for (CImageTile* tile : image->GetTiles())
            if (DrawsOverlays(tile->GetPanelKind()))
                if (auto* view = static_cast<CTileView*>(tile->GetOwnerView()))
                    view->SendModeToChild(TRUE);
}
