// A study opened from the stand-in server into the main frames, as a user opens it, for the
// on-screen tests.
#pragma once

#include "support/StandinServerProcess.h"
#include "support/StudyLoads.h"

#include "data/CodecRegistration.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "frames/QBMasterFrm.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "server/JobScheduler.h"
#include "viewer/GridPage.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelFactory.h"
#include "viewer/ImageTile.h"
#include "viewer/PageCell.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

// The studies the build makes beside the test programs.
inline constexpr const char* kSampleStudyUid = "1.2.826.0.1.3680043.2.93.900.1";
inline constexpr const char* kGeometryStudyUid = "1.2.826.0.1.3680043.2.93.901.1";

// A few rounds of private messages and Qt events, as the program's idle serves them.
inline void Settle()
{
    for (int i = 0; i < 3; ++i) {
        CPrivateMessages::Pump();
        QApplication::processEvents();
    }
}

// The folder of a study the build makes ("sample_study", "geometry_study").
inline std::string BuiltStudyFolder(const char* name)
{
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    return (exe.parent_path().parent_path() / name).string();
}

// A second cell that shows the same images as a shown panel: the panel of the page's other
// cell gives way to it. Null when the page has one cell.
inline CImagePanel* ShowAgainInAnotherCell(CImagePanel* shown)
{
    CGridPage* page = shown ? shown->GetPage() : nullptr;
    if (!page || page->GetCells().size() < 2)
        return nullptr;
    for (CPageCell* cell : page->GetCells()) {
        if (cell->GetContent() == shown)
            continue;
        std::vector<CDcvImage*> images;
        for (CImageTile* tile : shown->GetTiles())
            images.push_back(tile->GetImage());
        auto* again = CImagePanel::CreateWithViewStates(page, nullptr, images, 0, 0);
        cell->ReplaceAndDeletePanel(again, TRUE);
        return again;
    }
    return nullptr;
}

class CServedStudyScreenTest : public ::testing::Test
{
protected:
    // Serves the built study and opens its study file on one 1024x768 screen; returns once the
    // master frame counts the study loaded. Call under ASSERT_NO_FATAL_FAILURE.
    void OpenServedStudy(const char* folderName, const char* studyUid)
    {
        OpenServedFolder(folderName, BuiltStudyFolder(folderName), studyUid);
    }

    // The same for a folder of DICOM files the test made; name names the test's own files.
    void OpenServedFolder(const char* folderName, const std::string& folder, const char* studyUid)
    {
        ASSERT_NO_FATAL_FAILURE(ShowMainFrames(folderName));
        ASSERT_TRUE(std::filesystem::exists(folder));
        ASSERT_TRUE(m_server.Start(folder, m_serverOptions));
        const std::string file = m_root + "/study.qbs";
        ASSERT_TRUE(m_server.WriteStudyFile(studyUid, file));
        ASSERT_NO_FATAL_FAILURE(OpenStudyFile(file));
    }

    // A folder for the test's files (m_root, named after name), the cache in it, and the main
    // frames on one 1024x768 screen. Call under ASSERT_NO_FATAL_FAILURE.
    void ShowMainFrames(const std::string& name);

    // Opens a study file; returns once the master frame counts the study loaded. Call under
    // ASSERT_NO_FATAL_FAILURE.
    void OpenStudyFile(const std::string& file);

    // The first image view of the grid whose current tile shows an image in a tile view; null
    // when there is none.
    static CImagePanel* ShownImageView();

    // Runs once the main frames exist, before the study opens.
    virtual void BeforeOpening() { }

    void TearDown() override;

    std::string m_root;
    CStandinServerProcess m_server;
    // Command-line options of the stand-in server, set before the study opens.
    std::vector<std::string> m_serverOptions;
    bool m_ownFactory = false;
};
