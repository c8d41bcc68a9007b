// Spine labels on a study the test writes and the stand-in server serves: a sagittal series
// (planes x = -24 ... 24 mm, 6 mm apart) and an axial stack (z = 0 ... 96 mm, 3 mm apart) of one
// frame of reference. A label placed with the spine tool on one sagittal slice shows on the
// slices its box reaches and on the nearest axial slice, and every copy acts for all.
#include "support/ServedStudyScreen.h"

#include "annotations/Annotation.h"
#include "annotations/AnnotationList.h"
#include "annotations/AnnotationTextDialog.h"
#include "annotations/SpineLabelAnnotation.h"
#include "annotations/SpineLabelDialog.h"
#include "annotations/SpineLabelModel.h"
#include "app/AppActive.h"
#include "app/AppDocument.h"
#include "app/AppLayouts.h"
#include "app/AppMainFrames.h"
#include "app/AppModes.h"
#include "app/AppSettings.h"
#include "app/AppViews.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/TileView.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr const char* kStudy = "1.2.826.0.1.3680043.2.93.902.1";
constexpr const char* kFrame = "1.2.826.0.1.3680043.2.93.902.7";
constexpr int kSagittalSlices = 9; // x = -24 + 6 i
constexpr int kAxialSlices = 33; // z = 3 i

