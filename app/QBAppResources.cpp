// The cursors, button images and icons the application loads at start-up; the bars and the
// mouse modes pick them by position.
#include "app/QBApp.h"

#include "frames/BarControls.h"
#include "frames/T3Image.h"
#include "resources/InterfaceImages.h"

#include <QCursor>
#include <QIcon>
#include <QPixmap>

#include <algorithm>

void CQBApp::LoadCursors()
{
    m_cursors.clear();
    // The two system cursors first: starting up (busy) and the arrow.
    m_cursors.emplace_back(Qt::BusyCursor);
    m_cursors.emplace_back(Qt::ArrowCursor);
    for (int id : InterfaceImages::CursorIds()) {
        const QImage image = InterfaceImages::Cursor(id);
        const QPoint hot = InterfaceImages::CursorHotSpot(id);
        m_cursors.emplace_back(QPixmap::fromImage(image), hot.x(), hot.y());
    }
}

const QCursor* CQBApp::GetResourceCursor(int id) const
{
    const std::vector<int>& ids = InterfaceImages::CursorIds();
    const auto it = std::find(ids.begin(), ids.end(), id);
    // The resources follow the two system cursors.
    const std::size_t index = std::size_t(it - ids.begin()) + 2;
    return it == ids.end() || index >= m_cursors.size() ? nullptr : &m_cursors[index];
}

void CQBApp::LoadButtonImages()
{
    FreeButtonImages();
    for (int id : InterfaceImages::ButtonIds()) {
        auto image = std::make_unique<CT3Image>();
        if (!image->Load(id, InterfaceImages::ButtonWidth(id), InterfaceImages::kButtonHeight,
                InterfaceImages::kTransparentGrey))
            image.reset();
        m_buttonImages.push_back(std::move(image));
    }
    m_pButtonImageList = std::make_unique<CT3ImageList>();
    if (!m_pButtonImageList->Load(InterfaceImages::kImageListId, InterfaceImages::kImageListSize)) {
        m_pButtonImageList.reset();
    }
    m_icons.clear();
    for (int id : InterfaceImages::IconIds())
        m_icons.emplace_back(QPixmap::fromImage(InterfaceImages::Icon(id)));
}

void CQBApp::FreeButtonImages()
{
    m_buttonImages.clear();
    m_pButtonImageList.reset();
}

void CQBApp::ReloadButtonImages()
{
    // The images follow the system colours: each is made again in place, where the bars'
    // buttons find it, and the buttons take it again.
    for (const auto& image : m_buttonImages)
        if (image)
            image->Reload();
    CT3Button::ReloadAllBitmaps();
}
