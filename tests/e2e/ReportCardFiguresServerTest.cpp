// The report card's figures with the stand-in server: images dropped on the card and dragged out,
// removed, pressed, placed between others, their marks, windows and rows.
#include "ReportCardServerTestShared.h"
#include "SmallGreyImage.h"
#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppCommands.h"
#include "app/AppModality.h"
#include "app/AppSettings.h"
#include "app/AppStudyDoc.h"
#include "app/AppTransfers.h"
#include "app/CustomizeSettings.h"
#include "app/LockResult.h"
#include "app/ModalitySettings.h"
#include "app/QBWnd.h"
#include "app/ReportAnswer.h"
#include "base/TextEncoding.h"
#include "data/CodecRegistration.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "frames/BarHolder.h"
#include "frames/ReportBar.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "report/Report.h"
#include "report/ReportPanel.h"
#include "support/LockAnswers.h"
#include "support/StandinServerProcess.h"
#include "support/StudyLoads.h"
#include "viewer/CardPanel.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/ImageViewState.h"
#include "viewer/TileView.h"
#include "x11/XTestInput.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QScrollBar>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

using namespace report_card_server_test;

TEST_F(CReportCardServerTest, AnImageOfTheStudyDroppedOnTheCardGoesOutAsAFigure)
{
    // Two studies open; the other one's lock counts as held, and the card follows the
    // active image's study.
    CDcvStudy* study = OpenStudy("1.2.3");
    ASSERT_NE(study, nullptr);
    CDcvStudy* other = OpenStudy("1.2.4");
    ASSERT_EQ(m_document.GetStudies().size(), 2u);
    ASSERT_NE(other, study);
    other->m_lockRequestFlag = 2;
    other->GetReport()->SetLockState(nullptr, "locked", 0);
    ASSERT_NO_FATAL_FAILURE(Lock(study));
    CDcvImage* own = study->GetGroups().front()->GetImages().front();
    CDcvImage* foreign = other->GetGroups().front()->GetImages().front();
    AppActive().m_pActiveImage = own;
    Answer(study, "status=0\n");
    ASSERT_EQ(m_panel->GetStudy(), study);

    QWidget host;
    std::unique_ptr<CImagePanel> foreignPanel(
        CImagePanel::CreateWithViewStates(nullptr, &host, { foreign }, 0, 0));
    std::unique_ptr<CImagePanel> ownPanel(
        CImagePanel::CreateWithViewStates(nullptr, &host, { own }, 0, 0));
    ASSERT_TRUE(foreignPanel && ownPanel);
    EXPECT_FALSE(m_panel->CanAcceptPanel(10, 10, foreignPanel.get()));
    EXPECT_FALSE(m_panel->DropPanel(10, 10, foreignPanel.get(), nullptr));
    EXPECT_EQ(study->GetReport()->GetTotalFigureCount(), 0);
    study->GetReport()->ApplyFigureSize(200, 200);
    ASSERT_TRUE(m_panel->DropPanel(10, 10, ownPanel.get(), nullptr));
    EXPECT_EQ(study->GetReport()->GetTotalFigureCount(), 1);
    ASSERT_NO_FATAL_FAILURE(Send());
    EXPECT_NE(m_body.find("int0_figure="), std::string::npos) << m_body;

    // Three figures of 200 x 200 in a page about 450 pixels wide: two share a row, the third
    // wraps 10 pixels below.
    ASSERT_TRUE(m_panel->DropPanel(10, 10, ownPanel.get(), nullptr));
    ASSERT_TRUE(m_panel->DropPanel(10, 10, ownPanel.get(), nullptr));
    const int scrollBar = m_panel->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    m_panel->resize(m_panel->GetButtonWidth() + 30 + 450 + scrollBar + 4, 700);
    WaitUntil([] { return false; }, 0);
    AppCards().UpdateReportPanels(1, 1, 0);
    ASSERT_EQ(m_panel->GetFigureItems().size(), 3u);
    const int page = m_panel->GetSectionWidth();
    ASSERT_GE(page, 410);
    ASSERT_LT(page, 620);
    const std::vector<QRect>& cells = m_panel->GetFigureCells();
    ASSERT_EQ(cells.size(), 3u);
    const int left = m_panel->GetSectionLeft();
    const int top = m_panel->GetContentBottom();
    EXPECT_EQ(cells[0], QRect(left, top, 200, 200));
    EXPECT_EQ(cells[1], QRect(left + 210, top, 200, 200));
    EXPECT_EQ(cells[2], QRect(left, top + 210, 200, 200));
    EXPECT_GE(m_panel->GetTotalSize().height(), top + 420);
    // The third figure is on screen where the card placed it: a drag starting there finds it.
    m_panel->ScrollToPosition(QPoint(0, top));
    WaitUntil([] { return false; }, 0);
    const QPoint third = m_panel->viewport()->mapToGlobal(
        cells[2].center() - m_panel->GetScrollPosition());
    EXPECT_EQ(m_panel->FigureItemAtPoint(third.x(), third.y()), m_panel->GetFigureItemPanel(2));
    foreignPanel.reset();
    ownPanel.reset();
    AppActive().m_pActiveImage = nullptr;
}

