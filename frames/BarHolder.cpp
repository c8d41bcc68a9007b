#include "frames/BarHolder.h"

#include "app/QBApp.h"
#include "platform/TextCodec.h"
#include "viewer/CardPanel.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"

#include <QDockWidget>
#include <QMainWindow>

#include <algorithm>

namespace
{

// What an empty bar shows: nothing, and it asks for no room.
class EmptyBarArea : public QWidget
{
public:
    explicit EmptyBarArea(QWidget* parent)
        : QWidget(parent)
    {
    }
    QSize sizeHint() const override { return QSize(0, 0); }
    QSize minimumSizeHint() const override { return QSize(0, 0); }
};

Qt::DockWidgetAreas AreasOf(DWORD sides)
{
    Qt::DockWidgetAreas areas;
    if (sides & CBRS_ALIGN_LEFT)
        areas |= Qt::LeftDockWidgetArea;
    if (sides & CBRS_ALIGN_TOP)
        areas |= Qt::TopDockWidgetArea;
    if (sides & CBRS_ALIGN_RIGHT)
        areas |= Qt::RightDockWidgetArea;
    if (sides & CBRS_ALIGN_BOTTOM)
        areas |= Qt::BottomDockWidgetArea;
    return areas;
}

} // namespace

CBarHolder::~CBarHolder()
{
    if (m_pBar) {
        if (m_pFrame)
            m_pFrame->removeDockWidget(m_pBar);
        delete m_pBar;
    }
}

BOOL CBarHolder::Create(QMainWindow* frame, int orientation, const std::string& title,
    DWORD dockSides, BOOL preferBottom, const std::string& objectName)
{
    if (!frame || m_pBar || AreasOf(dockSides) == Qt::DockWidgetAreas())
        return FALSE;
    m_pFrame = frame;
    m_title = title;
    m_dockSides = dockSides;
    m_preferBottom = preferBottom;
    // A bar that only docks at the top or bottom is never vertical.
    if (orientation != kBarHorizontal && orientation != kBarVertical && orientation != kBarFloating)
        orientation = kBarHorizontal;
    if (orientation == kBarVertical && !(dockSides & (CBRS_ALIGN_LEFT | CBRS_ALIGN_RIGHT)))
        orientation = kBarHorizontal;
    m_orientation = orientation;
    m_pBar = new QDockWidget(AnsiToQString(title), frame);
    m_pBar->setObjectName(QString::fromLatin1(objectName.c_str()));
    m_pBar->setAllowedAreas(AreasOf(dockSides));
    // Until the bar has controls it takes no room, so it never widens a small frame.
    m_pBar->setWidget(new EmptyBarArea(m_pBar));
    m_pBar->setTitleBarWidget(new EmptyBarArea(m_pBar));
    m_pBar->setMinimumSize(0, 0);
    DockDefault();
    if (orientation == kBarFloating)
        m_pBar->setFloating(true);
    return TRUE;
}

void CBarHolder::DockDefault()
{
    if (!m_pBar)
        return;
    Qt::DockWidgetArea area = Qt::TopDockWidgetArea;
    if (m_orientation == kBarVertical)
        area = (m_dockSides & CBRS_ALIGN_LEFT) ? Qt::LeftDockWidgetArea : Qt::RightDockWidgetArea;
    else if (m_preferBottom || !(m_dockSides & CBRS_ALIGN_TOP))
        area = Qt::BottomDockWidgetArea;
    m_pBar->setFloating(false);
    m_pFrame->addDockWidget(area, m_pBar);
}

void CBarHolder::DockNextTo(CBarHolder* other, BOOL below)
{
    if (!m_pBar || !other || !other->m_pBar || other == this)
        return;
    Qt::DockWidgetArea area = m_pFrame->dockWidgetArea(other->m_pBar);
    if (area == Qt::NoDockWidgetArea || !(m_pBar->allowedAreas() & area)) {
        DockDefault();
        return;
    }
    m_pBar->setFloating(false);
    m_pFrame->addDockWidget(area, m_pBar);
    m_pFrame->splitDockWidget(other->m_pBar, m_pBar, below ? Qt::Vertical : Qt::Horizontal);
}

