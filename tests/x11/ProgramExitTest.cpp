// The built program on a real X server, driven as a user drives it: started on the sample study
// the way tools/dev.sh run starts it, ended with Ctrl+Q or the window's close box once the study
// is on the screen, started a second time with a study file while the first runs, and started
// without a study. Each run must end with status 0 and leave its settings written.
#include "X11Screen.h"

#include "platform/Registry.h"
#include "support/StandinServerProcess.h"
#include "support/TestFolder.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmimgle/dcmimage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

namespace
{

namespace fs = std::filesystem;

// The study that tools/sample_study writes: two series, soft-tissue and bone windows.
constexpr const char* kSampleStudyUid = "1.2.826.0.1.3680043.2.93.900.1";
constexpr int kSampleSeries = 2;
constexpr int kSampleSlices = 12; // 5 mm apart, the last one highest

// The test program sits in the build tree's tests folder.
fs::path BuildRoot()
{
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path();
}

bool WaitUntil(const std::function<bool()>& done, int seconds)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
}

// xdotool with its arguments; true when it ran and succeeded.
bool RunXdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit
        && tool.exitCode() == 0;
}

// ---- What the screen should show ----

// A slice as the toolkit renders it with the window stored in its file, 8 bits a pixel.
QImage RenderSlice(const fs::path& file)
{
    DicomImage image(file.c_str());
    if (image.getStatus() != EIS_Normal || !image.setWindow(0))
        return {};
    const auto* pixels = static_cast<const Uint8*>(image.getOutputData(8));
    if (!pixels)
        return {};
    const int width = static_cast<int>(image.getWidth());
    const int height = static_cast<int>(image.getHeight());
    QImage rendered(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        std::memcpy(rendered.scanLine(y), pixels + static_cast<size_t>(y) * width,
            static_cast<size_t>(width));
    return rendered;
}

// The phantom's disk: mid greys, neither the black air around it nor white frame lines and
// light window chrome.
bool InDisk(int grey)
{
    return grey > 25 && grey < 230;
}

// First and last row (or column) of the area that crosses the disk on more than a quarter of
// its widest chord; the same share on the screen and in the slice names the same place.
std::pair<int, int> DiskSpan(const QImage& image, const QRect& area, bool rows)
{
    const int outer = rows ? area.height() : area.width();
    const int inner = rows ? area.width() : area.height();
    std::vector<int> counts(static_cast<size_t>(outer), 0);
    for (int i = 0; i < outer; ++i)
        for (int j = 0; j < inner; ++j) {
            const QPoint p = rows ? QPoint(area.left() + j, area.top() + i)
                                  : QPoint(area.left() + i, area.top() + j);
            counts[static_cast<size_t>(i)] += InDisk(qGray(image.pixel(p)));
        }
    const int widest = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
    // The longest run of such rows: a frame line across the cell is one row, not the disk.
    int first = -1;
    int last = -1;
    for (int i = 0, start = -1; i <= outer; ++i) {
        const bool crosses = i < outer && widest > 8 && counts[static_cast<size_t>(i)] * 4 > widest;
        if (crosses && start < 0)
            start = i;
        if (!crosses && start >= 0) {
            if (i - start > last - first + 1 || first < 0) {
                first = start;
                last = i - 1;
            }
            start = -1;
        }
    }
    const int base = rows ? area.top() : area.left();
    return first < 0 ? std::pair(-1, -1) : std::pair(base + first, base + last);
}

// The share of the screen's disk samples whose grey lies within the greys of the slice pixels
// they are interpolated from (nearly); the slice is found in the area by its disk, whatever the
// zoom. A stretched thumbnail fails: its greys are means of pixels further away.
double ShareDrawn(const QImage& screen, const QRect& area, const QImage& slice)
{
    const QRect whole = slice.rect();
    const auto [sliceTop, sliceBottom] = DiskSpan(slice, whole, true);
    const auto [sliceLeft, sliceRight] = DiskSpan(slice, whole, false);
    const auto [top, bottom] = DiskSpan(screen, area, true);
    const auto [left, right] = DiskSpan(screen, area, false);
    if (sliceTop < 0 || top < 0 || left < 0)
        return 0.0;
    const double sy = double(bottom - top + 1) / (sliceBottom - sliceTop + 1);
    const double sx = double(right - left + 1) / (sliceRight - sliceLeft + 1);
    // The source pixels one screen pixel may draw on: its two neighbours when magnified, the
    // pixels it covers when minified.
    const double reachX = std::max(0.5, 0.5 / sx);
    const double reachY = std::max(0.5, 0.5 / sy);
    int samples = 0;
    int matching = 0;
    for (int y = top; y <= bottom; y += 3)
        for (int x = left; x <= right; x += 3) {
            const int shown = qGray(screen.pixel(x, y));
            if (!InDisk(shown))
                continue;
            const double u = sliceLeft + (x - left + 0.5) / sx - 0.5;
            const double v = sliceTop + (y - top + 0.5) / sy - 0.5;
            int low = 255;
            int high = 0;
            for (int j = int(std::floor(v - reachY)); j <= int(std::ceil(v + reachY)); ++j)
                for (int i = int(std::floor(u - reachX)); i <= int(std::ceil(u + reachX)); ++i) {
                    if (!whole.contains(i, j))
                        continue;
                    const int grey = qGray(slice.pixel(i, j));
                    low = std::min(low, grey);
                    high = std::max(high, grey);
                }
            ++samples;
            matching += shown >= low - 8 && shown <= high + 8;
        }
    return samples < 100 ? 0.0 : double(matching) / samples;
}

// ---- A run of the program ----

class CProgramRun
{
public:
    explicit CProgramRun(const fs::path& folder)
        : m_settingsHome(folder / "home")
        , m_runtime(folder / "runtime")
    {
        fs::create_directories(m_settingsHome);
        fs::create_directories(m_runtime);
        fs::permissions(m_runtime, fs::perms::owner_all, fs::perm_options::replace);
    }

    // Private settings and a private runtime folder (so a private local socket), on the
    // test's X server.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUORBEX_HOME"), QString::fromStdString(m_settingsHome));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(m_runtime));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return environment;
    }

    void Start(QProcess& process, const QString& program, const QStringList& arguments) const
    {
        process.setProcessEnvironment(Environment());
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, arguments);
    }

    const fs::path& SettingsHome() const { return m_settingsHome; }

