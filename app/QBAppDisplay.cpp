// Display-wide requests of the application.
#include "app/QBApp.h"

void CQBApp::RedrawAllImages()
{
    // Stands in until the per-modality display switches mark every image of the open study;
    // the count lets callers' tests see the request.
    ++m_redrawAllRequests;
}

void CQBApp::NotifyAllTiles(int code)
{
    // The tiles take the code once their state codes exist; until then the images are drawn
    // again, which is what a changed packet size asks of them.
    ++m_tileNotices;
    if (code == 6)
        RedrawAllImages();
}