// A 1 mm grid image: sagittal planes carry rows down from z = 100 and columns along y from
// -64; axial ones columns along x from -32 and rows along y from -64.
bool WriteSlice(const std::string& folder, int series, int index)
{
    const bool sagittal = series == 1;
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    const std::string seriesUid = std::string(kStudy) + "." + std::to_string(series);
    char position[64];
    if (sagittal)
        std::snprintf(position, sizeof position, "%d\\-64\\100", -24 + 6 * index);
    else
        std::snprintf(position, sizeof position, "-32\\-64\\%d", 3 * index);
    ds->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    ds->putAndInsertString(
        DCM_SOPInstanceUID, (seriesUid + "." + std::to_string(index + 1)).c_str());
    ds->putAndInsertString(DCM_StudyInstanceUID, kStudy);
    ds->putAndInsertString(DCM_SeriesInstanceUID, seriesUid.c_str());
    ds->putAndInsertString(DCM_FrameOfReferenceUID, kFrame);
    ds->putAndInsertString(DCM_StudyID, "3");
    ds->putAndInsertString(DCM_StudyDate, "20260103");
    ds->putAndInsertString(DCM_StudyTime, "090000");
    ds->putAndInsertString(DCM_StudyDescription, "Spine phantom");
    ds->putAndInsertString(DCM_SeriesDescription, sagittal ? "Sagittal" : "Axial");
    ds->putAndInsertString(DCM_AccessionNumber, "SPINE1");
    ds->putAndInsertString(DCM_PatientName, "Phantom^Spine");
    ds->putAndInsertString(DCM_PatientID, "QB-SPINE");
    ds->putAndInsertString(DCM_Modality, "MR");
    ds->putAndInsertString(DCM_SeriesNumber, std::to_string(series).c_str());
    ds->putAndInsertString(DCM_InstanceNumber, std::to_string(index + 1).c_str());
    ds->putAndInsertString(DCM_ImagePositionPatient, position);
    ds->putAndInsertString(
        DCM_ImageOrientationPatient, sagittal ? "0\\1\\0\\0\\0\\-1" : "1\\0\\0\\0\\1\\0");
    ds->putAndInsertString(DCM_PixelSpacing, "1\\1");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    const int columns = sagittal ? 128 : 64, rows = 128;
    ds->putAndInsertUint16(DCM_Rows, Uint16(rows));
    ds->putAndInsertUint16(DCM_Columns, Uint16(columns));
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    std::vector<Uint16> samples(size_t(columns) * rows, Uint16(200 + 10 * index));
    ds->putAndInsertUint16Array(DCM_PixelData, samples.data(), (unsigned long)samples.size());
    const std::string path
        = folder + "/s" + std::to_string(series) + "_" + std::to_string(index + 1) + ".dcm";
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

void SendMouse(CTileView* view, QEvent::Type type, Qt::MouseButtons held, QPoint at,
    Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget* top = view->window();
    ASSERT_NE(top->windowHandle(), nullptr);
    const QPoint p = view->mapTo(top, at);
    QMouseEvent event(type, p, top->mapToGlobal(p),
        type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, mods);
    QApplication::sendEvent(top->windowHandle(), &event);
}

void LeftDrag(CTileView* view, QPoint from, const std::vector<QPoint>& path)
{
    SendMouse(view, QEvent::MouseButtonPress, Qt::LeftButton, from);
    for (const QPoint& p : path)
        SendMouse(view, QEvent::MouseMove, Qt::LeftButton, p);
    SendMouse(view, QEvent::MouseButtonRelease, Qt::NoButton, path.empty() ? from : path.back());
    Settle();
}

class CSpineLabelScreenTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        m_folder
            = Folders::JoinPath(Folders::TempFolder(), "spine-files-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder);
        for (int i = 0; i < kSagittalSlices; ++i)
            ASSERT_TRUE(WriteSlice(m_folder, 1, i));
        for (int i = 0; i < kAxialSlices; ++i)
            ASSERT_TRUE(WriteSlice(m_folder, 2, i));
        ASSERT_NO_FATAL_FAILURE(OpenServedFolder("spine_study", m_folder, kStudy));
        WaitForStudyLoads(std::chrono::seconds(60));
        Settle();
        AppModes().SetCursorMode(0);

        m_sagittal = SeriesImages(1);
        m_axial = SeriesImages(2);
        ASSERT_EQ(int(m_sagittal.size()), kSagittalSlices);
        ASSERT_EQ(int(m_axial.size()), kAxialSlices);
        std::vector<CImagePanel*> panels = AppViews().GetGridImagePanels();
        ASSERT_GE(panels.size(), 2u);
        m_sagittalPanel = panels[0];
        m_axialPanel = panels[1];
        m_sagittalPanel->SetImages(m_sagittal);
        m_axialPanel->SetImages(m_axial);
        ShowSagittal(SagittalTileAt(0)); // x = 0
        ASSERT_TRUE(PumpUntil(
            [&] {
                for (CDcvImage* image : m_sagittal)
                    if (!image->HasFullImage())
                        return false;
                return true;
            },
            30));
        m_tool = AppSettings().GetSpineLabelDialog();
        AppModes().SelectAnnotationTool(11);
        ASSERT_EQ(AppModes().m_toolMode, 11);
        ASSERT_TRUE(m_tool->isVisible());
        m_tool->ApplyStoredSettings();
        if (m_tool->GetLabelKind() != CSpineLabelDialog::kVertebra)
            m_tool->ToggleLabelKind();
        m_tool->SetSelection(CSpineLabelDialog::kVertebra, 21); // L3
    }

    void TearDown() override
    {
        if (AppModes().m_toolMode != 0)
            AppModes().SelectAnnotationTool(AppModes().m_toolMode);
        CServedStudyScreenTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    static CDicomDoc* Document()
    {
        return AppDocument().m_pDocTemplate ? AppDocument().m_pDocTemplate->GetDocument() : nullptr;
    }

    static std::vector<CDcvImage*> SeriesImages(int number)
    {
        std::vector<CDcvImage*> images;
        for (CDcvStudy* study : Document()->GetStudies())
            for (CDcvGroup* group : study->GetGroups())
                for (CDcvImage* image : group->GetImages())
                    if (image->GetSeriesNumber() == number)
                        images.push_back(image);
        return images;
    }

    CSpineLabelModel* Model() const
    {
        CDcvStudy* study = m_sagittal.empty() ? nullptr : m_sagittal[0]->GetStudy();
        return study ? study->GetSpineLabelModel() : nullptr;
    }

    // The view of the sagittal panel showing slice i, laid out.
    CTileView* ShowSagittal(int index)
    {
        m_sagittalPanel->SetCurrentIndex(index);
        m_sagittalPanel->RefreshTileSizes();
        Settle();
        CImageTile* tile = m_sagittalPanel->GetCurrentTile();
        auto* view = tile ? static_cast<CTileView*>(tile->GetOwnerView()) : nullptr;
        if (view)
            view->repaint();
        return view;
    }

    // The spine labels each tile of a panel holds, by tile index.
    static std::vector<std::vector<CSpineLabelAnnotation*>> LabelsOf(CImagePanel* panel)
    {
        std::vector<std::vector<CSpineLabelAnnotation*>> found;
        for (CImageTile* tile : panel->GetTiles()) {
            found.emplace_back();
            CAnnotationList& list = tile->GetAnnotationList();
            for (int i = 0; i < list.GetCount(); ++i)
                if (auto* spine = dynamic_cast<CSpineLabelAnnotation*>(list.GetAt(i)))
                    found.back().push_back(spine);
        }
        return found;
    }

    // The axial tile whose slice lies at the height.
    int AxialTileAt(double z) const
    {
        const auto& tiles = m_axialPanel->GetTiles();
        for (int i = 0; i < int(tiles.size()); ++i)
            if (std::fabs(tiles[size_t(i)]->GetImage()->GetPosition()[2] - z) < 1e-6)
                return i;
        return -1;
    }

    // The sagittal tile whose plane lies at x.
    int SagittalTileAt(double x) const
    {
        const auto& tiles = m_sagittalPanel->GetTiles();
        for (int i = 0; i < int(tiles.size()); ++i)
            if (std::fabs(tiles[size_t(i)]->GetImage()->GetPosition()[0] - x) < 1e-6)
                return i;
        return -1;
    }

    std::set<int> SagittalTilesAt(std::initializer_list<double> xs) const
    {
        std::set<int> tiles;
        for (double x : xs)
            tiles.insert(SagittalTileAt(x));
        return tiles;
    }

    // The tile indexes of a panel that hold exactly one label.
    static std::set<int> TilesWithALabel(CImagePanel* panel)
    {
        std::set<int> tiles;
        const auto labels = LabelsOf(panel);
        for (int i = 0; i < int(labels.size()); ++i) {
            EXPECT_LE(labels[size_t(i)].size(), 1u) << "tile " << i;
            if (!labels[size_t(i)].empty())
                tiles.insert(i);
        }
        return tiles;
    }

    // L3 clicked on the plane x = 0; null unless its label has its eight copies.
    CSpineLabel* PlaceL3()
    {
        CTileView* view = ShowSagittal(SagittalTileAt(0));
        if (!view)
            return nullptr;
        PlaceAt(view, POINT { 64, 49 });
        CSpineLabel* label = Model() && Model()->GetCount() == 1 ? Model()->GetAt(0) : nullptr;
        return label && label->m_copies.size() == 8u ? label : nullptr;
    }

    // Clicks the spine tool at an image point of the shown sagittal slice.
    void PlaceAt(CTileView* view, POINT image)
    {
        const POINT v = view->GetTile()->ImageToView(image);
        LeftDrag(view, QPoint(v.x, v.y), {});
    }

    std::string m_folder;
    std::vector<CDcvImage*> m_sagittal;
    std::vector<CDcvImage*> m_axial;
    CImagePanel* m_sagittalPanel = nullptr;
    CImagePanel* m_axialPanel = nullptr;
    CSpineLabelDialog* m_tool = nullptr;
    CScriptedDialogs m_dialogs;
};

} // namespace

