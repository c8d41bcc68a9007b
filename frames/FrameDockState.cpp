/*
 * Carries the arrangement of a main window's dock bars between the window and the profile.
 * GetState followed by SaveState stores it, LoadState followed by SetState brings it back, and
 * m_layout and m_bars hold it in between. The arrangement is kept twice: Qt's own layout is
 * applied first, then the record of each named bar corrects what still differs. The bar count, the
 * layout's size and the rectangles are checked on loading, because the profile may hold anything.
 */
#include "frames/FrameDockState.h"
#include "app/AppProfile.h"

#include <QByteArray>
#include <QDockWidget>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

#include <algorithm>
#include <climits>
#include <cstdio>

namespace
{

// Saved states stay small; anything larger did not come from us.
constexpr int kMaxBars = 64;
constexpr std::size_t kMaxLayoutText = 64 * 1024;

// Each bar has a section of its own: "DictatePanel" with index 0 gives "DictatePanel-Bar0".
std::string BarSection(const std::string& section, int index)
{
    return section + "-Bar" + std::to_string(index);
}

std::string SummarySection(const std::string& section)
{
    return section + "-Summary";
}

BOOL ParseRect(const std::string& text, RECT& rect)
{
    long v[4];
    char tail = 0;
    // The final %c catches text after the fourth number: "0,0,10,10" converts four items and
    // passes, "0,0,10,10x" converts five and is refused.
    if (std::sscanf(text.c_str(), "%ld,%ld,%ld,%ld%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4)
        return FALSE;
    for (long x : v) {
        // With both ends held to half the int range, the largest possible width, INT_MAX / 2 -
        // INT_MIN / 2, is exactly INT_MAX and does not overflow.
        if (x < INT_MIN / 2 || x > INT_MAX / 2)
            return FALSE;
    }
    if (v[2] < v[0] || v[3] < v[1])
        return FALSE;
    rect = RECT { static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[2]),
        static_cast<LONG>(v[3]) };
    return TRUE;
}

} // namespace

CFrameDockState::CFrameDockState()
{
    // Right and bottom are open, so bars on monitors right of or below the primary stay there.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        m_rectClip.left = screen->geometry().left();
        m_rectClip.top = screen->geometry().top();
    }
    m_rectClip.right = INT_MAX;
    m_rectClip.bottom = INT_MAX;
}

void CFrameDockState::Clear()
{
    m_layout.clear();
    m_bars.clear();
}

RECT CFrameDockState::ClipFloatingRect(const RECT& rect) const
{
    // Computed in long long, since the difference of two extreme coordinates may not fit the
    // rectangle's own type. With a clip corner of 0,0 the rectangle -50,20,150,120 is 200 wide and
    // becomes 0,20,200,120.
    long long width = static_cast<long long>(rect.right) - rect.left;
    long long height = static_cast<long long>(rect.bottom) - rect.top;
    long long left = std::max<long long>(rect.left, m_rectClip.left);
    long long top = std::max<long long>(rect.top, m_rectClip.top);
    // The inner maximum covers a rectangle larger than the clip area: its left edge then stays at
    // the clip's left and the excess runs out at the right. The top works the same way.
    left
        = std::min<long long>(left, std::max<long long>(m_rectClip.left, m_rectClip.right - width));
    top = std::min<long long>(top, std::max<long long>(m_rectClip.top, m_rectClip.bottom - height));
    return RECT { static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(left + width),
        static_cast<LONG>(top + height) };
}

void CFrameDockState::GetState(const QMainWindow& frame)
{
    Clear();
    // saveState returns binary data, so it is turned into base64 to fit a profile string.
    m_layout = frame.saveState().toBase64().toStdString();
    for (QDockWidget* bar : frame.findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly)) {
        // SetState finds a bar by its object name, so one without a name could not be matched
        // again.
        if (bar->objectName().isEmpty())
            continue;
        BarRecord record;
        record.name = bar->objectName().toStdString();
        record.visible = !bar->isHidden();
        record.floating = bar->isFloating();
        record.area = static_cast<int>(frame.dockWidgetArea(bar));
        QRect g = bar->geometry();
        // Built from the width and height because QRect's right() and bottom() lie one short of
        // the edge: left 10 and width 200 give 210 here, where right() would give 209.
        record.rect = RECT { g.left(), g.top(), g.left() + g.width(), g.top() + g.height() };
        m_bars.push_back(record);
    }
}

