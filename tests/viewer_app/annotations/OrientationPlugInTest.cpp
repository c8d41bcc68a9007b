// The plug-ins' orientation drawing follows the application's letters setting.
#include "app/AppViewer.h"
#include "plugins/QBPlugin.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

TEST(Orientation, PlugInDrawingFollowsTheLettersSetting)
{
    const double row[3] = { 1, 0, 0 }, column[3] = { 0, 1, 0 };
    const BOOL saved = AppViewer().m_showOrientation;
    for (const BOOL shown : { FALSE, TRUE }) {
        AppViewer().m_showOrientation = shown;
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(Qt::black);
        {
            // The painter lives in its own block, so painting has ended before the image is
            // compared.
            QPainter dc(&image);
            QBDrawOrientation(row, column, &dc, 100, 50, 200, 100);
        }
        QImage black(200, 100, QImage::Format_RGB32);
        black.fill(Qt::black);
        // With letters off the image must stay fully black. With letters on at least one pixel
        // must differ, whatever the letters look like.
        EXPECT_EQ(image == black, !shown) << "letters shown: " << shown;
    }
    // The setting belongs to the whole application, so later tests need the old value back.
    AppViewer().m_showOrientation = saved;
}