TEST_F(CSpineLabelScreenTest, L3OnOneSagittalSliceShowsWhereItsBoxReachesAndOnTheNearestAxialSlice)
{
    CTileView* view = ShowSagittal(SagittalTileAt(0));
    ASSERT_NE(view, nullptr);
    // Column 64 is y = 0, row 49 is z = 51.
    PlaceAt(view, POINT { 64, 49 });
    CSpineLabelModel* model = Model();
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->GetCount(), 1);
    CSpineLabel* label = model->GetAt(0);
    EXPECT_EQ(label->m_text, "L3");
    EXPECT_EQ(label->m_labelClass, 2);
    EXPECT_NEAR(label->m_position.x, 0, 1e-6);
    EXPECT_NEAR(label->m_position.y, 0, 1e-6);
    EXPECT_NEAR(label->m_position.z, 51, 1e-6);
    EXPECT_EQ(m_tool->GetNextLabel(), "L4");

    // By hand: the lumbar box is 40 x 30 mm, so it reaches 20 mm across the sagittal planes
    // (the seven planes x = -18 ... 18) and 15 mm along z, where only the nearest axial slice
    // (z = 51) takes it.
    ASSERT_DOUBLE_EQ(CSpineLabelModel::GetBoxReach(40, 30, CVector3(1, 0, 0)), 20);
    EXPECT_EQ(TilesWithALabel(m_sagittalPanel), SagittalTilesAt({ -18, -12, -6, 0, 6, 12, 18 }));
    EXPECT_EQ(TilesWithALabel(m_axialPanel), (std::set<int> { AxialTileAt(51) }));
    EXPECT_EQ(label->m_copies.size(), 8u);
    for (const auto& labels : LabelsOf(m_sagittalPanel))
        for (CSpineLabelAnnotation* copy : labels) {
            EXPECT_EQ(copy->m_anchor.x, 64);
            EXPECT_EQ(copy->m_anchor.y, 49);
            EXPECT_EQ(copy->m_caption, "L3");
        }
    // On the axial slice the point is x = 0, y = 0: column 32, row 64.
    ASSERT_GE(AxialTileAt(51), 0);
    CSpineLabelAnnotation* axial = LabelsOf(m_axialPanel)[size_t(AxialTileAt(51))].front();
    EXPECT_EQ(axial->m_anchor.x, 32);
    EXPECT_EQ(axial->m_anchor.y, 64);
}