// A figure dragged out of the card leaves the report; the dragged panel goes on as a free panel
// showing what the figure showed.
// The study's figure size taken from its modality's setting places the card's figures again at
// once, in cells of the new size.
TEST_F(CReportCardServerTest, TheModalitysFigureSizeAppliedToTheStudyPlacesTheCardsFiguresAgain)
{
    CDcvStudy* study = OpenStudy("1.2.3");
    ASSERT_NE(study, nullptr);
    ASSERT_NO_FATAL_FAILURE(Lock(study));
    CDcvImage* image = study->GetGroups().front()->GetImages().front();
    AppActive().m_pActiveImage = image;
    Answer(study, "status=0\n");
    ASSERT_EQ(m_panel->GetStudy(), study);
    ASSERT_EQ(AppStudyDoc().GetStudyInFocus(), study);
    QWidget host;
    std::unique_ptr<CImagePanel> dropped(
        CImagePanel::CreateWithViewStates(nullptr, &host, { image }, 0, 0));
    ASSERT_TRUE(dropped);
    study->GetReport()->ApplyFigureSize(200, 200);
    ASSERT_TRUE(m_panel->DropPanel(10, 10, dropped.get(), nullptr));
    AppCards().UpdateReportPanels(1, 1, 0);
    WaitUntil([] { return false; }, 0);
    ASSERT_EQ(m_panel->GetFigureCells().size(), 1u);
    ASSERT_EQ(m_panel->GetFigureCells()[0].size(), QSize(200, 200));

    const int row = CModalitySettings::ValidRow(study->GetModalityIndex());
    const int saved = AppModality().m_modalityTables.figureSize[std::size_t(row)];
    auto applyFigureSize = [row](int size) {
        CCustomizeSettings record;
        AppSettings().FillCustomizeRecord(record, CCustomizeSettings::kLayout);
        record.tables.figureSize[std::size_t(row)] = size;
        AppSettings().ApplySettings(record, CCustomizeSettings::kLayout,
            AppModality().m_modalityTables.multiMon[0], AppModality().m_modalityTables.multiMon[0]);
    };
    applyFigureSize(120);
    AppStudyDoc().ApplyStudyThumbnailSize();
    WaitUntil([] { return false; }, 0);
    applyFigureSize(saved);
    ASSERT_EQ(m_panel->GetFigureCells().size(), 1u);
    EXPECT_EQ(m_panel->GetFigureCells()[0].size(), QSize(120, 120));
    dropped.reset();
    AppActive().m_pActiveImage = nullptr;
}

