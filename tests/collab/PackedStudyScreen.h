// The stand-in's sample study opened in its packed form, the form a member opens from a peer's
// description, on one 1024x768 screen in two cells.
#pragma once

#include "support/ServedStudyScreen.h"

#include "app/AppDocument.h"
#include "app/AppViews.h"
#include "collab/CollabControlChannel.h"
#include "collab/CollabController.h"
#include "collab/CollabManager.h"
#include "collab/CollabSession.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "support/FakeCollabServer.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

// A member of a collaboration in this process, taken in by the fake server.
struct CStudyMember {
    CCollabManager manager;
    CCollabSession* Session() { return manager.GetSession(); }

    // Taken in by the server and joined; the one that sends holds the control.
    bool Join(const CFakeCollabServer& server, bool control)
    {
        if (!Session()->Connect("127.0.0.1", server.Port()))
            return false;
        if (!PumpUntil(
                [this] {
                    return Session()->GetLinkState() == 2
                        && manager.GetController()->GetMemberId() != 0;
                },
                10))
            return false;
        manager.GetController()->SetPhase(4);
        manager.GetController()->SetJoinState(4);
        manager.GetControlChannel()->SetControl(control);
        return true;
    }
};

class CPackedStudyScreenTest : public CServedStudyScreenTest
{
protected:
    // Call under ASSERT_NO_FATAL_FAILURE; m_serverOptions are the stand-in's.
    void OpenPackedStudy()
    {
        ASSERT_NO_FATAL_FAILURE(ShowMainFrames("collab-packed"));
        ASSERT_TRUE(m_server.Start(BuiltStudyFolder("sample_study"), m_serverOptions));
        std::string target = "/cases/study.jsp?f=";
        target += kSampleStudyUid;
        target += "&form=section";
        std::string descriptor = m_server.Get(target);
        const std::size_t at = descriptor.find("#StudyURL:");
        ASSERT_NE(at, std::string::npos);
        descriptor.replace(at, 10, "#Packed:");
        const std::string file = m_root + "/study.qbs";
        std::ofstream(file, std::ios::binary) << descriptor;
        ASSERT_NO_FATAL_FAILURE(OpenStudyFile(file));
    }

    // The study opened in the sender's own layout: two cells, the first with a window of its
    // own; keeps the study's key and group count. Call under ASSERT_NO_FATAL_FAILURE.
    void OpenInOwnLayout()
    {
        ASSERT_NO_FATAL_FAILURE(OpenPackedStudy());
        std::vector<CImagePanel*> panels = AppViews().GetGridImagePanels();
        ASSERT_EQ(panels.size(), 2u);
        panels[0]->UseLightWindowLevel(300, 60, TRUE, TRUE, TRUE);
        const std::vector<CDcvStudy*> studies = AppDocument().m_pStudyDoc->GetStudies();
        ASSERT_EQ(studies.size(), 1u);
        m_key = studies[0]->GetStudyKey();
        m_groups = studies[0]->GetGroupCount();
    }

    // The same study open again, in the sender's layout; gives it in *reopenedStudy. Call under
    // ASSERT_NO_FATAL_FAILURE.
    void ExpectTheSendersStudyAndLayout(CDcvStudy** reopenedStudy = nullptr)
    {
        ASSERT_NE(AppDocument().m_pStudyDoc, nullptr);
        const std::vector<CDcvStudy*> reopened = AppDocument().m_pStudyDoc->GetStudies();
        ASSERT_EQ(reopened.size(), 1u);
        EXPECT_EQ(reopened[0]->GetStudyKey(), m_key);
        EXPECT_EQ(reopened[0]->GetGroupCount(), m_groups);
        const std::vector<CImagePanel*> panels = AppViews().GetGridImagePanels();
        ASSERT_EQ(panels.size(), 2u);
        for (CImageTile* tile : panels[0]->GetTiles()) {
            EXPECT_EQ(tile->m_windowWidth, 300);
            EXPECT_EQ(tile->m_windowCentre, 60);
        }
        if (reopenedStudy)
            *reopenedStudy = reopened[0];
    }

    // Two cells, which the study's series fill as it opens.
    void BeforeOpening() override { AppViews().ApplyGridLayout(2, 15); }

    void TearDown() override
    {
        SetCollabManager(nullptr);
        CServedStudyScreenTest::TearDown();
    }

    std::string m_key;
    int m_groups = 0;
};