TEST_F(CSpineLabelScreenTest, ADiskLabelOnASagittalSliceHasItsTextBesideTheSpine)
{
    CTileView* view = ShowSagittal(SagittalTileAt(0));
    ASSERT_NE(view, nullptr);
    m_tool->ToggleLabelKind();
    m_tool->SetSelection(CSpineLabelDialog::kDisk, 20); // L3 - L4, disk box 40 x 16
    PlaceAt(view, POINT { 64, 49 });
    ASSERT_EQ(Model()->GetCount(), 1);
    CSpineLabelAnnotation* disk = LabelsOf(m_sagittalPanel)[size_t(SagittalTileAt(0))].front();
    EXPECT_EQ(disk->m_caption, "L3 - L4");
    // Half the box away: 8 mm up along z is reversed into the text point below, 20 mm towards
    // +y likewise into 20 columns to the left (1 mm pixels).
    EXPECT_EQ(disk->m_textPoint.x, 64 - 20);
    EXPECT_EQ(disk->m_textPoint.y, 49 + 8);
    // A vertebra keeps its text at the spine point.
    m_tool->ToggleLabelKind();
    PlaceAt(view, POINT { 64, 20 });
    ASSERT_EQ(Model()->GetCount(), 2);
    const auto labels = LabelsOf(m_sagittalPanel);
    for (CSpineLabelAnnotation* label : labels[size_t(SagittalTileAt(0))]) {
        if (label->m_kind == 0) {
            EXPECT_EQ(label->m_textPoint.x, 64);
        }
    }
}

