/*
 * Runs the built program in private folders on an X server and measures what it draws in grabs of
 * the screen. CProgramRun prepares the settings and the environment, the fixtures start the
 * program with it, and WaitUntil polls until the frame, the sample study and a still picture are
 * there. DiskSpan finds a slice's disk in a grab; DiskBox and ShareDrawn build on it, and
 * ShareDrawn compares the grab with the slice RenderSlice makes from the file. Blobs, CountWhere
 * and TextMatch look for marks, ink and words in the same grabs. The program has to end before its
 * folder is removed, so the sample fixture's TearDown quits it before it calls the base's.
 */
#include "SampleProgram.h"

#include "annotations/DrawingRoutines.h"
#include "platform/Registry.h"
#include "support/TestFolder.h"
#include "support/TestPaths.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmimgle/dcmimage.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace x11test
{

// Resolves the running test binary's own link and drops two parts, the file name and the folder it
// lies in: /b/tests/t gives /b. Thus the test binary must stay exactly one folder below the build
// root. An unreadable link throws.
fs::path BuildRoot()
{
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path();
}

QString ProgramPath()
{
    return QString::fromStdString((BuildRoot() / "quorbex").string());
}

// Asks at once and then about every 200 ms. The condition is tested before the clock, so it runs
// at least once even with 0 seconds, and a slow condition can overrun the limit. Callers let the
// condition store what it found, so it must bear being run many times.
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

// Polls the topmost client window at the point until it is none of those in besides; 0 when the
// time runs out.
std::uint32_t WaitForWindowOver(
    CX11Screen& screen, QPoint at, const std::vector<std::uint32_t>& besides, int seconds)
{
    std::uint32_t found = 0;
    WaitUntil(
        [&] {
            // The program's window: under a window manager the top one is the manager's frame.
            found = screen.TopClientAt(at);
            // A known window is turned back into 0, so that a timeout cannot hand it to the caller
            // as a new one.
            if (std::find(besides.begin(), besides.end(), found) != besides.end())
                found = 0;
            return found != 0;
        },
        seconds);
    return found;
}

// The exit code of a normal end, 137 after a crash, -1 when the process had to be killed for
// overrunning the time. QProcess also reports false from waitForFinished for a process it already
// knows has ended, so ask only once per run.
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

// Draws the file with the first display window stored in it, as 8-bit grey. A file that cannot be
// read, or holds no such window, gives a null image, which callers must test for.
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
    // Copied row by row: QImage pads its rows to a multiple of four bytes while the DICOM output
    // is packed. The copy is needed too, as the output buffer belongs to the DicomImage and goes
    // with it.
    for (int y = 0; y < height; ++y)
        std::memcpy(rendered.scanLine(y), pixels + static_cast<size_t>(y) * width,
            static_cast<size_t>(width));
    return rendered;
}

// Greys 26 to 229 count, which leaves out the black around the slice and near-white lines and
// letters.
bool InDisk(int grey)
{
    return grey > 25 && grey < 230;
}

