#include "frames/CardFrame.h"

#include "app/QBApp.h"
#include "platform/WindowRegistry.h"
#include "viewer/CardPanel.h"

#include <QCloseEvent>
#include <QEvent>
#include <QHideEvent>

namespace
{

struct CardResource {
    UINT id;
    const char* title;
    int width;
    int height;
};

// The frames' resources: title and default size.
constexpr CardResource kCardResources[] = {
    { 135, "Layout Manager", 320, 480 },
    { 137, "Info", 320, 400 },
    { 139, "Report", 480, 560 },
    { 141, "Transcription", 480, 560 },
    { 143, "Dictation", 320, 120 },
    { 145, "Print", 560, 480 },
    { 147, "Explorer", 480, 400 },
    { 149, "Archive", 480, 400 },
    { 152, "Cache", 480, 400 },
};

} // namespace

CCardContainer::CCardContainer(QWidget* parent)
    : QWidget(parent)
{
}

CCardFrame::CCardFrame()
    : QMainWindow(nullptr)
{
}

CCardFrame::~CCardFrame() = default;

BOOL CCardFrame::LoadFrame(UINT resourceId)
{
    for (const CardResource& r : kCardResources) {
        if (r.id != resourceId)
            continue;
        m_resourceId = resourceId;
        setWindowTitle(QString::fromLatin1(r.title));
        resize(r.width, r.height);
        setCentralWidget(new QWidget(this));
        CWindowRegistry::Instance().Add(this);
        return TRUE;
    }
    return FALSE;
}

void CCardFrame::SetKeepOnTop(BOOL onTop, BOOL activate)
{
    const bool on = onTop != FALSE;
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != on) {
        // Changing the flag hides a shown window; it comes back where it was.
        const bool visible = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
        if (visible)
            show();
    }
    CWindowRegistry::Instance().SetKeepOnTop(this, on);
    if (activate && isVisible())
        BringToForeground();
}

BOOL CCardFrame::IsKeepOnTop() const
{
    return windowFlags().testFlag(Qt::WindowStaysOnTopHint) ? TRUE : FALSE;
}

void CCardFrame::BringToForeground()
{
    raise();
    activateWindow();
    CWindowRegistry::Instance().Raise(this);
}

void CCardFrame::hideEvent(QHideEvent* event)
{
    // A frame hidden by its own close box stops counting as shown; a minimised one stays.
    if (!event->spontaneous())
        m_shown = FALSE;
    QMainWindow::hideEvent(event);
}

void CCardFrame::closeEvent(QCloseEvent* event)
{
    // The close box hides the card; the application destroys the cards.
    event->ignore();
    hide();
    if (m_pPanel && m_pPanel->GetLetter() != ' ')
        g_app.RemoveFromPanelOrder(m_pPanel->GetLetter());
}

bool CCardFrame::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        g_app.ActivateCardPanel(this);
    return QMainWindow::event(event);
}

BOOL CPrintFrame::CreateControlBar()
{
    m_hasBar = TRUE;
    return TRUE;
}
