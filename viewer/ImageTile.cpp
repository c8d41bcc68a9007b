#include "viewer/ImageTile.h"

#include "data/DcvImage.h"
#include "viewer/ImagePanel.h"

CImageTile::~CImageTile()
{
    if (m_pImage)
        m_pImage->RemoveTile(this);
    if (m_pPanel)
        m_pPanel->RemoveTile(this);
}

void CImageTile::SetImage(CDcvImage* image, CImagePanel* panel)
{
    if (m_pImage && m_pImage != image)
        m_pImage->RemoveTile(this);
    if (m_pPanel && m_pPanel != panel)
        m_pPanel->RemoveTile(this);
    m_pPanel = panel;
    if (panel)
        panel->AddTile(this);
    m_pImage = image;
    if (image)
        image->AddTile(this);
}

int CImageTile::GetPanelKind() const
{
    return m_pPanel ? m_pPanel->GetKind() : -1;
}

BOOL CImageTile::ComputeLayout(POINT*, CDcvImage*)
{
    return FALSE;
}

void CImageTile::UseWindowLevel(int width, int centre, BOOL* repaint, BOOL apply)
{
    bool changed = width != m_windowWidth || centre != m_windowCentre;
    if (apply) {
        m_windowWidth = width;
        m_windowCentre = centre;
    }
    if (repaint)
        *repaint = changed ? TRUE : FALSE;
}

BOOL CImageTile::IsInitialLightSetting() const
{
    return m_lightSettingName.rfind("Initial", 0) == 0 ? TRUE : FALSE;
}