TEST_F(CReportCardServerTest, AFigureDraggedOutOfTheCardLeavesTheReport)
{
    CTwoFigures f;
    ASSERT_NO_FATAL_FAILURE(ShowTwoFigures(f));
    CDcvStudy* study = f.study;
    CDcvImage* own = f.image;
    CCardContainer& container = f.container;
    std::unique_ptr<CImagePanel>& dropped = f.dropped;
    auto* figure = dynamic_cast<CImagePanel*>(m_panel->GetFigureItemPanel(0));
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(figure->GetOwner(), &container);
    // A panel the card does not hold is not the card's to give away.
    EXPECT_FALSE(container.ReleasePanel(dropped.get()));

    ASSERT_TRUE(figure->BeginDrag(5, 5));
    std::unique_ptr<CImagePanel> free(figure);
    EXPECT_EQ(study->GetReport()->GetTotalFigureCount(), 1);
    EXPECT_EQ(m_panel->GetFigureItems().size(), 1u);
    EXPECT_EQ(m_panel->FindFigureItemIndex(figure), -1);
    EXPECT_EQ(figure->GetOwner(), nullptr);
    EXPECT_EQ(figure->GetKind(), 0);
    EXPECT_EQ(figure->GetCurrentImage(), own);
    ASSERT_NO_FATAL_FAILURE(Send());
    EXPECT_NE(m_body.find("int0_figure="), std::string::npos) << m_body;

    free.reset();
    dropped.reset();
    m_panel->SetOwnerContainer(nullptr);
    AppActive().m_pActiveImage = nullptr;
}

// "Remove selected image" on a figure of the report card takes the figure out of the report,
// after the question, and the card shows the figures that are left; No keeps it.
TEST_F(CReportCardServerTest, RemovingTheSelectedFigureTakesItOutOfTheReport)
{
    CTwoFigures f;
    ASSERT_NO_FATAL_FAILURE(ShowTwoFigures(f));
    CDcvStudy* study = f.study;
    ASSERT_EQ(study->GetReport()->GetTotalFigureCount(), 2);

    auto remove = [&](int answer) {
        auto* figure = dynamic_cast<CImagePanel*>(m_panel->GetFigureItemPanel(0));
        ASSERT_NE(figure, nullptr);
        ASSERT_EQ(figure->GetKind(), kPanelReport);
        AppActive().SetActivePanel(figure, TRUE);
        m_dialogs.AnswerBox(answer);
        const std::size_t asked = m_dialogs.Boxes().size();
        AppCommands().RemoveSelectedImage();
        WaitUntil([] { return false; }, 0);
        ASSERT_EQ(m_dialogs.Boxes().size(), asked + 1);
        EXPECT_EQ(m_dialogs.Boxes().back().text,
            "Are you sure you want to delete\nthe selected image from the report?");
    };
    ASSERT_NO_FATAL_FAILURE(remove(IDNO));
    EXPECT_EQ(study->GetReport()->GetTotalFigureCount(), 2);
    EXPECT_EQ(m_panel->GetFigureItems().size(), 2u);
    ASSERT_NO_FATAL_FAILURE(remove(IDYES));
    EXPECT_EQ(study->GetReport()->GetTotalFigureCount(), 1);
    EXPECT_EQ(m_panel->GetFigureItems().size(), 1u);
    EXPECT_NE(AppActive().m_pActivePanel, m_panel->GetFigureItemPanel(0));

    f.dropped.reset();
    m_panel->SetOwnerContainer(nullptr);
    AppActive().m_pActiveImage = nullptr;
}

