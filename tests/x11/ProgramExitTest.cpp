// The built program on a real X server, driven as a user drives it: started on the sample study
// the way tools/dev.sh run starts it, ended with Ctrl+Q or the window's close box once the study
// is on the screen, started a second time with a study file while the first runs, and started
// without a study. Each run must end with status 0 and leave its settings written.
#include "SampleProgram.h"
#include "XTestInput.h"

#include "platform/Registry.h"
#include "support/StandinServerProcess.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace
{

using namespace x11test;

// The master frame's value as the settings store of the run holds it.
bool HasSavedValue(const fs::path& settingsHome, const std::string& key, const std::string& name)
{
    CRegistryStore store((settingsHome / "settings" / "user.reg").string());
    std::vector<std::string> makers;
    if (store.SubKeyNames("Software", &makers) != ERROR_SUCCESS)
        return false;
    for (const std::string& maker : makers) {
        std::vector<std::string> products;
        store.SubKeyNames("Software\\" + maker, &products);
        for (const std::string& product : products) {
            CRegistryStore::Value value;
            if (store.QueryValue("Software\\" + maker + "\\" + product + "\\" + key, name, &value)
                == ERROR_SUCCESS)
                return true;
        }
    }
    return false;
}

class CProgramExitTest : public CProgramOnScreenTest
{
protected:
    // A click into the left cell, as a user picks an image before quitting: the panel takes the
    // keyboard focus.
    bool ClickLeftCell(std::uint32_t frame)
    {
        const QRect area = m_screen.Geometry(frame);
        return m_input.Click(area.topLeft() + QPoint(area.width() / 4, area.height() / 2));
    }

    bool PressCtrlQ(std::uint32_t frame) { return m_screen.Focus(frame) && m_input.Key("ctrl+q"); }

    void ExpectSettingsSaved()
    {
        // The frame's place and its bars' places, and the general settings.
        EXPECT_TRUE(HasSavedValue(m_run->SettingsHome(), "MasterFrame", "WindowPos"));
        EXPECT_TRUE(HasSavedValue(m_run->SettingsHome(), "MasterFrame-Bar0", "Visible"));
        EXPECT_TRUE(HasSavedValue(m_run->SettingsHome(), "General", "Version"));
    }

    CXTestInput m_input;
};

enum class EEnding { CtrlQ, CloseBox };

struct ExitCase {
    const char* name;
    bool sampleStudy; // started as tools/dev.sh run starts it, else without a study
    EEnding ending;
};

class CProgramExitCases : public CProgramExitTest, public ::testing::WithParamInterface<ExitCase>
{
};

TEST_P(CProgramExitCases, EndsWithStatusZeroAndSavesItsSettings)
{
    const ExitCase& c = GetParam();
    QProcess program;
    if (c.sampleStudy)
        m_run->StartOnSample(program);
    else
        m_run->Start(program, ProgramPath(), {});
    ASSERT_TRUE(program.waitForStarted(30000));
    const std::uint32_t frame = WaitForFrame(program);
    ASSERT_NE(frame, 0u) << "the program showed no frame";
    if (c.sampleStudy) {
        ASSERT_TRUE(WaitForSampleStudy(frame))
            << "share of the sample study drawn: " << m_drawnShare;
        ASSERT_TRUE(ClickLeftCell(frame));
    }
    if (c.ending == EEnding::CtrlQ)
        ASSERT_TRUE(PressCtrlQ(frame));
    else
        ASSERT_TRUE(m_screen.RequestClose(frame));
    EXPECT_EQ(ExitStatusOf(program, 60), 0);
    ExpectSettingsSaved();
}

INSTANTIATE_TEST_SUITE_P(Endings, CProgramExitCases,
    ::testing::Values(ExitCase { "SampleStudyCtrlQ", true, EEnding::CtrlQ },
        ExitCase { "SampleStudyCloseBox", true, EEnding::CloseBox },
        ExitCase { "NoStudyCtrlQ", false, EEnding::CtrlQ },
        ExitCase { "NoStudyCloseBox", false, EEnding::CloseBox }),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

TEST_F(CProgramExitTest, SecondStartHandsItsStudyToTheRunningProgram)
{
    QProcess first;
    m_run->Start(first, ProgramPath(), {});
    ASSERT_TRUE(first.waitForStarted(30000));
    const std::uint32_t frame = WaitForFrame(first);
    ASSERT_NE(frame, 0u) << "the program showed no frame";
    // The frame shows a moment before the program listens for a second start; on a busy
    // machine that moment can be long.
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(m_run->RuntimeFolder(), error))
                if (entry.is_socket() && entry.path().filename().string().rfind("quorbex-", 0) == 0)
                    return true;
            return false;
        },
        30))
        << "the program does not listen for a second start";

    CStandinServerProcess server;
    ASSERT_TRUE(server.Start((BuildRoot() / "sample_study").string()));
    const fs::path study = m_folder / "sample.qbs";
    ASSERT_TRUE(server.WriteStudyFile(kSampleStudyUid, study.string()));
    QProcess second;
    m_run->Start(second, ProgramPath(), { QString::fromStdString(study.string()) });
    ASSERT_TRUE(second.waitForStarted(30000));
    EXPECT_EQ(ExitStatusOf(second, 60), 0);

    // The running program opens it.
    ASSERT_TRUE(WaitForSampleStudy(frame)) << "share of the sample study drawn: " << m_drawnShare;
    EXPECT_EQ(m_screen.ProgramWindows("quorbex").front(), frame);
    ASSERT_TRUE(ClickLeftCell(frame));
    ASSERT_TRUE(PressCtrlQ(frame));
    EXPECT_EQ(ExitStatusOf(first, 60), 0);
    ExpectSettingsSaved();
}

} // namespace
