#include "DicomDirFolderStep.h"

#include "SampleProgram.h"

#include "tools/slice_writer/SliceWriter.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace x11test
{

namespace
{

constexpr int kSide = 96;

struct CMediumSlice {
    const char* path; // below the medium, lower case
    const char* patientName;
    const char* patientId;
    const char* study;
    const char* description;
    int series;
};

// Patient one has two studies; patient three comes with the second dcmmkdir run.
constexpr CMediumSlice kFirstRun[] = {
    { "p1/st1/im1", "Alpha^Ann", "QBM-1", "1.2.826.0.1.3680043.2.93.981.1", "Head", 1 },
    { "p1/st2/im1", "Alpha^Ann", "QBM-1", "1.2.826.0.1.3680043.2.93.981.2", "Chest", 1 },
    { "p2/st1/im1", "Beta^Bob", "QBM-2", "1.2.826.0.1.3680043.2.93.982.1", "Knee", 1 },
};
constexpr CMediumSlice kSecondRun[] = {
    { "p3/st1/im1", "Gamma^Gil", "QBM-3", "1.2.826.0.1.3680043.2.93.983.1", "Spine", 1 },
    { "p3/st1/im2", "Gamma^Gil", "QBM-3", "1.2.826.0.1.3680043.2.93.983.1", "Spine", 2 },
};

// Dark with a bright square, so that where it is drawn shows.
bool WriteSlice(const std::filesystem::path& path, const CMediumSlice& s)
{
    DcmFileFormat file;
    CSyntheticSlice slice;
    slice.study = s.study;
    slice.series = s.series;
    slice.patientName = s.patientName;
    slice.rows = kSide;
    slice.columns = kSide;
    DcmDataset* data = file.getDataset();
    FillSyntheticSlice(data, slice);
    data->putAndInsertString(DCM_PatientID, s.patientId);
    data->putAndInsertString(DCM_StudyDescription, s.description);
    data->putAndInsertString(DCM_StudyDate, "20260105");
    data->putAndInsertString(DCM_StudyTime, "093000");
    std::vector<std::uint16_t> samples(size_t(kSide) * kSide, 100);
    for (int y = kSide / 4; y < kSide * 3 / 4; ++y)
        for (int x = kSide / 4; x < kSide * 3 / 4; ++x)
            samples[size_t(y) * kSide + x] = 4000;
    PutSyntheticPixels(data, samples);
    std::filesystem::create_directories(path.parent_path());
    return SaveSyntheticSlice(file, path.string());
}

// dcmmkdir over the given top folders, the names mapped to DICOM file ids (+m).
bool RunDcmMkdir(const std::filesystem::path& folder, QStringList arguments)
{
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(folder.string()));
    process.start("dcmmkdir", arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// The link blue of the patient names (the grid list draws them in pure blue).
bool IsLinkBlue(QRgb pixel)
{
    return qBlue(pixel) > 150 && qRed(pixel) < 110 && qGreen(pixel) < 110;
}

bool IsBright(QRgb pixel)
{
    return qRed(pixel) > 240 && qGreen(pixel) > 240 && qBlue(pixel) > 240;
}

// The patient names in the card, one box per row, top to bottom: the blue glyphs grouped by
// the text lines they sit on.
std::vector<QRect> NameRows(const QImage& card)
{
    std::vector<QRect> rows;
    std::vector<QRect> glyphs = Blobs(card, card.rect(), IsLinkBlue, 3);
    std::sort(glyphs.begin(), glyphs.end(),
        [](const QRect& a, const QRect& b) { return a.center().y() < b.center().y(); });
    for (const QRect& glyph : glyphs) {
        if (!rows.empty() && std::abs(rows.back().center().y() - glyph.center().y()) < 8)
            rows.back() = rows.back().united(glyph);
        else
            rows.push_back(glyph);
    }
    return rows;
}

} // namespace

bool WriteDicomDirMedium(const std::filesystem::path& folder)
{
    for (const CMediumSlice& slice : kFirstRun)
        if (!WriteSlice(folder / slice.path, slice))
            return false;
    if (!RunDcmMkdir(folder, { "--recurse", "+I", "+m", "p1", "p2" }))
        return false;
    for (const CMediumSlice& slice : kSecondRun)
        if (!WriteSlice(folder / slice.path, slice))
            return false;
    return RunDcmMkdir(folder, { "+A", "--recurse", "+I", "+m", "p3" });
}

void ChooseFolderWithCtrlD(CX11Screen& screen, CXTestInput& input, std::uint32_t frame,
    const std::filesystem::path& folder)
{
    const QPoint middle = screen.Geometry(frame).center();
    ASSERT_TRUE(screen.Focus(frame));
    ASSERT_TRUE(input.Key("ctrl+d"));
    // The folder dialog stands over the frame once shown; the typing must not go to the frame.
    std::uint32_t dialog = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            dialog = screen.TopClientAt(middle);
            return dialog != 0 && dialog != frame;
        },
        60))
        << "no folder dialog came up";
    ASSERT_TRUE(WaitUntil([&] { return screen.HasFocus(dialog); }, 20))
        << "the folder dialog does not take the keys";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(input.Type(folder.string()));
    ASSERT_TRUE(input.Key("Return"));
    ASSERT_TRUE(WaitUntil([&] { return screen.Geometry(dialog).isEmpty(); }, 20))
        << "the folder dialog stays";
}

