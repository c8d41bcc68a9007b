/*
 * Checks the label an image tile composes from the patient name, study description, compression
 * text and zoom, one table row per combination. Each row builds its own study, image and panel, so
 * nothing carries over. The tile gets its size first, then its zoom, and the label is read last.
 */
#include "../data/DcvTestRecords.h"

#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"

#include <gtest/gtest.h>

TEST(CImageTilePatientLabel, NamesThePatientStudySourceAndZoom)
{
    struct Case {
        const char* patient;
        int kind;
        double zoom;
        const char* expected;
    };
    // A zoom of 2.0 reads "2 : 1", while 0.25 is turned over to read "1 : 4".
    const Case cases[] = {
        { "Doe^Jane", 3, 2.0, "Doe, Jane Chest (JPEG 10:1, Z = 2 : 1)" },
        { "Doe^Jane", 3, 0.25, "Doe, Jane Chest (JPEG 10:1, Z = 1 : 4)" },
        // A thumbnail with no image view of its image to ask has no zoom to tell.
        { "Doe^Jane", 1, 2.0, "Doe, Jane Chest (JPEG 10:1)" },
        { "", 3, 2.0, "Patients name not available Chest (JPEG 10:1, Z = 2 : 1)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        dcvtest::EnsureLocks();
        CDcvStudy study;
        study.Attach(nullptr, "label");
        CImageRecord r = dcvtest::Slice("1.2.7", "1", 1);
        r.patientName = c.patient;
        r.studyDescription = "Chest";
        r.columns = 200;
        r.rows = 100;
        CDcvImage* image = study.FindOrAddGroup(&r)->AddImage("l1", 1, 1, 0, 0, &r, FALSE);
        ASSERT_NE(image, nullptr);
        image->UpdateProgress(1, 10.0, 100, 100, "JPEG 10:1", 0);

        // Declared after the study, so the panel is destroyed before the study its image came
        // from.
        CImagePanel panel(c.kind);
        panel.SetTileSize(200, 100);
        CImageTile* tile = panel.AddImage(image);
        ASSERT_NE(tile, nullptr);
        int changed = 0;
        tile->SetViewSize(200, 100);
        tile->SetZoom(1, c.zoom, c.zoom, &changed, TRUE, TRUE);
        EXPECT_EQ(tile->GetPatientLabel(), c.expected);
    }
    // A tile without an image has no label.
    CImageTile none;
    EXPECT_EQ(none.GetPatientLabel(), "");
}
