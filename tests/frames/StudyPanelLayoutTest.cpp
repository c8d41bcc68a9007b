// Where a study panel puts its headers and thumbnails, in the thumbnail strip's columns and in the
// layout manager's one row; its totals stay within what a window can scroll; the progress strip
// under a thumbnail; and the header's text with its placeholders.
#include "frames/StudyHeader.h"
#include "frames/StudyPanel.h"

#include <gtest/gtest.h>

#include <QRect>

#include <vector>

TEST(StudyPanelLayout, HeadersAndThumbnailsFollowTheStudiesInColumnsOrInOneRow)
{
    struct Case {
        const char* name;
        std::vector<int> counts;
        int columns;
        BOOL oneRow;
        QSize total;
        std::vector<QRect> headers;
        std::vector<QRect> cells;
    };
    // Thumbnails of 64 pixels, 10 apart, under headers 20 high.
    const Case cases[] = {
        { "strip of two columns: each study starts a row of its own", { 3, 1 }, 2, FALSE,
            QSize(2 * 74 + 10, 3 * 74 + 2 * 30 + 10),
            { QRect(10, 10, 138, 20), QRect(10, 188, 138, 20) },
            { QRect(10, 40, 64, 64), QRect(84, 40, 64, 64), QRect(10, 114, 64, 64),
                QRect(10, 218, 64, 64) } },
        { "strip of one column", { 2 }, 1, FALSE, QSize(84, 2 * 74 + 30 + 10),
            { QRect(10, 10, 64, 20) }, { QRect(10, 40, 64, 64), QRect(10, 114, 64, 64) } },
        { "layout manager: every series in one row", { 3, 1 }, 1, TRUE,
            QSize(4 * 74 + 10, 20 + 64 + 30),
            { QRect(10, 10, 212, 20), QRect(232, 10, 64, 20) },
            { QRect(10, 40, 64, 64), QRect(84, 40, 64, 64), QRect(158, 40, 64, 64),
                QRect(232, 40, 64, 64) } },
    };
    for (const Case& c : cases) {
        const CStudyPanelGeometry g = ComputeStudyPanelGeometry(c.counts, 64, c.columns, c.oneRow, 20);
        EXPECT_EQ(g.total, c.total) << c.name;
        EXPECT_EQ(g.headers, c.headers) << c.name;
        EXPECT_EQ(g.cells, c.cells) << c.name;
    }
}

TEST(StudyPanelLayout, TotalsStopAtWhatAWindowCanScroll)
{
    const CStudyPanelGeometry column = ComputeStudyPanelGeometry({ 500 }, 128, 1, FALSE, 20);
    EXPECT_EQ(column.total, QSize(148, 32767));
    const CStudyPanelGeometry row = ComputeStudyPanelGeometry({ 300 }, 128, 1, TRUE, 20);
    EXPECT_EQ(row.total, QSize(32767, 20 + 128 + 30));
    EXPECT_EQ(row.cells.size(), 300u);
}

// Below a cell of an image on its way: the received share in the background, the loading share
// in RGB(0, 0, 192), the rest in RGB(0, 0, 128); nothing once all is received.
TEST(StudyPanelLayout, TheProgressStripShowsTheReceivedAndLoadingShares)
{
    const QRect cell(10, 40, 64, 64);
    struct Case {
        int received;
        int loading;
        QRect received_;
        QRect loaded;
        QRect pending;
    };
    const Case cases[] = {
        { 25, 50, QRect(10, 104, 16, 4), QRect(26, 104, 16, 4), QRect(42, 104, 32, 4) },
        { 0, 0, QRect(10, 104, 0, 4), QRect(10, 104, 0, 4), QRect(10, 104, 64, 4) },
        { 50, 100, QRect(10, 104, 32, 4), QRect(42, 104, 32, 4), QRect(74, 104, 0, 4) },
        { 100, 100, QRect(), QRect(), QRect() },
    };
    for (const Case& c : cases) {
        const CProgressStrip strip = ComputeProgressStrip(cell, c.received, c.loading);
        EXPECT_EQ(strip.received, c.received_) << c.received << " " << c.loading;
        EXPECT_EQ(strip.loaded, c.loaded) << c.received << " " << c.loading;
        EXPECT_EQ(strip.pending, c.pending) << c.received << " " << c.loading;
    }
}

TEST(StudyPanelLayout, AHeaderNamesWhatItLacks)
{
    EXPECT_EQ(CStudyHeader::FormatText("Doe^Jane", "14.12.2026", "CT"), "Doe^Jane\n14.12.2026 - CT");
    EXPECT_EQ(CStudyHeader::FormatText("", "", ""), "[Patients name]\n[Date] - [Modality]");
    EXPECT_EQ(CStudyHeader::FormatText("Doe^Jane", "", "MR"), "Doe^Jane\n[Date] - MR");
}