// The first and last row (or column, when rows is false) of the disk, both inclusive and in the
// image's coordinates; (-1, -1) when there is none. Counts the disk greys on each line and takes
// the longest run of well-filled lines. The area must lie inside the image, as pixels are read
// without clipping.
std::pair<int, int> DiskSpan(const QImage& image, const QRect& area, bool rows)
{
    const int outer = rows ? area.height() : area.width();
    const int inner = rows ? area.width() : area.height();
    std::vector<int> counts(static_cast<size_t>(std::max(outer, 0)), 0);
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
    // Goes one step past the last line, where crosses is false, so that a run reaching the area's
    // edge is closed as well.
    for (int i = 0, start = -1; i <= outer; ++i) {
        // A line belongs to the disk when more than a quarter of the widest line's count is on it:
        // with a widest of 100, 26 pixels are enough and 25 are not. If no line has more than 8
        // such pixels, nothing is taken for a disk.
        const bool crosses = i < outer && widest > 8 && counts[static_cast<size_t>(i)] * 4 > widest;
        if (crosses && start < 0)
            start = i;
        if (!crosses && start >= 0) {
            // With first and last at -1 the length to beat works out as 1, so the second test is
            // what lets a run of a single line in. Of equally long runs the earlier one stays.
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

// The box around the disk, from one span over the rows and one over the columns; empty when either
// finds none.
QRect DiskBox(const QImage& image, const QRect& area)
{
    const auto [top, bottom] = DiskSpan(image, area, true);
    const auto [left, right] = DiskSpan(image, area, false);
    if (top < 0 || left < 0)
        return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// A stretched thumbnail fails: its greys are means of pixels further away.
double ShareDrawn(const QImage& screen, const QRect& area, const QImage& slice)
{
    // Lays the slice's disk over the disk found on the screen and returns the share of sampled
    // pixels, 0 to 1, whose grey fits the slice at that place. Position and zoom come from the two
    // disks, so the caller need not know them.
    const QRect whole = slice.rect();
    const auto [sliceTop, sliceBottom] = DiskSpan(slice, whole, true);
    const auto [sliceLeft, sliceRight] = DiskSpan(slice, whole, false);
    const auto [top, bottom] = DiskSpan(screen, area, true);
    const auto [left, right] = DiskSpan(screen, area, false);
    if (sliceTop < 0 || top < 0 || left < 0)
        return 0.0;
    // Screen pixels per slice pixel, each way on its own: a disk 300 rows high on the screen and
    // 150 in the slice gives 2.
    const double sy = double(bottom - top + 1) / (sliceBottom - sliceTop + 1);
    const double sx = double(right - left + 1) / (sliceRight - sliceLeft + 1);
    // The source pixels one screen pixel may draw on: its two neighbours when magnified, the
    // pixels it covers when minified.
    const double reachX = std::max(0.5, 0.5 / sx);
    // At scale 2 the reach stays 0.5 slice pixels; at scale 0.5 it grows to 1.
    const double reachY = std::max(0.5, 0.5 / sy);
    int samples = 0;
    int matching = 0;
    // Every third pixel both ways is enough for a share and takes a ninth of the work.
    for (int y = top; y <= bottom; y += 3)
        for (int x = left; x <= right; x += 3) {
            const int shown = qGray(screen.pixel(x, y));
            // Pixels outside the disk greys, such as letters or lines drawn over the slice, count
            // neither for nor against.
            if (!InDisk(shown))
                continue;
            // Maps pixel centre to pixel centre, hence the two halves. At scale 2 the leftmost
            // screen pixel falls on sliceLeft - 0.25, and with a reach of 0.5 the slice columns
            // sliceLeft - 1 to sliceLeft + 1 are looked at.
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
            // The shown grey may lie anywhere between the darkest and the brightest source pixel
            // in reach, with 8 levels to spare, so the program's way of interpolating does not
            // matter.
            matching += shown >= low - 8 && shown <= high + 8;
        }
    // Too few samples prove nothing and count as not drawn; this also keeps the division from
    // zero.
    return samples < 100 ? 0.0 : double(matching) / samples;
}

// Boxes, in the shot's coordinates, around the groups of pixels that pass the test. Pixels join
// through their four sides, not their corners. The least size is a count of passing pixels, not
// the area of the box, and the groups come in the order a scan from the top left meets them.
std::vector<QRect> Blobs(
    const QImage& shot, const QRect& area, const std::function<bool(QRgb)>& test, int least)
{
    std::vector<QRect> blobs;
    const QRect inside = area.intersected(shot.rect());
    // One mark for each pixel of the clipped area. It holds char and not bool because the lambda
    // below returns a reference to an element, which std::vector<bool> cannot give.
    std::vector<char> seen(size_t(std::max(inside.width(), 0)) * std::max(inside.height(), 0), 0);
    auto at = [&](QPoint p) -> char& {
        return seen[size_t(p.y() - inside.top()) * inside.width() + (p.x() - inside.left())];
    };
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (at({ x, y }) || !test(shot.pixel(x, y)))
                continue;
            int size = 0;
            QRect box(x, y, 1, 1);
            std::vector<QPoint> open { { x, y } };
            at({ x, y }) = 1;
            // An explicit stack instead of recursion, so a large group cannot exhaust the call
            // stack.
            while (!open.empty()) {
                const QPoint p = open.back();
                open.pop_back();
                ++size;
                box = box.united(QRect(p, QSize(1, 1)));
                for (QPoint step : { QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1) }) {
                    const QPoint q = p + step;
                    if (inside.contains(q) && !at(q) && test(shot.pixel(q))) {
                        // Marked when pushed, not when taken off, so a pixel with several
                        // neighbours in the group enters the stack and the size once.
                        at(q) = 1;
                        open.push_back(q);
                    }
                }
            }
            if (size >= least)
                blobs.push_back(box);
        }
    return blobs;
}

// Greys have nearly equal channels. A spread of more than 60 makes a colour: (200, 120, 120)
// passes with 80, (130, 100, 90) with 40 does not.
bool Coloured(QRgb pixel)
{
    const int r = qRed(pixel);
    const int g = qGreen(pixel);
    const int b = qBlue(pixel);
    return std::max({ r, g, b }) - std::min({ r, g, b }) > 60;
}

// The area is clipped to the shot first, so one that sticks out is allowed and its outer part adds
// nothing.
int CountWhere(const QImage& shot, const QRect& area, const std::function<bool(QRgb)>& test)
{
    int count = 0;
    const QRect inside = area.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += test(shot.pixel(x, y));
    return count;
}

// Clipped like CountWhere; an area wholly outside the shot gives 0 rather than a division by zero.
double MeanGrey(const QImage& shot, const QRect& area)
{
    const QRect inside = area.intersected(shot.rect());
    double sum = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            sum += qGray(shot.pixel(x, y));
    return inside.isEmpty() ? 0 : sum / (double(inside.width()) * inside.height());
}

int CountColoured(const QImage& shot, const QRect& area)
{
    return CountWhere(shot, area, Coloured);
}

namespace
{

// The mask of a text as the program draws it in the font, white on black.
QImage TextMask(const QString& text, const QFont& font)
{
    const QRect box = QFontMetrics(font).boundingRect(text).adjusted(-2, -2, 2, 2);
    QImage image(box.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The text's box is measured from the baseline, so its top is negative. Drawing at the negated
    // corner moves the whole text into the image: a corner of (-2, -12) puts the baseline's start
    // at (2, 12).
    painter.drawText(-box.topLeft(), text);
    return image;
}

} // namespace

// For labels drawn in colour: the font comes from MakeLabelFont and any coloured pixel counts as
// ink.
double TextMatch(const QImage& shot, const QRect& area, const QString& text, int weight)
{
    return TextMatch(shot, area, text, MakeLabelFont(weight, 1.0), Coloured);
}

// Slides the text's mask over the area and returns the best fit, 0 to 1. The area must lie inside
// the shot and be at least a pixel larger than the mask each way, or no place is tried and the
// result is 0. The work grows with area times mask, so keep the area tight.
double TextMatch(const QImage& shot, const QRect& area, const QString& text, const QFont& font,
    const std::function<bool(QRgb)>& ink)
{
    const QImage mask = TextMask(text, font);
    double best = 0;
    for (int oy = area.top(); oy + mask.height() <= area.bottom(); ++oy)
        for (int ox = area.left(); ox + mask.width() <= area.right(); ++ox) {
            int both = 0;
            int either = 0;
            for (int y = 0; y < mask.height(); ++y)
                for (int x = 0; x < mask.width(); ++x) {
                    // Only the firm part of a smoothed glyph counts; its faint edge pixels do not.
                    const bool glyph = qGray(mask.pixel(x, y)) > 140;
                    const bool shown = ink(shot.pixel(ox + x, oy + y));
                    both += glyph && shown;
                    either += glyph || shown;
                }
            // Pixels in both over pixels in either: 80 shared of 100 gives 0.8. Ink beside the
            // letters lowers the score as missing ink does, so a filled patch is no match.
            if (either > 0)
                best = std::max(best, double(both) / either);
        }
    return best;
}

// Reads a length by trying each text from low to high in steps of 0.1 and keeping the best match;
// 9.8 to 10.2 tries five texts. It returns the best even when that is poor, so callers should look
// at match. Counting in whole tenths keeps rounding errors from adding up.
double ReadRulerLabel(const QImage& shot, const QRect& area, double low, double high, double* match)
{
    double best = 0;
    double read = 0;
    for (int tenths = int(std::lround(low * 10)); tenths <= int(std::lround(high * 10)); ++tenths) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f mm", tenths / 10.0);
        const double m = TextMatch(shot, area, QString::fromLatin1(text));
        if (m > best) {
            best = m;
            read = tenths / 10.0;
        }
    }
    if (match)
        *match = best;
    return read;
}

bool IsBlack(QRgb pixel)
{
    return qRed(pixel) < 20 && qGreen(pixel) < 20 && qBlue(pixel) < 20;
}

bool IsFailureRed(QRgb pixel)
{
    return qRed(pixel) > 180 && qGreen(pixel) < 90 && qBlue(pixel) < 90;
}

// Walks along the middle row: the black run from the left edge is the first area, the lighter run
// after it the splitter, and the next black pixel starts the second area. Black in columns 0 to
// 119 and lighter pixels in 120 to 124 give a first area 120 wide and a second from 125 on. Both
// share the top and bottom found in column 1.
FrameAreas FindAreas(const QImage& shot)
{
    const int middle = shot.height() / 2;
    int splitter = 0;
    while (splitter < shot.width() && IsBlack(shot.pixel(splitter, middle)))
        ++splitter;
    int cells = splitter;
    while (cells < shot.width() && !IsBlack(shot.pixel(cells, middle)))
        ++cells;
    // From the menu down: the strip's own marks may lie on its edge below.
    int top = 0;
    while (top < middle && !IsBlack(shot.pixel(1, top)))
        ++top;
    int bottom = middle;
    while (bottom + 1 < shot.height() && IsBlack(shot.pixel(1, bottom + 1)))
        ++bottom;
    return { QRect(0, top, splitter, bottom - top + 1),
        QRect(cells, top, shot.width() - cells, bottom - top + 1) };
}

// Does nothing unless QB_X11_SHOTS names a folder, which must exist already. A shot of the same
// name is replaced.
void KeepShot(const QImage& shot, const std::string& name)
{
    const char* folder = std::getenv("QB_X11_SHOTS");
    if (!folder || !*folder || shot.isNull())
        return;
    const fs::path file = fs::path(folder) / (name + ".png");
    shot.save(QString::fromStdString(file.string()));
}

CProgramRun::CProgramRun(const fs::path& folder)
    : m_settingsHome(folder / "home")
    , m_runtime(folder / "runtime")
    , m_temp(folder / "tmp")
{
    fs::create_directories(m_settingsHome);
    fs::create_directories(m_temp);
    fs::create_directories(m_runtime);
    // The XDG rules want the runtime folder open to its owner alone, while create_directories
    // leaves the mode to the umask.
    fs::permissions(m_runtime, fs::perms::owner_all, fs::perm_options::replace);
    // The tests wait for a still screen: the thumbnails' animated frame would never give one.
    const fs::path settings = m_settingsHome / "settings";
    fs::create_directories(settings);
    fs::permissions(settings, fs::perms::owner_all, fs::perm_options::replace);
    CRegistryStore store((settings / "user.reg").string());
    const char* general = "Software\\Halvern_CD\\ Halvern Quorbex\\General";
    const DWORD off = 0;
    // The key has to exist before the value is set; if it cannot be made, the error code stands in
    // for the write's result, so one check covers both steps.
    const LONG written = store.CreateKey(general, nullptr) == ERROR_SUCCESS
        ? store.SetValue(general, "AntMarker", REG_DWORD, reinterpret_cast<const BYTE*>(&off),
              sizeof off)
        : ERROR_FILE_NOT_FOUND;
    // The file is looked for as well, since the program reads the settings from it. A constructor
    // cannot use ASSERT, so the test is marked failed and construction goes on.
    if (written != ERROR_SUCCESS || !fs::exists(settings / "user.reg"))
        ADD_FAILURE() << "the program's settings could not be prepared in " << settings;
}

// The test's own environment with the run's folders put over it, so DISPLAY still reaches the
// program. Two starts from one CProgramRun share the runtime folder, where the second finds the
// first one's socket. Qt is held to xcb so that its windows come up on the X server even in
// another kind of session.
QProcessEnvironment CProgramRun::Environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORBEX_HOME"), QString::fromStdString(m_settingsHome));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(m_runtime));
    // Tests run side by side, each with a sample server of its own.
    environment.insert(QStringLiteral("TMPDIR"), QString::fromStdString(m_temp));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

// Returns without waiting; callers use waitForStarted. The output goes to the test's own and
// cannot be read from the process. HOME is replaced only when a home is given.
void CProgramRun::Start(QProcess& process, const QString& program, const QStringList& arguments,
    const fs::path& home) const
{
    QProcessEnvironment environment = Environment();
    if (!home.empty())
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
}

// The process started is bash with the script, given the build root, so state and exit status are
// those of that bash process.
void CProgramRun::StartOnSample(QProcess& process, const fs::path& home) const
{
    Start(process, QStringLiteral("bash"),
        { QString::fromStdString(TestSourceDir() + "/tools/run_sample.sh"),
            QString::fromStdString(BuildRoot().string()) },
        home);
}

void CProgramOnScreenTest::SetUp()
{
    ASSERT_TRUE(m_screen.IsOpen()) << "no X server: run under tests/x11/with_xvfb.sh";
    m_folder = MakeTestFolder("x11");
    m_run = std::make_unique<CProgramRun>(m_folder);
}

// Takes the error_code form, so a file that cannot be removed does not throw out of the teardown.
void CProgramOnScreenTest::TearDown()
{
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
}

// Leaves the program running with the study drawn, a still first shot and series 1's disk. The
// disk is in the shot's coordinates; add m_origin to get a point on the screen.
void CSampleOnScreenTest::SetUp()
{
    CProgramOnScreenTest::SetUp();
    ASSERT_TRUE(m_input.IsOpen()) << "no XTest on the display";
    fs::create_directories(m_folder / "user");
    m_run->StartOnSample(m_program, m_folder / "user");
    ASSERT_TRUE(m_program.waitForStarted(30000));
    m_frame = WaitForFrame(m_program);
    ASSERT_NE(m_frame, 0u) << "the program showed no frame";
    ASSERT_TRUE(WaitForSampleStudy(m_frame)) << "share drawn: " << m_drawnShare;
    m_origin = m_screen.Geometry(m_frame).topLeft();
    m_first = SteadyShot(m_frame);
    ASSERT_FALSE(m_first.isNull());
    // Only the left half is searched, as the other series' disk in the right half would widen the
    // span.
    m_disk = DiskBox(m_first, QRect(0, 0, m_first.width() / 2, m_first.height()));
    ASSERT_FALSE(m_disk.isEmpty());
}

void CSampleOnScreenTest::TearDown()
{
    if (m_program.state() != QProcess::NotRunning) {
        m_screen.Focus(m_frame);
        m_input.Key("ctrl+q");
        // ExitStatusOf stands first so that it runs in any case: it waits for the end, or forces
        // it, before the folder goes.
        if (ExitStatusOf(m_program, 30) != 0 && m_cleanExitAfterTest)
            ADD_FAILURE() << "the program did not end cleanly";
    }
    CProgramOnScreenTest::TearDown();
}

// The program's first window once it is wider than 400 pixels; 0 when the program ends before any
// window showed.
std::uint32_t CProgramOnScreenTest::WaitForFrame(QProcess& process)
{
    std::uint32_t frame = 0;
    WaitUntil(
        [&] {
            // No event loop runs here, so waitForFinished(0) is what lets QProcess notice an early
            // end; without it a program that died at once would cost the full 90 seconds.
            if (process.state() == QProcess::NotRunning || process.waitForFinished(0))
                return true;
            const std::vector<std::uint32_t> windows = m_screen.ProgramWindows("quorbex");
            frame = windows.empty() ? 0 : windows.front();
            return frame != 0 && m_screen.Geometry(frame).width() > 400;
        },
        90);
    return frame;
}

bool CProgramOnScreenTest::WaitForSampleStudy(std::uint32_t frame)
{
    std::vector<QImage> slices;
    // The loaded series are sorted head first, so each panel starts at its highest slice.
    for (int series = 1; series <= kSampleSeries; ++series)
        slices.push_back(RenderSlice(BuildRoot() / "sample_study"
            / ("s" + std::to_string(series) + "_" + std::to_string(kSampleSlices) + ".dcm")));
    // A slice that cannot be rendered could never match, so this fails at once instead of after
    // two minutes.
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
            // The worse of the two halves counts, so one series drawn alone is not enough. It is
            // kept in a member for the tests' failure messages.
            m_drawnShare = std::min(ShareDrawn(shot, QRect(0, 0, half, shot.height()), slices[0]),
                ShareDrawn(shot, QRect(half, 0, shot.width() - half, shot.height()), slices[1]));
            // Two equal grabs in a row are asked for as well, so a screen still being drawn does
            // not pass; the first grab never does, having none before it.
            return same && m_drawnShare >= 0.9;
        },
        120);
}

// Grabs until two in a row are equal; a null image when the frame does not come to rest in time.
QImage CProgramOnScreenTest::SteadyShot(std::uint32_t frame, int seconds)
{
    QImage last;
    QImage steady;
    WaitUntil(
        [&] {
            const QImage shot = m_screen.Grab(m_screen.Geometry(frame));
            if (!shot.isNull() && shot == last) {
                steady = shot;
                return true;
            }
            last = shot;
            return false;
        },
        seconds);
    return steady;
}

// Waits for a difference first, as the old picture would otherwise pass as steady before the
// program has reacted. If nothing changes in time it still returns the steady picture, so callers
// must compare it with the earlier one. The second wait has its own time limit.
QImage CProgramOnScreenTest::SteadyShotAfterChange(
    std::uint32_t frame, const QImage& before, int seconds)
{
    WaitUntil(
        [&] {
            const QImage shot = m_screen.Grab(m_screen.Geometry(frame));
            return !shot.isNull() && shot != before;
        },
        seconds);
    return SteadyShot(frame);
}

} // namespace x11test