TEST_F(CSpineLabelScreenTest, MovingRenamingRecolouringAndDeletingOneCopyActOnAll)
{
    CTileView* view = ShowSagittal(SagittalTileAt(0));
    ASSERT_NE(view, nullptr);
    PlaceAt(view, POINT { 64, 49 });
    ASSERT_EQ(Model()->GetCount(), 1);

    // Moving the copy on x = -12 10 rows down: the label now lies at x = -12,
    // z = 41, so the planes x = -24 ... 6 and the axial slice at z = 42 show it.
    view = ShowSagittal(SagittalTileAt(-12));
    ASSERT_NE(view, nullptr);
    const POINT spine = view->GetTile()->ImageToView(POINT { 64, 49 });
    const POINT lower = view->GetTile()->ImageToView(POINT { 64, 59 });
    LeftDrag(view, QPoint(spine.x, spine.y),
        { QPoint(spine.x, (spine.y + lower.y) / 2), QPoint(lower.x, lower.y) });
    CSpineLabel* label = Model()->GetAt(0);
    ASSERT_NE(label, nullptr);
    EXPECT_NEAR(label->m_position.x, -12, 1e-6);
    EXPECT_NEAR(label->m_position.z, 41, 1e-6);
    EXPECT_EQ(TilesWithALabel(m_sagittalPanel), SagittalTilesAt({ -24, -18, -12, -6, 0, 6 }));
    EXPECT_EQ(TilesWithALabel(m_axialPanel), (std::set<int> { AxialTileAt(42) }));
    for (const auto& labels : LabelsOf(m_sagittalPanel))
        for (CSpineLabelAnnotation* copy : labels)
            EXPECT_EQ(copy->m_anchor.y, 59);

    // Renaming the selected copy with its text editor.
    ASSERT_NE(view->GetSelectedAnnotation(), nullptr);
    m_dialogs.AnswerDialog([](QDialog& dialog) {
        dialog.findChild<QComboBox*>("1116")->setEditText("L3 fracture");
        return int(QDialog::Accepted);
    });
    view->OnEditAnnotation();
    for (CSpineLabelAnnotation* copy : label->m_copies)
        EXPECT_EQ(copy->m_caption, "L3 fracture");

    // Recolouring it.
    m_dialogs.AnswerDialog([](QDialog& dialog) {
        static_cast<QColorDialog&>(dialog).setCurrentColor(QColor(0, 0, 255));
        return int(QDialog::Accepted);
    });
    view->GetTile()->ChangeSelectedAnnotationColor();
    ASSERT_EQ(label, Model()->GetAt(0));
    for (CSpineLabelAnnotation* copy : label->m_copies)
        EXPECT_EQ(copy->m_color, COLORREF(0xFF0000));
    EXPECT_EQ(label->m_copies.size(), 7u);

    // Deleting it deletes every copy and the label.
    CTileView* axialView = nullptr;
    ASSERT_GE(AxialTileAt(42), 0);
    m_axialPanel->SetCurrentIndex(AxialTileAt(42));
    Settle();
    axialView = static_cast<CTileView*>(m_axialPanel->GetCurrentTile()->GetOwnerView());
    ASSERT_NE(axialView, nullptr);
    CSpineLabelAnnotation* axialCopy = LabelsOf(m_axialPanel)[size_t(AxialTileAt(42))].front();
    m_axialPanel->GetCurrentTile()->DoSelectAnnotation(
        m_axialPanel->GetCurrentTile()->GetAnnotationList().IndexOf(axialCopy), 1, TRUE);
    axialView->OnDeleteSelected();
    EXPECT_EQ(Model()->GetCount(), 0);
    EXPECT_TRUE(TilesWithALabel(m_sagittalPanel).empty());
    EXPECT_TRUE(TilesWithALabel(m_axialPanel).empty());
}

TEST_F(CSpineLabelScreenTest, ACopyDeletedAnyOtherWayLeavesItsLabel)
{
    CSpineLabel* label = PlaceL3();
    ASSERT_NE(label, nullptr) << "L3 with its eight copies";

    // The axial panel takes other images: its tiles and the copy on them go.
    m_axialPanel->SetImages(std::vector<CDcvImage*>(m_sagittal.begin(), m_sagittal.begin() + 1));
    Settle();
    EXPECT_EQ(label->m_copies.size(), 7u);
    // A deletion by index on one sagittal tile.
    CImageTile* tile = m_sagittalPanel->GetTiles()[size_t(SagittalTileAt(-18))];
    CAnnotationList& list = tile->GetAnnotationList();
    ASSERT_EQ(list.GetCount(), 1);
    tile->DoDeleteAnnotation(0, TRUE);
    EXPECT_EQ(label->m_copies.size(), 6u);
    // Every copy the label keeps is still held by a tile.
    std::set<CSpineLabelAnnotation*> held;
    for (const auto& labels : LabelsOf(m_sagittalPanel))
        held.insert(labels.begin(), labels.end());
    for (CSpineLabelAnnotation* copy : label->m_copies)
        EXPECT_TRUE(held.count(copy));
    // Projecting again fills the gap and touches nothing that went.
    m_axialPanel->SetImages(m_axial);
    Settle();
    EXPECT_EQ(Model()->ReprojectAll(), 1);
    EXPECT_EQ(TilesWithALabel(m_sagittalPanel), SagittalTilesAt({ -18, -12, -6, 0, 6, 12, 18 }));
    EXPECT_EQ(TilesWithALabel(m_axialPanel), (std::set<int> { AxialTileAt(51) }));
}

