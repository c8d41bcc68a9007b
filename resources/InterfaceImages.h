// The program's own cursor, button, image-list and icon images, keyed by their resource ids.
// They are drawn when asked for: each is a small plain glyph that tells its id apart.
#pragma once

#include <QImage>
#include <QPoint>

#include <vector>

namespace InterfaceImages
{

// The cursor resources in the order the application keeps them (after the two system cursors).
const std::vector<int>& CursorIds();
// The button bitmaps in the order the bars use them, and their widths (18 or 36 pixels).
const std::vector<int>& ButtonIds();
int ButtonWidth(int id);
constexpr int kButtonHeight = 18;
// Grey 0xC0C0C0 marks the pixels a button image leaves transparent.
constexpr unsigned kTransparentGrey = 0xC0C0C0;
const std::vector<int>& IconIds();
constexpr int kImageListId = 202;
constexpr int kImageListCount = 8;
constexpr int kImageListSize = 32;

// A null image for an id that is not a resource of its kind.
QImage Cursor(int id); // 32 x 32, alpha
// Where the cursor points: the tip of a pointer, else the middle.
QPoint CursorHotSpot(int id);
QImage Button(int id); // 18 high on the transparent grey
QImage ImageList(int id); // kImageListCount images of 32 x 32 side by side
QImage Icon(int id); // 32 x 32, alpha

} // namespace InterfaceImages