// A press on a figure makes the interpretation the figure belongs to the report's current one.
TEST_F(CReportCardServerTest, APressOnAFigureMakesItsInterpretationTheCurrentOne)
{
    CDcvStudy* study = OpenStudy("1.2.3");
    ASSERT_NE(study, nullptr);
    ASSERT_NO_FATAL_FAILURE(Lock(study));
    CDcvImage* own = study->GetGroups().front()->GetImages().front();
    AppActive().m_pActiveImage = own;
    Answer(study, kTwoAddenda);
    CReport* report = study->GetReport();
    ASSERT_EQ(m_panel->GetReport(), report);

    QWidget host;
    std::unique_ptr<CImagePanel> dropped(
        CImagePanel::CreateWithViewStates(nullptr, &host, { own }, 0, 0));
    ASSERT_TRUE(dropped);
    report->ApplyFigureSize(200, 200);
    ASSERT_TRUE(m_panel->DropPanel(10, 10, dropped.get(), nullptr));
    AppCards().UpdateReportPanels(1, 1, 0);
    WaitUntil([] { return false; }, 0);
    ASSERT_EQ(m_panel->GetFigureItems().size(), 1u);
    const int owner = m_panel->GetFigureItems()[0]->GetValue();
    auto* figure = dynamic_cast<CImagePanel*>(m_panel->GetFigureItemPanel(0));
    ASSERT_NE(figure, nullptr);
    QWidget* view = figure->GetCurrentTileView();
    ASSERT_NE(view, nullptr);

    // The reader worked on another interpretation meanwhile; a press on the figure goes back.
    report->SetCurrentInterpretation(owner == 2 ? 1 : 2);
    const QPoint at(view->width() / 2, view->height() / 2);
    for (QEvent::Type type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
        QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton,
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
    EXPECT_EQ(report->GetCurrentInterpretation(), owner);

    dropped.reset();
    AppActive().m_pActiveImage = nullptr;
}

// Where an image lands among the figures: before the first figure below the drop point or to its
// right on the same row; past the last one it is appended and its image selected.
TEST_F(CReportCardServerTest, ADroppedImageGoesBetweenTheFiguresWhereItWasDropped)
{
    CDcvStudy* study = nullptr;
    std::vector<CDcvImage*> images;
    std::unique_ptr<CImagePanel> first;
    std::unique_ptr<CImagePanel> second;
    ASSERT_NO_FATAL_FAILURE(ShowTwoImageStudy(study, images, first, second));
    study->GetReport()->ApplyFigureSize(200, 200);
    const auto shownFigures = [&] {
        std::vector<CDcvImage*> shown;
        CReport::FigurePosition at;
        for (CImageViewState* figure = study->GetReport()->GetFirstFigure(at); figure;
             figure = study->GetReport()->GetNextFigure(at))
            shown.push_back(figure->GetImage());
        return shown;
    };
    // Dropped far below the page: appended.
    ASSERT_TRUE(m_panel->DropPanel(10, 100000, first.get(), nullptr));
    ASSERT_TRUE(m_panel->DropPanel(10, 100000, first.get(), nullptr));
    AppCards().UpdateReportPanels(1, 1, 0);
    WaitUntil([] { return false; }, 0);
    const std::vector<QRect> cells = m_panel->GetFigureCells();
    ASSERT_EQ(cells.size(), 2u);
    ASSERT_EQ(cells[0].y(), cells[1].y()) << "the two figures share a row";

    // In the gap between the two: second place, and its panel becomes the active one.
    const QPoint gap = m_panel->viewport()->mapToGlobal(
        QPoint(cells[0].right() + 5, cells[0].center().y()) - m_panel->GetScrollPosition());
    ASSERT_TRUE(m_panel->DropPanel(gap.x(), gap.y(), second.get(), nullptr));
    EXPECT_EQ(shownFigures(), (std::vector<CDcvImage*> { images[0], images[1], images[0] }));
    ASSERT_EQ(m_panel->GetFigureItems().size(), 3u);
    EXPECT_EQ(AppActive().m_pActivePanel, m_panel->GetFigureItemPanel(1));
    // On screen the active figure alone wears the selection frame, 3 pixels out.
    const COLORREF savedSelection = AppSettings().m_colors[CAppSettings::kImageSelCol];
    const COLORREF savedBack = AppSettings().m_colors[CAppSettings::kReportBackCol];
    AppSettings().m_colors[CAppSettings::kImageSelCol] = 0x0000FF; // red
    AppSettings().m_colors[CAppSettings::kReportBackCol] = 0xFFFFFF;
    m_panel->viewport()->update();
    WaitUntil([] { return false; }, 0);
    const std::vector<QRect> placed = m_panel->GetFigureCells();
    ASSERT_EQ(placed.size(), 3u);
    m_panel->ScrollToPosition(QPoint(0, placed[0].top() - 10));
    WaitUntil([] { return false; }, 0);
    const QImage shot = m_panel->viewport()->grab().toImage();
    const auto pixel = [&](QPoint page) -> QRgb {
        const QPoint at = page - m_panel->GetScrollPosition();
        return shot.rect().contains(at) ? shot.pixel(at) & 0xFFFFFFu : 0x1000000u;
    };
    const COLORREF selection = AppSettings().m_colors[CAppSettings::kImageSelCol];
    const QRgb selected
        = qRgb(selection & 0xFF, (selection >> 8) & 0xFF, (selection >> 16) & 0xFF) & 0xFFFFFFu;
    EXPECT_EQ(pixel(placed[1].topLeft() - QPoint(3, 3)), selected);
    EXPECT_EQ(pixel(placed[1].bottomRight() + QPoint(3, 3)), selected);
    EXPECT_NE(pixel(placed[0].topLeft() - QPoint(3, 3)), selected);
    EXPECT_NE(pixel(placed[2].topLeft() - QPoint(3, 3)), selected);
    AppSettings().m_colors[CAppSettings::kImageSelCol] = savedSelection;
    AppSettings().m_colors[CAppSettings::kReportBackCol] = savedBack;
    m_panel->ScrollToPosition(QPoint(0, 0));

    // Above the first figure: first place.
    WaitUntil([] { return false; }, 0);
    const QPoint above = m_panel->viewport()->mapToGlobal(
        QPoint(cells[0].center().x(), cells[0].top() - 5) - m_panel->GetScrollPosition());
    ASSERT_TRUE(m_panel->DropPanel(above.x(), above.y(), second.get(), nullptr));
    EXPECT_EQ(shownFigures(),
        (std::vector<CDcvImage*> { images[1], images[0], images[1], images[0] }));
    first.reset();
    second.reset();
    AppActive().m_pActiveImage = nullptr;
}

TEST_F(CReportCardServerTest, AFiguresMarkScrollsTheCardToTheFigureOfItsImage)
{
    CDcvStudy* study = nullptr;
    std::vector<CDcvImage*> images;
    std::unique_ptr<CImagePanel> first;
    std::unique_ptr<CImagePanel> second;
    ASSERT_NO_FATAL_FAILURE(ShowTwoImageStudy(study, images, first, second));
    study->GetReport()->ApplyFigureSize(200, 200);
    ASSERT_TRUE(m_panel->DropPanel(10, 10, second.get(), nullptr));
    for (int n = 0; n < 3; ++n)
        ASSERT_TRUE(m_panel->DropPanel(10, 10, first.get(), nullptr));
    const int scrollBar = m_panel->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    m_panel->resize(m_panel->GetButtonWidth() + 30 + 450 + scrollBar + 4, 300);
    WaitUntil([] { return false; }, 0);
    AppCards().UpdateReportPanels(1, 1, 0);
    WaitUntil([] { return false; }, 0);
    const std::vector<QRect>& cells = m_panel->GetFigureCells();
    ASSERT_EQ(cells.size(), 4u);
    int shown = -1;
    for (int n = 0; n < 4; ++n)
        if (m_panel->GetFigureItems()[n]->GetImagePanel()->GetCurrentImage() == images[1])
            shown = n;
    ASSERT_GE(shown, 0);
    ASSERT_GT(cells[shown].y(), 0);
    m_panel->ScrollToPosition(QPoint(0, 0));

    // Not a figure's own display: the figure of the same image is the one shown.
    CImageTile* tile = second->GetCurrentTile();
    ASSERT_NE(tile, nullptr);
    tile->m_figureMark = 0;
    EXPECT_EQ(m_panel->ShowFigure(tile), 1);
    EXPECT_EQ(m_panel->GetScrollPosition().y(),
        std::min(cells[shown].y(), m_panel->verticalScrollBar()->maximum()));
    EXPECT_GT(m_panel->GetScrollPosition().y(), 0);
    EXPECT_EQ(AppActive().m_pActivePanel, m_panel->GetFigureItemPanel(shown));

    // An image of another study has no figure here: nothing moves.
    CDcvStudy* other = OpenStudy("1.2.4");
    ASSERT_NE(other, nullptr);
    std::unique_ptr<CImagePanel> foreign(CImagePanel::CreateWithViewStates(
        nullptr, &m_host, { other->GetGroups().front()->GetImages().front() }, 0, 0));
    ASSERT_TRUE(foreign);
    m_panel->ScrollToPosition(QPoint(0, 0));
    EXPECT_EQ(m_panel->ShowFigure(foreign->GetCurrentTile()), 0);
    EXPECT_EQ(m_panel->GetScrollPosition().y(), 0);
    foreign.reset();
    first.reset();
    second.reset();
    AppActive().m_pActiveImage = nullptr;
}

// A figure whose text carries no window ("light" line) takes the window this program gives an
// image of the study's modality: for CT, whose images here all carry a window outside their
// values, their best window. A stored window stays as it was stored.
TEST_F(CReportCardServerTest, AFigureWithoutAStoredWindowTakesItsModalitysWindow)
{
    m_server.Stop();
    {
        DcmFileFormat file;
        DcmDataset* ds = file.getDataset();
        ds->putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.2");
        ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.6.1.1");
        ds->putAndInsertString(DCM_StudyInstanceUID, "1.2.6");
        ds->putAndInsertString(DCM_SeriesInstanceUID, "1.2.6.1");
        ds->putAndInsertString(DCM_SeriesNumber, "1");
        ds->putAndInsertString(DCM_InstanceNumber, "1");
        ds->putAndInsertString(DCM_Modality, "CT");
        ds->putAndInsertString(DCM_PatientName, "Doe^Jane");
        ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
        ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
        ds->putAndInsertUint16(DCM_Rows, 16);
        ds->putAndInsertUint16(DCM_Columns, 16);
        ds->putAndInsertUint16(DCM_BitsAllocated, 16);
        ds->putAndInsertUint16(DCM_BitsStored, 12);
        ds->putAndInsertUint16(DCM_HighBit, 11);
        ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
        ds->putAndInsertString(DCM_WindowCenter, "3000");
        ds->putAndInsertString(DCM_WindowWidth, "40");
        std::vector<Uint16> pixels(256);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<Uint16>(100 + 4 * i);
        ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), pixels.size());
        ASSERT_TRUE(
            file.saveFile((m_root + "/images/6.dcm").c_str(), EXS_LittleEndianExplicit).good());
    }
    ASSERT_TRUE(m_server.Start(m_root + "/images"));
    CDcvStudy* study = OpenStudy("1.2.6");
    ASSERT_NE(study, nullptr);
    ASSERT_NO_FATAL_FAILURE(Lock(study));
    CDcvImage* image = study->GetGroups().front()->GetImages().front();
    ASSERT_NE(image->GetWindowState(), 0);
    int bestWidth = 0, bestCentre = 0;
    image->GetBestWindow(&bestWidth, &bestCentre);
    ASSERT_NE(bestCentre, 3000);

    // The figure texts as a tile writes them, one with its "light" line taken out.
    CImageViewState written(image);
    written.m_windowWidth = 77;
    written.m_windowCentre = 555;
    const std::string stored = written.Format();
    std::string bare;
    for (std::size_t at = 0; at < stored.size();) {
        std::size_t end = stored.find('\n', at);
        end = end == std::string::npos ? stored.size() : end + 1;
        if (stored.compare(at, 6, "light ") != 0)
            bare += stored.substr(at, end - at);
        at = end;
    }
    ASSERT_NE(bare, stored);
    Answer(study,
        "status=20\nint0_typeid=REPORT\nint0_statid=RECORDED\nint0_figure=" + UrlEncode("\n" + bare)
            + "\nint1_typeid=AMENDMENT\nint1_statid=RECORDED\nint1_figure="
            + UrlEncode("\n" + stored) + "\n");
    // The lock request's end builds the figures, as after the server's answer.
    AppStudyDoc().OnStudyLockResult(
        new CLockResult(AppTransfers().m_studyGeneration.load(), study->GetReport(), FALSE), 0, 0);
    ASSERT_EQ(study->GetReport()->GetFigureCount(0), 1);
    ASSERT_EQ(study->GetReport()->GetFigureCount(1), 1);
    const std::vector<CImageViewState*> figures = study->GetReport()->GetFigures();
    ASSERT_EQ(figures.size(), 2u);
    EXPECT_EQ(figures[0]->m_windowWidth, bestWidth);
    EXPECT_EQ(figures[0]->m_windowCentre, bestCentre);
    EXPECT_EQ(figures[1]->m_windowWidth, 77);
    EXPECT_EQ(figures[1]->m_windowCentre, 555);
}