void CBarHolder::FloatAt(const RECT& rect)
{
    if (!m_pBar)
        return;
    m_pBar->setFloating(true);
    m_pBar->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

RECT CBarHolder::GetBarRect() const
{
    if (!m_pBar)
        return RECT {};
    QRect g = m_pBar->geometry();
    return RECT { g.left(), g.top(), g.left() + g.width(), g.top() + g.height() };
}

void CBarHolder::Show(BOOL show)
{
    if (m_pBar)
        m_pBar->setVisible(show);
}

BOOL CBarHolder::IsShown() const
{
    return m_pBar && !m_pBar->isHidden();
}

BOOL CBarHolder::IsFloating() const
{
    return m_pBar && m_pBar->isFloating();
}

int CBarHolder::GetOrientation() const
{
    if (!m_pBar)
        return m_orientation;
    if (m_pBar->isFloating())
        return kBarFloating;
    switch (m_pFrame->dockWidgetArea(m_pBar)) {
    case Qt::LeftDockWidgetArea:
    case Qt::RightDockWidgetArea:
        return kBarVertical;
    case Qt::TopDockWidgetArea:
    case Qt::BottomDockWidgetArea:
        return kBarHorizontal;
    default:
        return m_orientation;
    }
}

// ---- What the bars' buttons do ----

namespace
{

CImagePanel* ActiveImagePanel()
{
    return dynamic_cast<CImagePanel*>(g_app.m_pActivePanel);
}

// The orientation commands act on the panel of the active tile.
CImagePanel* ActiveTilePanel()
{
    CImageTile* tile = g_app.GetActiveTile();
    return tile ? tile->GetPanel() : nullptr;
}

} // namespace

void CToolboxBarHolder::ResetTool(BOOL send)
{
    if (CImagePanel* panel = ActiveImagePanel())
        panel->ResetToolParam(TRUE, send, TRUE);
}

void CStandardBarHolder::ShowStudyList()
{
    if (g_app.m_pCachePanel)
        g_app.ShowCard(g_app.m_pCachePanel, TRUE);
}

void CStandardBarHolder::CloseStudy()
{
    g_app.CloseStudy(0);
}

void CStandardBarHolder::OpenPreviousStudy()
{
    g_app.OnOpenNeighbourStudy(FALSE);
}

void CStandardBarHolder::OpenNextStudy()
{
    g_app.OnOpenNeighbourStudy(TRUE);
}

void CStandardBarHolder::Bookmark()
{
    g_app.OnAppCommand(3681);
}

void CStandardBarHolder::Restore()
{
    g_app.OnAppCommand(3682);
}

void COrientationBarHolder::FlipHorizontal()
{
    if (CImagePanel* panel = ActiveTilePanel())
        panel->FlipX(TRUE, TRUE, TRUE);
}

void COrientationBarHolder::FlipVertical()
{
    if (CImagePanel* panel = ActiveTilePanel())
        panel->FlipY(TRUE, TRUE, TRUE);
}

void COrientationBarHolder::RotateRight()
{
    if (CImagePanel* panel = ActiveTilePanel())
        panel->RotateRight(TRUE, TRUE, TRUE);
}

void COrientationBarHolder::RotateLeft()
{
    if (CImagePanel* panel = ActiveTilePanel())
        panel->RotateLeft(TRUE, TRUE, TRUE);
}

void CLightBarHolder::SetInvert(BOOL on)
{
    if (CImagePanel* panel = ActiveTilePanel())
        panel->UseLightInvert(on ? 1 : 0, TRUE, TRUE, TRUE);
}

void CLightBarHolder::SetGreyscale(BOOL on)
{
    if (CImagePanel* panel = ActiveTilePanel())
        panel->UseGreyscale(on ? 1 : 0, TRUE, TRUE, TRUE);
}

void CLightBarHolder::UseInitialLightSetting()
{
    if (CImagePanel* panel = ActiveTilePanel())
        panel->ResetLightSetting(TRUE, TRUE, TRUE);
}

// ---- Window/level bar ----

void CLightBarHolder::AddPresetName(const std::string& name, BOOL /*isProtected*/)
{
    if (std::find(m_presetNames.begin(), m_presetNames.end(), name) == m_presetNames.end())
        m_presetNames.push_back(name);
}

void CLightBarHolder::RemovePresetName(const std::string& name)
{
    m_presetNames.erase(
        std::remove(m_presetNames.begin(), m_presetNames.end(), name), m_presetNames.end());
    if (m_selectedPreset == name)
        m_selectedPreset.clear();
}

void CLightBarHolder::SelectAndUsePreset(const std::string& name, BOOL apply)
{
    m_selectedPreset = name;
    if (!apply || !m_pTile || name.empty())
        return;
    int width = 0;
    int centre = 0;
    if (!m_pTile->GetPresetWindow(name, &width, &centre))
        return;
    m_pTile->SetLightSettingName(name);
    m_pTile->UseWindowLevel(width, centre, nullptr, TRUE);
    SetWindowLevel(width, centre);
}
