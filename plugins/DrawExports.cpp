// The exported drawing services: plug-ins draw their own windows with the viewer's pixel
// routines and orientation letters, so that they look like its tiles.
#include "plugins/ExportSupport.h"

#include "annotations/AnnotationList.h"
#include "app/AppViewer.h"
#include "data/Blitters.h"

namespace
{

using BlitWorker
    = void (*)(const void*, int, int, int, int, const void*, BOOL, double, const SBlitPlan&);

// One source/destination pair's routines: copy, reduce, enlarge, nearest.
struct SBlitRoutines {
    BlitWorker copy, reduce, enlarge, nearest;
};

const SBlitRoutines kGrey8From8 { BlitSrc8Copy, BlitSrc8Reduce, BlitSrc8Enlarge, BlitSrc8Nearest };
const SBlitRoutines kGrey8From16 { BlitSrc16Copy, BlitSrc16Reduce, BlitSrc16Enlarge,
    BlitSrc16Nearest };
const SBlitRoutines kGrey8From24 { BlitSrc24Copy, BlitSrc24Reduce, BlitSrc24Enlarge,
    BlitSrc24Nearest };
const SBlitRoutines kGrey24From8 { BlitSrc8To24Copy, BlitSrc8To24Reduce, BlitSrc8To24Enlarge,
    BlitSrc8To24Nearest };
const SBlitRoutines kGrey24From16 { BlitSrc16To24Copy, BlitSrc16To24Reduce, BlitSrc16To24Enlarge,
    BlitSrc16To24Nearest };

// Clips, then runs the routine the sizes call for; 0 when nothing is visible.
int32_t DrawThroughTable(const SImageDrawRequest& request, const SBlitRoutines& routines,
    BOOL (*clip)(const SImageDrawRequest&, SBlitPlan*))
{
    SBlitPlan plan;
    if (!clip(request, &plan))
        return 0;
    BlitWorker worker = routines.nearest;
    if (plan.wP == request.srcW && plan.hP == request.srcH)
        worker = routines.copy;
    else if (request.interpolate)
        worker = plan.wP >= request.srcW && plan.hP >= request.srcH ? routines.enlarge
                                                                    : routines.reduce;
    worker(request.src, request.srcW, request.srcH, plan.wP, plan.hP, request.table,
        request.greyscale, plan.zoom, plan);
    return 1;
}

} // namespace

extern "C" {

int32_t QBImageDraw(const void* source, int32_t sourceWidth, int32_t sourceHeight,
    int32_t sourceType, void* destination, int32_t destinationWidth, int32_t destinationHeight,
    int32_t destinationType, int32_t x, int32_t y, int32_t width, int32_t height,
    int32_t orientation, uint32_t background, int32_t greyscale, const void* table,
    int32_t interpolate) noexcept
{
    return Guarded<int32_t>(0, [&]() -> int32_t {
        const bool sameType = sourceType == destinationType;
        const bool colourToGrey24 = sourceType == 2 && destinationType == 3;
        if (!source || !destination || (!table && !sameType && !colourToGrey24))
            return 0;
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
        request.orientation = orientation & 7;
        request.background = background;
        request.greyscale = greyscale ? TRUE : FALSE;
        request.table = table;
        request.interpolate = interpolate ? TRUE : FALSE;
        switch (destinationType) {
        case 0:
            if (sourceType == 0)
                return DrawThroughTable(request, kGrey8From8, ClipImageDraw);
            if (sourceType == 1)
                return DrawThroughTable(request, kGrey8From16, ClipImageDraw);
            if (sourceType == 2)
                return DrawThroughTable(request, kGrey8From24, ClipImageDraw);
            return 0;
        case 3:
            if (sourceType == 0)
                return DrawThroughTable(request, kGrey24From8, ClipImageDraw24);
            if (sourceType == 1)
                return DrawThroughTable(request, kGrey24From16, ClipImageDraw24);
            return sourceType == 2 ? DrawImage24(request) : 0;
        case 1:
            return sourceType == 1 ? DrawImage16(request) : 0;
        case 2:
            return sourceType == 2 ? DrawImage24(request) : 0;
        default:
            return 0;
        }
    });
}

void QBDrawOrientation(const double* row, const double* column, QPainter* dc, int x, int y,
    int width, int height) noexcept
{
    GuardedVoid([&] {
        if (!dc || !row || !column || !AppViewer().m_showOrientation)
            return;
        DrawOrientationLabels(row, column, dc, x, y, width, height);
    });
}

} // extern "C"