TEST_F(CSpineLabelScreenTest, ResetAndClosingTheStudyLeaveNoLabel)
{
    CTileView* view = ShowSagittal(SagittalTileAt(0));
    ASSERT_NE(view, nullptr);
    PlaceAt(view, POINT { 64, 49 });
    PlaceAt(view, POINT { 64, 80 });
    ASSERT_EQ(Model()->GetCount(), 2);
    m_tool->OnReset();
    EXPECT_EQ(Model()->GetCount(), 0);
    EXPECT_TRUE(TilesWithALabel(m_sagittalPanel).empty());
    EXPECT_TRUE(TilesWithALabel(m_axialPanel).empty());
    // Reset takes the stored settings again.
    EXPECT_EQ(m_tool->GetVertebraSelection(),
        m_tool->m_defaultVertebra < 0 ? 0 : m_tool->m_defaultVertebra);

    m_tool->SetSelection(CSpineLabelDialog::kVertebra, 21);
    PlaceAt(view, POINT { 64, 49 });
    ASSERT_EQ(Model()->GetCount(), 1);
    // Closing the study: the model goes first, then the tiles with their copies.
    AppModes().SelectAnnotationTool(11);
    AppActive().SetActivePanel(nullptr, FALSE);
    AppViews().ClearAllViews();
    Document()->OnCloseDocument();
    AppMainFrames().CloseAllStudies();
    Settle();
    for (CImagePanel* panel : AppViews().GetGridImagePanels())
        EXPECT_TRUE(TilesWithALabel(panel).empty());
}

TEST_F(CSpineLabelScreenTest, TheSizeDialogSetsTheLabelsBoxAndProjectsItAgain)
{
    CTileView* view = ShowSagittal(SagittalTileAt(0));
    ASSERT_NE(view, nullptr);
    AppActive().SetActivePanel(m_sagittalPanel, FALSE);
    CImageTile* tile = view->GetTile();
    ASSERT_EQ(AppActive().GetActiveTile(), tile);

    // Nothing selected: the message and no dialog.
    tile->DeselectAnnotations(FALSE);
    m_dialogs.AnswerBox(IDOK);
    view->OnSpineLabelSize();
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_EQ(m_dialogs.Boxes()[0].text, "No annotation selected");
    EXPECT_EQ(m_dialogs.DialogCount(), 0);

    PlaceAt(view, POINT { 64, 49 });
    ASSERT_EQ(Model()->GetCount(), 1);
    CSpineLabelAnnotation* copy = LabelsOf(m_sagittalPanel)[size_t(SagittalTileAt(0))].front();
    tile->DoSelectAnnotation(tile->GetAnnotationList().IndexOf(copy), 1, TRUE);
    double shownH = 0, shownV = 0;
    m_dialogs.AnswerDialog([&](QDialog& dialog) {
        auto* h = dialog.findChild<QDoubleSpinBox*>("4933");
        auto* v = dialog.findChild<QDoubleSpinBox*>("3605");
        shownH = h->value();
        shownV = v->value();
        h->setValue(60);
        v->setValue(10);
        dialog.accept();
        return int(QDialog::Accepted);
    });
    view->OnSpineLabelSize();
    EXPECT_EQ(shownH, 40);
    EXPECT_EQ(shownV, 30);
    CSpineLabel* label = Model()->GetAt(0);
    EXPECT_EQ(label->m_sizeH, 60);
    EXPECT_EQ(label->m_sizeV, 10);
    // 30 mm across now: every sagittal plane.
    EXPECT_EQ(
        TilesWithALabel(m_sagittalPanel), SagittalTilesAt({ -24, -18, -12, -6, 0, 6, 12, 18, 24 }));
}

TEST_F(CSpineLabelScreenTest, ASeriesCopiedIntoAnotherCellShowsTheLabelsAtOnce)
{
    CSpineLabel* label = PlaceL3();
    ASSERT_NE(label, nullptr) << "L3 with its eight copies";

    // The axial cell takes a copy of the sagittal series, as a Ctrl drop of its handle does.
    m_axialPanel->SetImages(m_sagittal);
    AppLayouts().CloneIntoCell(m_axialPanel);
    Settle();
    ASSERT_EQ(m_axialPanel->GetTiles().size(), m_sagittal.size());
    ASSERT_EQ(m_axialPanel->GetCurrentImage()->GetSeriesNumber(), 1);

    // Its new tiles show the label on the planes the box reaches; the axial copy went with
    // the axial tiles.
    const std::set<int> reached = SagittalTilesAt({ -18, -12, -6, 0, 6, 12, 18 });
    EXPECT_EQ(TilesWithALabel(m_axialPanel), reached);
    EXPECT_EQ(TilesWithALabel(m_sagittalPanel), reached);
    EXPECT_EQ(label->m_copies.size(), 14u);
}

