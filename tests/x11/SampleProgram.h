// The built program on the test's X server, started as a user starts it (on the sample study
// through tools/run_sample.sh, on a study file, or bare), with private settings and a private
// runtime folder; and what the screen should show of the sample study.
#pragma once

#include "X11Screen.h"
#include "XTestInput.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace x11test
{

namespace fs = std::filesystem;

// The study that tools/sample_study writes: two series of 12 slices (5 mm apart, the last one
// highest), 256 x 256 pixels of 0.8 mm, soft-tissue and bone windows.
constexpr const char* kSampleStudyUid = "1.2.826.0.1.3680043.2.93.900.1";
constexpr int kSampleSeries = 2;
constexpr int kSampleSlices = 12;
constexpr int kSampleSide = 256;
constexpr double kSampleSpacing = 0.8;

// The build tree's root: the test program sits in its tests folder.
fs::path BuildRoot();
QString ProgramPath();
bool WaitUntil(const std::function<bool()>& done, int seconds);
// The program's window on top at the screen point (inside a window manager's frame, when there
// is one) once it is none of `besides`; 0 when none came within the seconds given.
std::uint32_t WaitForWindowOver(
    CX11Screen& screen, QPoint at, const std::vector<std::uint32_t>& besides, int seconds = 10);
// 0 for a clean end; a crash reads as 128 + signal, as a shell reports it; -1 when it did not
// end in time (it is killed then).
int ExitStatusOf(QProcess& process, int seconds);

// A slice as the toolkit renders it with the window stored in its file, 8 bits a pixel.
QImage RenderSlice(const fs::path& file);
// The phantom's disk: mid greys, neither the black air around it nor white frame lines and
// light window chrome.
bool InDisk(int grey);
// First and last row (or column) of the area that crosses the disk on more than a quarter of
// its widest chord; (-1, -1) when none.
std::pair<int, int> DiskSpan(const QImage& image, const QRect& area, bool rows);
// The disk's bounding box in the area, empty when there is none.
QRect DiskBox(const QImage& image, const QRect& area);
// The share of the screen's disk samples whose grey lies within the greys of the slice pixels
// they are interpolated from (nearly).
double ShareDrawn(const QImage& screen, const QRect& area, const QImage& slice);
// The boxes of the groups of at least `least` 4-connected pixels that pass the test in the
// area, in the order their top-left pixel is met row by row.
std::vector<QRect> Blobs(
    const QImage& shot, const QRect& area, const std::function<bool(QRgb)>& test, int least);
// The pixels of the area that pass the test, and the mean grey of the area.
int CountWhere(const QImage& shot, const QRect& area, const std::function<bool(QRgb)>& test);
double MeanGrey(const QImage& shot, const QRect& area);
// Annotations are drawn in colour over the grey image: a pixel whose channels differ clearly.
bool Coloured(QRgb pixel);
int CountColoured(const QImage& shot, const QRect& area);
// How well the text's glyphs, in the annotation labels' face, cover the coloured pixels of the
// area at its best place: the share of the two inked sets that agree.
double TextMatch(const QImage& shot, const QRect& area, const QString& text, int weight = 400);
// The same for a text drawn in the font, over the pixels that pass `ink`.
double TextMatch(const QImage& shot, const QRect& area, const QString& text, const QFont& font,
    const std::function<bool(QRgb)>& ink);
// The length a ruler's label in the area shows best ("%.1f mm"), tried from `low` to `high`
// millimetres in tenths; the match goes to `match`.
double ReadRulerLabel(const QImage& shot, const QRect& area, double low, double high, double* match);
bool IsBlack(QRgb pixel);
// The mark of an image that did not load: a red cross.
bool IsFailureRed(QRgb pixel);
// The frame's two black areas side by side, from the bars above them to the bars below: the
// study strip on the left and the image cells right of the splitter.
struct FrameAreas {
    QRect strip;
    QRect cells;
};
FrameAreas FindAreas(const QImage& shot);
// Keeps a grab for a look by eye, as NAME.png in the folder QB_X11_SHOTS names; nothing
// without it.
void KeepShot(const QImage& shot, const std::string& name);

// Private settings, a private runtime folder (so a private local socket) and a private temporary
// folder (so the sample's server folder of this run alone), on the test's X server.
class CProgramRun
{
public:
    explicit CProgramRun(const fs::path& folder);
    QProcessEnvironment Environment() const;
    // `home`, when given, is the program's home folder (where a printout to a file goes by
    // default).
    void Start(QProcess& process, const QString& program, const QStringList& arguments,
        const fs::path& home = {}) const;
    // As tools/dev.sh run starts it: the sample study from the stand-in server.
    void StartOnSample(QProcess& process, const fs::path& home = {}) const;
    const fs::path& SettingsHome() const { return m_settingsHome; }
    const fs::path& TempFolder() const { return m_temp; }
    // Where the program's socket for a second start lies.
    const fs::path& RuntimeFolder() const { return m_runtime; }

private:
    fs::path m_settingsHome;
    fs::path m_runtime;
    fs::path m_temp;
};

// A test with the screen, a folder of its own and a program run.
class CProgramOnScreenTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The program's largest window (its master frame) once it is on the screen; 0 if none.
    std::uint32_t WaitForFrame(QProcess& process);
    // True once both series of the sample study are drawn in their cells at full quality and
    // the frame has stopped changing.
    bool WaitForSampleStudy(std::uint32_t frame);
    // The screen grab of the frame once it stopped changing (two grabs alike); null if it kept
    // changing for the seconds given.
    QImage SteadyShot(std::uint32_t frame, int seconds = 20);
    // The same once the frame shows something else than `before` (a grab of the frame), as
    // after input that changes the picture: a busy machine may draw it late. When nothing
    // changed within the seconds given, the steady grab as it is.
    QImage SteadyShotAfterChange(std::uint32_t frame, const QImage& before, int seconds = 20);

    CX11Screen m_screen;
    fs::path m_folder;
    std::unique_ptr<CProgramRun> m_run;
    double m_drawnShare = 0.0;
};