void CFrameDockState::SetState(QMainWindow& frame) const
{
    // A layout that Qt refuses is not fatal, as the records below still place the bars.
    if (!m_layout.empty())
        frame.restoreState(QByteArray::fromBase64(QByteArray::fromStdString(m_layout)));
    for (const BarRecord& record : m_bars) {
        auto* bar = frame.findChild<QDockWidget*>(
            QString::fromStdString(record.name), Qt::FindDirectChildrenOnly);
        if (!bar)
            continue;
        if (record.floating) {
            RECT r = ClipFloatingRect(record.rect);
            // Floated first, so that the rectangle applies to a separate window; for a docked bar
            // the frame's layout decides the geometry.
            bar->setFloating(true);
            bar->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
        } else {
            auto area = static_cast<Qt::DockWidgetArea>(record.area);
            // A bar already docked in the right area is left alone, since adding it again would
            // discard its restored place among the others.
            if (bar->isFloating() || frame.dockWidgetArea(bar) != area) {
                // Only a single area is accepted. 0, which a missing entry reads as, or a mix of
                // several bits names no place to dock.
                if (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea
                    || area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea) {
                    if (bar->allowedAreas() & area) {
                        bar->setFloating(false);
                        frame.addDockWidget(area, bar);
                    }
                }
            }
        }
        // Comes last, so that the saved visibility has the final say after floating or docking.
        bar->setVisible(record.visible);
    }
}

// Sections of an earlier save with more bars are not removed; LoadState passes over them because
// it reads no further than the "Bars" count.
void CFrameDockState::SaveState(const std::string& section) const
{
    std::string summary = SummarySection(section);
    AppProfile().WriteProfileInt(summary.c_str(), "Bars", static_cast<int>(m_bars.size()));
    AppProfile().WriteProfileString(summary.c_str(), "Layout", m_layout.c_str());
    for (std::size_t i = 0; i < m_bars.size(); ++i) {
        const BarRecord& record = m_bars[i];
        std::string name = BarSection(section, static_cast<int>(i));
        AppProfile().WriteProfileString(name.c_str(), "Name", record.name.c_str());
        AppProfile().WriteProfileInt(name.c_str(), "Visible", record.visible ? 1 : 0);
        AppProfile().WriteProfileInt(name.c_str(), "Floating", record.floating ? 1 : 0);
        AppProfile().WriteProfileInt(name.c_str(), "Area", record.area);
        char rect[64];
        std::snprintf(rect, sizeof rect, "%ld,%ld,%ld,%ld", static_cast<long>(record.rect.left),
            static_cast<long>(record.rect.top), static_cast<long>(record.rect.right),
            static_cast<long>(record.rect.bottom));
        AppProfile().WriteProfileString(name.c_str(), "Rect", rect);
    }
}

BOOL CFrameDockState::LoadState(const std::string& section)
{
    Clear();
    std::string summary = SummarySection(section);
    // -1 tells a section that was never saved from one saved with no bars, as 0 is a valid count.
    int count = AppProfile().GetProfileInt(summary.c_str(), "Bars", -1);
    if (count < 0 || count > kMaxBars)
        return FALSE;
    std::string layout = AppProfile().GetProfileString(summary.c_str(), "Layout", "");
    // An oversized layout is dropped alone; the bars are still loaded and placed by their records.
    if (layout.size() <= kMaxLayoutText)
        m_layout = layout;
    for (int i = 0; i < count; ++i) {
        std::string name = BarSection(section, i);
        BarRecord record;
        record.name = AppProfile().GetProfileString(name.c_str(), "Name", "");
        if (record.name.empty())
            continue;
        record.visible = AppProfile().GetProfileInt(name.c_str(), "Visible", 1) != 0;
        record.floating = AppProfile().GetProfileInt(name.c_str(), "Floating", 0) != 0;
        record.area = AppProfile().GetProfileInt(name.c_str(), "Area", 0);
        // SetState uses the rectangle of floating records only, so clearing the flag keeps an
        // unreadable one from being applied.
        if (!ParseRect(AppProfile().GetProfileString(name.c_str(), "Rect", ""), record.rect))
            record.floating = FALSE;
        m_bars.push_back(record);
    }
    return TRUE;
}
