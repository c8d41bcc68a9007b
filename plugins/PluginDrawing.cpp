/*
 * Draws the orientation letters through DrawOrientationLabels, and does nothing without a painter
 * or while g_app.m_showOrientation is off.
 */
#include "plugins/PluginDrawing.h"

#include "annotations/AnnotationList.h"
#include "app/QBApp.h"

void QBDrawOrientation(
    const double* row, const double* column, QPainter* dc, int x, int y, int width, int height)
{
    if (!dc || !g_app.m_showOrientation)
        return;
    DrawOrientationLabels(row, column, dc, x, y, width, height);
}