// The report proper's figures and an addendum's never share a row: the addendum's start 14
// pixels below. A figure alone wider than the page widens the page, so it can be scrolled to.
TEST_F(CReportCardServerTest, EachInterpretationsFiguresHaveTheirRowsAndAWideFigureWidensThePage)
{
    CDcvStudy* study = OpenStudy("1.2.3");
    ASSERT_NE(study, nullptr);
    ASSERT_NO_FATAL_FAILURE(Lock(study));
    CDcvImage* image = study->GetGroups().front()->GetImages().front();
    AppActive().m_pActiveImage = image;
    const std::string figure = CImageViewState(image).Format();
    Answer(study,
        "status=100\nint0_typeid=REPORT\nint0_statid=APPROVED\nint0_figure="
            + UrlEncode("\n" + figure) + "\nint1_typeid=AMENDMENT\nint1_statid=CREATED\n");
    AppStudyDoc().OnStudyLockResult(
        new CLockResult(AppTransfers().m_studyGeneration.load(), study->GetReport(), FALSE), 0, 0);
    CReport* report = study->GetReport();
    ASSERT_EQ(report->GetFigureCount(0), 1);
    QWidget host;
    std::unique_ptr<CImagePanel> dropped(
        CImagePanel::CreateWithViewStates(nullptr, &host, { image }, 0, 0));
    ASSERT_TRUE(dropped);
    // The approved report proper takes no figure: the open addendum does.
    ASSERT_TRUE(m_panel->DropPanel(10, 10, dropped.get(), nullptr));
    ASSERT_EQ(report->GetFigureCount(1), 1);

    report->ApplyFigureSize(200, 200);
    AppCards().UpdateReportPanels(1, 1, 0);
    WaitUntil([] { return false; }, 0);
    const int left = m_panel->GetSectionLeft();
    const int top = m_panel->GetContentBottom();
    ASSERT_EQ(m_panel->GetFigureCells().size(), 2u);
    EXPECT_EQ(m_panel->GetFigureCells()[0], QRect(left, top, 200, 200));
    EXPECT_EQ(m_panel->GetFigureCells()[1], QRect(left, top + 214, 200, 200));

    const int wide = m_panel->GetSectionWidth() + 300;
    report->ApplyFigureSize(wide, 100);
    AppCards().UpdateReportPanels(1, 1, 0);
    WaitUntil([] { return false; }, 0);
    ASSERT_EQ(m_panel->GetFigureCells().size(), 2u);
    EXPECT_EQ(m_panel->GetFigureCells()[0], QRect(left, top, wide, 100));
    EXPECT_EQ(m_panel->GetFigureCells()[1], QRect(left, top + 114, wide, 100));
    EXPECT_GE(m_panel->GetTotalSize().width(), left + wide + 10);
    // Scrolled fully right, the figure's right edge is on screen.
    m_panel->ScrollToPosition(QPoint(m_panel->GetTotalSize().width(), top));
    WaitUntil([] { return false; }, 0);
    EXPECT_LE(left + wide - m_panel->GetScrollPosition().x(), m_panel->viewport()->width());
    dropped.reset();
    AppActive().m_pActiveImage = nullptr;
}