private:
    fs::path m_settingsHome;
    fs::path m_runtime;
};

QString ProgramPath()
{
    return QString::fromStdString((BuildRoot() / "quorbex").string());
}

// 0 for a clean end; a crash reads as 128 + signal, as a shell reports it.
int ExitStatusOf(QProcess& process, int seconds)
{
    if (!process.waitForFinished(seconds * 1000)) {
        process.kill();
        process.waitForFinished(10000);
        return -1;
    }
    if (process.exitStatus() == QProcess::CrashExit)
        return 128 + 9; // the signal itself is not reported; any crash fails the same way
    return process.exitCode();
}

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

class CProgramExitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_screen.IsOpen()) << "no X server: run under tests/x11/with_xvfb.sh";
        m_folder = MakeTestFolder("x11-exit");
        m_run = std::make_unique<CProgramRun>(m_folder);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // The program's largest window (its master frame) once it is on the screen; 0 if none.
    std::uint32_t WaitForFrame(QProcess& process)
    {
        std::uint32_t frame = 0;
        WaitUntil(
            [&] {
                if (process.state() == QProcess::NotRunning || process.waitForFinished(0))
                    return true;
                const std::vector<std::uint32_t> windows = m_screen.ProgramWindows("quorbex");
                frame = windows.empty() ? 0 : windows.front();
                return frame != 0 && m_screen.Geometry(frame).width() > 400;
            },
            90);
        return frame;
    }

    // True once both series of the sample study are drawn in their cells at full quality and
    // the frame has stopped changing.
    bool WaitForSampleStudy(std::uint32_t frame)
    {
        std::vector<QImage> slices;
        // The loaded series are sorted head first, so each panel starts at its highest slice.
        for (int series = 1; series <= kSampleSeries; ++series)
            slices.push_back(RenderSlice(BuildRoot() / "sample_study"
                / ("s" + std::to_string(series) + "_" + std::to_string(kSampleSlices) + ".dcm")));
        for (const QImage& slice : slices)
            if (slice.isNull())
                return false;
        QImage last;
        return WaitUntil(
            [&] {
                const QRect area = m_screen.Geometry(frame);
                const QImage shot = m_screen.Grab(area);
                if (shot.isNull())
                    return false;
                const bool same = shot == last;
                last = shot;
                // A CT study of two series opens as "4 up stack": series 1 in the upper left
                // cell, series 2 in the upper right; each half holds one of them.
                const int half = shot.width() / 2;
                m_drawnShare
                    = std::min(ShareDrawn(shot, QRect(0, 0, half, shot.height()), slices[0]),
                        ShareDrawn(
                            shot, QRect(half, 0, shot.width() - half, shot.height()), slices[1]));
                return same && m_drawnShare >= 0.9;
            },
            120);
    }

    // A click into the left cell, as a user picks an image before quitting: the panel takes the
    // keyboard focus.
    bool ClickLeftCell(std::uint32_t frame)
    {
        const QRect area = m_screen.Geometry(frame);
        const QPoint at = area.topLeft() + QPoint(area.width() / 4, area.height() / 2);
        return RunXdotool({ QStringLiteral("mousemove"), QStringLiteral("--sync"),
                   QString::number(at.x()), QString::number(at.y()) })
            && RunXdotool({ QStringLiteral("click"), QStringLiteral("1") });
    }

    bool PressCtrlQ(std::uint32_t frame)
    {
        return RunXdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                   QString::number(frame) })
            && RunXdotool({ QStringLiteral("key"), QStringLiteral("ctrl+q") });
    }

    void ExpectSettingsSaved()
    {
        // The frame's place and its bars' places, and the general settings.
        EXPECT_TRUE(HasSavedValue(m_run->SettingsHome(), "MasterFrame", "WindowPos"));
        EXPECT_TRUE(HasSavedValue(m_run->SettingsHome(), "MasterFrame-Bar0", "Visible"));
        EXPECT_TRUE(HasSavedValue(m_run->SettingsHome(), "General", "Version"));
    }

    CX11Screen m_screen;
    fs::path m_folder;
    std::unique_ptr<CProgramRun> m_run;
    double m_drawnShare = 0.0;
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
        m_run->Start(program, QStringLiteral("bash"),
            { QString::fromStdString(std::string(QB_SOURCE_DIR) + "/tools/run_sample.sh"),
                QString::fromStdString(BuildRoot().string()) });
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
