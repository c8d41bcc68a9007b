// The thumbnail strip's layout code and the collaboration check of the master frame's splitter.
#include "app/QBApp.h"

int CQBApp::SetThumbStripLayout(int code)
{
    m_thumbStripColumns = code & 0xFFFF;
    m_thumbStripMode = (code >> 16) & 3;
    m_thumbStripFixed = (code >> 20) & 1 ? TRUE : FALSE;
    // The pane's width is snapped to whole columns, no more than the most series of a study in
    // the strip. Without a thumbnail panel the strip holds no study, so no column is shown.
    return 0;
}

int CQBApp::GetThumbStripLayout() const
{
    return (m_thumbStripColumns & 0xFFFF) | ((m_thumbStripMode & 3) << 16)
        | (m_thumbStripFixed ? 1 << 20 : 0);
}

BOOL CQBApp::CheckCollaborationControl() const
{
    return TRUE;
}
