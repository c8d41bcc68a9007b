// The exported drawing services: plug-ins draw their own windows with the viewer's pixel
// routines and orientation letters, so that they look like its tiles.
#include "plugins/ExportSupport.h"

#include "annotations/AnnotationList.h"
#include "app/AppViewer.h"
#include "data/Blitters.h"

extern "C" {

// Gathers the flat argument list into the request that ImageDraw takes and returns its result. The
// pixel and table pointers are passed on without a check or copy here, so sizes and types must
// describe the caller's buffers correctly.
int32_t QBImageDraw(const void* source, int32_t sourceWidth, int32_t sourceHeight,
    int32_t sourceType, void* destination, int32_t destinationWidth, int32_t destinationHeight,
    int32_t destinationType, int32_t x, int32_t y, int32_t width, int32_t height,
    int32_t orientation, uint32_t background, int32_t greyscale, const void* table,
    int32_t interpolate) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        SImageDrawRequest request;
        request.src = source;
        request.srcW = sourceWidth;
        request.srcH = sourceHeight;
        request.srcType = sourceType;
        request.dst = destination;
        request.dstW = destinationWidth;
        request.dstH = destinationHeight;
        request.dstType = destinationType;
        request.x = x;
        request.y = y;
        request.w = width;
        request.h = height;
        request.orientation = orientation;
        request.background = background;
        // Turns a nonzero flag such as 2 or -1 into exactly TRUE; interpolate is treated alike.
        request.greyscale = greyscale ? TRUE : FALSE;
        request.table = table;
        request.interpolate = interpolate ? TRUE : FALSE;
        return ImageDraw(request);
    });
}

// Follows the viewer's own setting: with m_showOrientation off, a plug-in's window gets no letters
// either.
void QBDrawOrientation(const double* row, const double* column, QPainter* dc, int x, int y,
    int width, int height) noexcept
{
    GuardedVoid([&] {
        // The pointers are tested first, so the viewer is not consulted for a call that can't
        // draw.
        if (!dc || !row || !column || !AppViewer().m_showOrientation)
            return;
        DrawOrientationLabels(row, column, dc, x, y, width, height);
    });
}

} // extern "C"