TEST_F(CSpineLabelScreenTest, TheTilesThatTakeACopyAreLeftWithNothingSelected)
{
    // A ruler selected on the plane x = -6, which the label's box reaches.
    CImageTile* tile = m_sagittalPanel->GetTiles()[size_t(SagittalTileAt(-6))];
    const int index = m_sagittalPanel->IndexOfTile(tile);
    CAnnotation* ruler
        = m_sagittalPanel->CreateAnnotation(index, kRulerAnnotation, 10, 10, TRUE, FALSE, FALSE);
    ASSERT_NE(ruler, nullptr);
    tile->SelectAnnotation(ruler, 1, FALSE);
    ASSERT_EQ(tile->GetSelectedAnnotation(), ruler);

    CTileView* view = ShowSagittal(SagittalTileAt(0));
    ASSERT_NE(view, nullptr);
    PlaceAt(view, POINT { 64, 49 });
    ASSERT_EQ(Model()->GetCount(), 1);
    ASSERT_EQ(LabelsOf(m_sagittalPanel)[size_t(SagittalTileAt(-6))].size(), 1u);
    EXPECT_EQ(tile->GetSelectedAnnotation(), nullptr);
}

TEST_F(CSpineLabelScreenTest, AltHeldWhileTheToolWindowHasTheKeysLabelsTheOtherKind)
{
    ASSERT_EQ(m_tool->GetLabelKind(), CSpineLabelDialog::kVertebra);
    QWindow* window = m_tool->windowHandle();
    ASSERT_NE(window, nullptr);
    // As X11 reports Alt: the state before the key, without it on the press, with it on the
    // release.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    EXPECT_EQ(m_tool->GetLabelKind(), CSpineLabelDialog::kDisk);
    CTileView* view = ShowSagittal(SagittalTileAt(0));
    ASSERT_NE(view, nullptr);
    PlaceAt(view, POINT { 64, 49 });
    ASSERT_EQ(Model()->GetCount(), 1);
    EXPECT_EQ(Model()->GetAt(0)->m_kind, CSpineLabelDialog::kDisk);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
    QApplication::sendEvent(window, &release);
    EXPECT_EQ(m_tool->GetLabelKind(), CSpineLabelDialog::kVertebra);
}

// The right click on a placed label opens the annotation menu with the label's own size item
// and no value item; the size item runs the label's size dialog.
TEST_F(CSpineLabelScreenTest, TheMenuOfALabelOffersItsSizeDialog)
{
    CTileView* view = ShowSagittal(SagittalTileAt(0));
    ASSERT_NE(view, nullptr);
    PlaceAt(view, POINT { 64, 49 });
    ASSERT_EQ(Model()->GetCount(), 1);
    ASSERT_NE(dynamic_cast<CSpineLabelAnnotation*>(view->GetSelectedAnnotation()), nullptr);
    std::vector<std::string> items;
    SetAnnotationMenuTracker([&](QMenu& menu, const QPoint&) -> QAction* {
        QAction* size = nullptr;
        for (QAction* action : menu.actions()) {
            if (action->isSeparator())
                continue;
            items.push_back(action->text().toStdString());
            if (action->text() == "S&pine label size ..." && action->isEnabled())
                size = action;
        }
        return size;
    });
    bool sized = false;
    m_dialogs.AnswerDialog([&](QDialog& dialog) {
        sized = dialog.findChild<QDoubleSpinBox*>("4933") != nullptr;
        return int(QDialog::Rejected);
    });
    const POINT at = view->GetTile()->ImageToView(POINT { 64, 49 });
    QWidget* top = view->window();
    const QPoint p = view->mapTo(top, QPoint(at.x, at.y));
    for (QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
        QMouseEvent event(type, p, top->mapToGlobal(p), Qt::RightButton,
            type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(top->windowHandle(), &event);
    }
    Settle();
    SetAnnotationMenuTracker({});
    EXPECT_EQ(std::count(items.begin(), items.end(), "S&pine label size ..."), 1);
    EXPECT_EQ(std::count(items.begin(), items.end(), "Show &value"), 0);
    EXPECT_EQ(std::count(items.begin(), items.end(), "Show &index"), 1);
    EXPECT_TRUE(sized);
}