// The sample study from the stand-in server, drawn in the program's frame before the test
// runs (HOME is the test's folder "user"); Ctrl+Q ends the program after it.
class CSampleOnScreenTest : public CProgramOnScreenTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A point of series 1's disk in the frame's coordinates, by its share of the disk's box.
    QPoint DiskPoint(double x, double y) const
    {
        return m_disk.topLeft() + QPoint(int(x * m_disk.width()), int(y * m_disk.height()));
    }
    QPoint OnScreen(QPoint inFrame) const { return m_origin + inFrame; }
    QImage Shot() { return SteadyShot(m_frame); }
    // True once the keyboard focus is in a window other than the frame (the dialog the input
    // just given opened), so that typing goes there; a busy machine may show it late.
    bool WaitForDialogFocus(int seconds = 30)
    {
        return WaitUntil(
            [&] {
                const std::uint32_t focused = m_screen.FocusedTopLevel();
                return focused != 0 && focused != m_screen.TopLevelOf(m_frame);
            },
            seconds);
    }
    // The steady grab once the input just given has changed the picture from `before`.
    QImage ChangedShot(const QImage& before) { return SteadyShotAfterChange(m_frame, before); }

    QProcess m_program;
    CXTestInput m_input;
    std::uint32_t m_frame = 0;
    // Whether the program still running after the test must end with status 0 on Ctrl+Q.
    bool m_cleanExitAfterTest = true;
    // Once the study is drawn: the frame's place on the screen, its grab, and series 1's disk
    // in the frame (series 1 opens in the upper left cell, so its disk lies in the left half).
    QPoint m_origin;
    QImage m_first;
    QRect m_disk;
};

} // namespace x11test
