// A study served by the stand-in server for the printing tests: series 1 holds seven mid-grey
// 64 x 64 slices whose pixels are 0.5 mm wide and 1 mm high, series 2 one slice without pixel
// spacing. Printouts go to PDF files that poppler's tools read back.
#pragma once

#include "PrintTestDevice.h"

#include "support/ServedStudyScreen.h"
#include "support/TestSlice.h"

#include "app/AppDocument.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "print/PrintJob.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/TagLayout.h"

#include <dcmtk/dcmdata/dctk.h>

#include <QImage>
#include <QPrinter>
#include <QProcess>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace printtest
{

inline constexpr const char* kPrintStudy = "1.2.826.0.1.3680043.2.93.64.1";
inline constexpr int kSliceSide = 64;
inline constexpr int kPdfDpi = 150;

// Print jobs write A4 pages at kPdfDpi into a PDF file, the one *output names when a job starts.
inline void PrintToPdf(const std::string* output)
{
    CPrintJob::SetPrinterFactory([output] {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QString::fromStdString(*output));
        printer->setPageSize(QPageSize(QPageSize::A4));
        printer->setResolution(kPdfDpi);
        return printer;
    });
}

// Grey levels: the slices print mid-grey, paper stays white and text is black.
inline bool IsSliceGrey(QRgb c)
{
    return qGray(c) > 80 && qGray(c) < 180;
}
inline bool IsWhite(QRgb c)
{
    return qGray(c) > 245;
}

// ramp: the samples run through every value 0 to 4095 instead, one per pixel.
inline bool WritePrintSlice(
    const std::string& path, int series, int instance, bool spacing, bool ramp = false)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    FillTestSlice(ds, { kPrintStudy, series, instance, "CT", "Print^Test" });
    ds->putAndInsertString(DCM_StudyDate, "20240305");
    ds->putAndInsertString(DCM_WindowCenter, "2048");
    ds->putAndInsertString(DCM_WindowWidth, "4096");
    if (spacing)
        ds->putAndInsertString(DCM_PixelSpacing, "1.0\\0.5"); // rows 1 mm apart, columns 0.5 mm
    // Mid-grey, with one black and one white sample so that any window over the values'
    // range shows it mid-grey.
    std::vector<Uint16> samples(kSliceSide * kSliceSide, 2048);
    samples.front() = 0;
    samples.back() = 4095;
    if (ramp)
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = Uint16(i % 4096);
    ds->putAndInsertUint16Array(DCM_PixelData, samples.data(), samples.size());
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

// Runs a poppler tool and returns what it wrote; empty when it failed.
inline std::string RunTool(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return std::string();
    return process.readAllStandardOutput().toStdString();
}

inline int PdfPageCount(const std::string& path)
{
    const std::string info = RunTool("pdfinfo", { QString::fromStdString(path) });
    const std::size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

inline std::string PdfText(const std::string& path)
{
    return RunTool("pdftotext", { "-layout", QString::fromStdString(path), "-" });
}

// Page n rendered at dpi.
inline QImage PdfPageImage(const std::string& path, int n, int dpi)
{
    const std::string prefix = path + "-page";
    RunTool("pdftoppm",
        { "-png", "-r", QString::number(dpi), "-f", QString::number(n), "-l", QString::number(n),
            "-singlefile", QString::fromStdString(path), QString::fromStdString(prefix) });
    return QImage(QString::fromStdString(prefix + ".png"));
}

// Areas of slice grey at least minArea pixels large, as bounding rectangles, top to bottom.
inline std::vector<QRect> GreyAreas(const QImage& image, int minArea)
{
    std::vector<QRect> areas;
    std::vector<char> seen(std::size_t(image.width()) * image.height(), 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (seen[std::size_t(y) * image.width() + x] || !IsSliceGrey(image.pixel(x, y)))
                continue;
            QRect box(x, y, 1, 1);
            int area = 0;
            std::vector<QPoint> stack { QPoint(x, y) };
            seen[std::size_t(y) * image.width() + x] = 1;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                ++area;
                box = box.united(QRect(p, QSize(1, 1)));
                const QPoint next[]
                    = { p + QPoint(1, 0), p - QPoint(1, 0), p + QPoint(0, 1), p - QPoint(0, 1) };
                for (const QPoint& q : next) {
                    if (q.x() < 0 || q.y() < 0 || q.x() >= image.width() || q.y() >= image.height())
                        continue;
                    char& mark = seen[std::size_t(q.y()) * image.width() + q.x()];
                    if (!mark && IsSliceGrey(image.pixel(q))) {
                        mark = 1;
                        stack.push_back(q);
                    }
                }
            }
            if (area >= minArea)
                areas.push_back(box);
        }
    return areas;
}

class CPrintedStudyTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseTestFace()) << kFaceFile;
        m_images
            = Folders::JoinPath(Folders::TempFolder(), "print-images-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_images);
        for (int i = 1; i <= 7; ++i)
            ASSERT_TRUE(
                WritePrintSlice(m_images + "/s1-" + std::to_string(i) + ".dcm", 1, i, true));
        ASSERT_TRUE(WritePrintSlice(m_images + "/s2-1.dcm", 2, 1, false));
        ASSERT_NO_FATAL_FAILURE(OpenServedFolder("printing", m_images, kPrintStudy));
        ASSERT_TRUE(PumpUntil([this] { return CollectImages(); }, 60));
        m_host.resize(400, 400);
        m_output = m_root + "/out.pdf";
        PrintToPdf(&m_output);
    }
    void BeforeOpening() override { LoadApplicationTagLayouts(); }
    void TearDown() override
    {
        CPrintJob::SetPrinterFactory({});
        for (CImagePanel* panel : m_panels)
            delete panel;
        m_panels.clear();
        CServedStudyScreenTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(m_images, ignored);
    }

    // Series 1's images in instance order and series 2's image, once all have their pixels.
    bool CollectImages()
    {
        m_spaced.clear();
        m_unspaced.clear();
        CDicomDoc* document = AppDocument().m_pStudyDoc;
        if (!document)
            return false;
        for (CDcvStudy* study : document->GetStudies())
            for (CDcvGroup* group : study->GetGroups())
                for (CDcvImage* image : group->GetImages()) {
                    if (!image || !image->GetDisplayPixels(3))
                        return false;
                    (image->HasPixelSpacing() ? m_spaced : m_unspaced).push_back(image);
                }
        std::sort(m_spaced.begin(), m_spaced.end(), [](CDcvImage* a, CDcvImage* b) {
            return a->GetInstanceNumber() < b->GetInstanceNumber();
        });
        return m_spaced.size() == 7 && m_unspaced.size() == 1;
    }

    // A panel of its own showing the image, as the print card and the report's figures hold.
    CImagePanel* PanelOf(CDcvImage* image)
    {
        CImagePanel* panel = CImagePanel::CreateWithViewStates(nullptr, &m_host, { image }, 0, 0);
        if (panel) {
            m_panels.push_back(panel);
            // The slices' values over the whole 12 bits: their 2048 shows mid-grey.
            panel->UseLightWindowLevel(4096, 2048, FALSE, FALSE, FALSE);
        }
        return panel;
    }

    std::string m_images;
    std::string m_output;
    std::vector<CDcvImage*> m_spaced;
    std::vector<CDcvImage*> m_unspaced;
    std::vector<CImagePanel*> m_panels;
    QWidget m_host;
};

} // namespace printtest
