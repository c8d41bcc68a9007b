// What the image panels tell the application about cine and links, and the look-ups they ask
// of it. The cine and link bars are not built yet: they count what they were told.
#include "app/QBApp.h"

#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"

void CQBApp::UpdateCineSpeedOnBars(CImagePanel*)
{
    ++m_cineBarNotices;
}

void CQBApp::UpdateCineCyclicOnBars(CImagePanel*)
{
    ++m_cineBarNotices;
}

void CQBApp::UpdateFrameNumberOnBars(CImagePanel*)
{
    ++m_cineBarNotices;
}

void CQBApp::UpdateLinkSelectionBars(CImagePanel*)
{
    ++m_linkBarNotices;
}

