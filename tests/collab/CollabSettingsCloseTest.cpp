// The end of a session gives the member its own display settings back, and a calibration ruler
// tool chosen meanwhile does not outlive it: the annotations are hidden and the tool ends; any
// other tool stays.
#include "CollabMembers.h"

#include "annotations/CalibrationWindow.h"
#include "app/AppModes.h"
#include "app/AppViewer.h"

#include <gtest/gtest.h>

using namespace collabtest;

TEST(CollabSettingsClose, ACalibrationToolChosenInSessionEndsWithItAndHidesTheAnnotations)
{
    struct Case {
        const char* name;
        int tool; // chosen during the session; 0 none
        int toolAfter;
        BOOL annotationsAfter;
    };
    const Case cases[] = {
        { "calibration ruler", 12, 0, FALSE },
        { "ruler", 1, 1, TRUE },
        { "no tool", 0, 0, TRUE },
    };
    const BOOL shown = AppViewer().m_showAnnotations;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The member's own setting when the session starts.
        AppViewer().m_showAnnotations = TRUE;
        CFakeCollabServer server;
        CTestMember member;
        ASSERT_TRUE(member.ConnectAndJoin(server));
        if (c.tool)
            AppModes().SelectAnnotationTool(c.tool);
        EXPECT_EQ(AppModes().m_toolMode, c.tool);

        member.Session()->PostEndSession(1);
        ASSERT_TRUE(WaitFor([&] { return member.Controller()->GetPhase() == 0; }));
        EXPECT_EQ(AppModes().m_toolMode, c.toolAfter);
        EXPECT_EQ(AppViewer().m_showAnnotations, c.annotationsAfter);
        EXPECT_EQ(CImageCalibrationDialog::GetOpen(), nullptr);
        AppModes().SetCursorMode(0);
    }
    AppViewer().m_showAnnotations = shown;
}
