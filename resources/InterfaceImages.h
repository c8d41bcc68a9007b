// The program's own cursor, button, image-list and icon images, keyed by their resource ids.
// Each is an SVG picture compiled into the program (resources/images, one file per id, found as
// ":/images/<id>.svg"; the image list's pictures as "<id>.<n>.svg"), drawn at the size asked.
#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>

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
constexpr int kCursorSize = 32;

// A null image for an id that is not a resource of its kind.
QImage Cursor(int id); // 32 x 32, alpha
// Where the cursor points: the tip of a pointer, else the middle.
QPoint CursorHotSpot(int id);
QImage Button(int id); // 18 high on the transparent grey
QImage ImageList(int id); // kImageListCount images of 32 x 32 side by side
QImage Icon(int id); // 32 x 32, alpha

// The resource path of an id's picture ("" for an id that has none); the image list's pictures
// are numbered from 1 after its id.
QString PicturePath(int id, int listIndex = 0);
// An id's picture on a transparent ground, drawn for a logical size on a screen with the given
// pixel ratio (the image has size x ratio pixels and carries the ratio); null without one.
QImage Picture(int id, QSize size, qreal devicePixelRatio = 1.0, int listIndex = 0);

} // namespace InterfaceImages