void OpenDicomDirFolder(CX11Screen& screen, CXTestInput& input, std::uint32_t frame,
    const std::filesystem::path& folder)
{
    const QRect area = screen.Geometry(frame);
    ASSERT_FALSE(area.isEmpty());
    const QPoint middle = area.center();
    ASSERT_TRUE(WriteDicomDirMedium(folder)) << "the medium could not be written";
    ASSERT_NO_FATAL_FAILURE(ChooseFolderWithCtrlD(screen, input, frame, folder));

    // The card comes where the dialog was, centred on the screen.
    std::uint32_t card = 0;
    QImage shot;
    std::vector<QRect> rows;
    const bool listed = WaitUntil(
        [&] {
            card = screen.TopClientAt(middle);
            if (card == 0 || card == frame)
                return false;
            shot = screen.Grab(screen.Geometry(card));
            rows = shot.isNull() ? std::vector<QRect>() : NameRows(shot);
            return int(rows.size()) == kMediumStudies;
        },
        30);
    KeepShot(shot, "dicomdir-card");
    ASSERT_TRUE(listed) << "the card shows " << rows.size() << " rows of " << kMediumStudies;
    // Each name stands in the rows' first data column, one under the other.
    for (const QRect& row : rows)
        EXPECT_NEAR(row.left(), rows.front().left(), 3);
    // The list fits the card: no scroll bar along its bottom, the page's white down to there.
    const QRect bottomEdge(4, shot.height() - 8, shot.width() - 30, 5);
    EXPECT_GT(MeanGrey(shot, bottomEdge), 252) << "a scroll bar along the card's bottom";

    // The last row's name opens its study: the card goes, the strip shows its two series.
    const QRect cardArea = screen.Geometry(card);
    ASSERT_TRUE(input.Click(cardArea.topLeft() + rows.back().center()));
    // Bright squares (the bars are wide): small ones are the strip's thumbnails, large ones the
    // cells' images.
    int thumbnails = 0, images = 0;
    const bool opened = WaitUntil(
        [&] {
            if (screen.TopClientAt(middle) != frame && screen.TopClientAt(middle) != 0
                && screen.ClientOf(screen.TopClientAt(middle)) != screen.ClientOf(frame))
                return false;
            shot = screen.Grab(area);
            if (shot.isNull())
                return false;
            thumbnails = images = 0;
            for (const QRect& blob : Blobs(shot, shot.rect(), IsBright, 150))
                if (std::abs(blob.width() - blob.height()) <= 2)
                    ++(blob.width() < 80 ? thumbnails : images);
            return thumbnails == 2 && images >= 1;
        },
        60);
    KeepShot(shot, "dicomdir-opened");
    EXPECT_TRUE(opened) << "thumbnails " << thumbnails << ", images " << images;
}

} // namespace x11test
