// Display-wide requests of the application.
#include "app/QBApp.h"

void CQBApp::RedrawAllImages()
{
    // Stands in until the per-modality display switches mark every image of the open study;
    // the count lets callers' tests see the request.
    ++m_redrawAllRequests;
}
