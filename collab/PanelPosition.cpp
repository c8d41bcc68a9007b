/*
 * Turns a position on a tile view into text and back, so that members whose views differ in size
 * can name the same spot. Set stores either a point or two fractions of the client area; Format
 * writes the panel's place, the tile's column and row, and then the tail from FormatPoint. Parse
 * reads these in the same order, finds the local view they name and gives the rest to ReadPoint
 * with that view's client size. A change to the order or separators on the writing side has to be
 * made on the reading side too.
 */
#include "collab/PanelPosition.h"

#include "base/StateText.h"
#include "viewer/ImagePanel.h"
#include "viewer/QBPanel.h"
#include "viewer/TileView.h"

#include <charconv>
#include <cstring>
#include <system_error>

void CPanelPosition::Set(CTileView* view, int x, int y, bool explicitPoint)
{
    m_view = view;
    m_explicit = explicitPoint;
    m_x = x;
    m_y = y;
    m_fx = m_fy = 0;
    if (explicitPoint || !view)
        return;
    // An image point does not depend on the size of the view, so it is marked explicit and travels
    // as 'd' with integers.
    if (view->GetTile()) {
        const POINT image = view->ViewToImage(POINT { x, y }, FALSE);
        m_x = image.x;
        m_y = image.y;
        m_explicit = true;
        return;
    }
    const SIZE client = view->GetClientSize();
    if (client.cx <= 0 || client.cy <= 0) {
        m_fx = m_fy = 1.0;
        return;
    }
    // x = 50 in a client 200 wide gives 0.25, which ReadPoint turns into 100 on a client 400 wide.
    m_fx = static_cast<double>(x) / client.cx;
    m_fy = static_cast<double>(y) / client.cy;
}

std::string CPanelPosition::FormatPoint(bool explicitPoint, int x, int y, double fx, double fy)
{
    std::string text;
    if (explicitPoint) {
        text.push_back('d');
        AppendIntToken(text, x);
        AppendIntToken(text, y);
    } else {
        text.push_back('n');
        text += FormatFixed(fx) + " " + FormatFixed(fy);
    }
    return text;
}

std::string CPanelPosition::Format() const
{
    CImagePanel* panel = m_view ? m_view->GetPanel() : nullptr;
    std::string text;
    AppendStringToken(text, GetPanelPlaceName(panel));
    // Without a panel the column and row are written as 0 0, so the text keeps its number of
    // fields.
    const POINT tile = panel ? panel->GetTilePosition(m_view) : POINT { 0, 0 };
    AppendIntToken(text, tile.x);
    AppendIntToken(text, tile.y);
    return text + FormatPoint(m_explicit, m_x, m_y, m_fx, m_fy);
}

bool CPanelPosition::ReadPoint(const char*& cursor, SIZE client, POINT& point, bool& explicitPoint)
{
    char kind = 0;
    if (!ReadCharToken(cursor, kind))
        return false;
    if (kind == 'd') {
        int x = 0;
        int y = 0;
        if (!ParseIntToken(cursor, x) || !ParseIntToken(cursor, y))
            return false;
        point = POINT { x, y };
        explicitPoint = true;
        return true;
    }
    // Two numbers as "%lf%lf" reads them, with a full stop whatever the locale.
    double fractions[2] = { 0, 0 };
    const char* end = cursor + std::strlen(cursor);
    for (double& fraction : fractions) {
        // std::from_chars does not skip white space itself; without this loop the space that
        // FormatPoint puts between the fractions would stop the second one from reading.
        while (*cursor == ' ' || (*cursor >= '\t' && *cursor <= '\r'))
            ++cursor;
        const std::from_chars_result read = std::from_chars(cursor, end, fraction);
        if (read.ec != std::errc())
            return false;
        cursor = read.ptr;
    }
    const double fx = fractions[0];
    const double fy = fractions[1];
    // Peer input: a fraction far outside the view must not overflow the integer point.
    if (client.cx <= 0 || client.cy <= 0 || !(fx > -1e6 && fx < 1e6 && fy > -1e6 && fy < 1e6))
        return false;
    // The cast cuts off the decimals, so adding 0.5 rounds a non-negative product to the nearest
    // pixel: 66.6 becomes 67.1 and then 67.
    point
        = POINT { static_cast<int>(client.cx * fx + 0.5), static_cast<int>(client.cy * fy + 0.5) };
    explicitPoint = false;
    return true;
}

bool CPanelPosition::Parse(const std::string& text)
{
    m_view = nullptr;
    m_explicit = false;
    const char* cursor = text.c_str();
    std::string place;
    int column = 0;
    int row = 0;
    if (!ParseStringToken(cursor, place) || !ParseIntToken(cursor, column)
        || !ParseIntToken(cursor, row))
        return false;
    CImagePanel* panel = FindImagePanelByPlace(place);
    CTileView* view = panel ? panel->GetTileAt(column, row) : nullptr;
    if (!view)
        return false;
    POINT point {};
    bool explicitPoint = false;
    if (!ReadPoint(cursor, view->GetClientSize(), point, explicitPoint))
        return false;
    // Stored only after the whole text has been read, so m_view stays null on every failing path
    // above.
    m_view = view;
    m_explicit = explicitPoint;
    m_x = point.x;
    m_y = point.y;
    return true;
}
