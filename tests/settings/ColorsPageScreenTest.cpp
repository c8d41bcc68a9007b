// The Colors page tried as a new user would, with a study of four series served by the stand-in
// server: the page opens on the record's colours, "Change" goes through the colour chooser, a
// series colour taken with OK recolours its series and is kept, "Reset selected color" puts back
// one default, and a cancelled chooser changes nothing.
#include "CustomizeSheetDriver.h"

#include "support/ServedStudyScreen.h"

#include "app/AppDocument.h"
#include "app/AppProfile.h"
#include "app/AppSettings.h"
#include "bench/CtSlice.h"
#include "data/DcvGroup.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "platform/QtColor.h"
#include "settings/ColorBox.h"
#include "settings/PropColors.h"

#include <QColorDialog>
#include <QComboBox>
#include <QImage>

namespace
{

using namespace sheettest;

// Serves a study of four one-slice series and works the Colors page through scripted dialogs. A
// sheet's driver is queued before the colour chooser's, since the chooser opens from the sheet's
// "Change" button. After RunCustomizeCommand the tests compare the swatch's pixel, the stored
// colours and the colours of the open series. The stored colours are application-wide, so SetUp
// saves them and TearDown restores them. This identifier names the study and is also the stem of
// the series and image identifiers.
constexpr const char* kStudy = "1.2.826.0.1.3680043.2.93.69.1";
constexpr int kSeries = 4;
// In the tests this colour belongs to Series()[2], the third series counting from 0.
constexpr int kSeries3 = CAppSettings::kGroup2Col; // "Series #3" in the list

bool WriteSeriesSlice(const std::string& path, int series)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    // Fills the common slice first; the series fields set below then replace whatever it put
    // there, so the files differ by series.
    FillCtSlice(ds, kStudy, 1, true);
    std::string seriesUid = kStudy;
    seriesUid += '.';
    seriesUid += std::to_string(series);
    ds->putAndInsertString(DCM_SeriesInstanceUID, seriesUid.c_str());
    ds->putAndInsertString(DCM_SeriesNumber, std::to_string(series).c_str());
    // Series 3 gets the study identifier plus ".3", and its single image that plus ".1", so no two
    // files share an identifier.
    ds->putAndInsertString(DCM_SOPInstanceUID, (seriesUid + ".1").c_str());
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

class CColorsPageScreenTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        // Saved before any step that can fail, because TearDown also runs after a failed SetUp and
        // writes these values back.
        for (int i = 0; i < CAppSettings::kColorCount; ++i)
            m_saved[i] = AppSettings().m_colors[i];
        // The process number keeps test runs that go on at the same time out of each other's
        // folder.
        m_images
            = Folders::JoinPath(Folders::TempFolder(), "colors-images-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_images);
        for (int series = 1; series <= kSeries; ++series)
            ASSERT_TRUE(
                WriteSeriesSlice(m_images + "/s" + std::to_string(series) + ".dcm", series));
        // A fatal failure inside the helper leaves only the helper; this wrapper makes SetUp stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(OpenServedFolder("colors", m_images, kStudy));
    }
    void TearDown() override
    {
        // The base closes its side first; the image folder it was given is removed after that.
        CServedStudyScreenTest::TearDown();
        for (int i = 0; i < CAppSettings::kColorCount; ++i)
            AppSettings().m_colors[i] = m_saved[i];
        std::error_code ignored;
        std::filesystem::remove_all(m_images, ignored);
    }

    // The open study's series in order.
    static std::vector<CDcvGroup*> Series()
    {
        // Stays empty when no study is open, so callers check the size before they index.
        std::vector<CDcvGroup*> groups;
        if (AppDocument().m_pStudyDoc)
            for (CDcvStudy* study : AppDocument().m_pStudyDoc->GetStudies())
                for (CDcvGroup* group : study->GetGroups())
                    groups.push_back(group);
        return groups;
    }

    // Chooses a colour in the list with the keyboard.
    static void ChooseInList(CPropCustomize& sheet, int index)
    {
        auto* list = Control<QComboBox>(sheet, CPropColors::kListId);
        ASSERT_NE(list, nullptr);
        list->setFocus();
        // Home gives a known start at row 0, and one Down per step then reaches the index: three
        // presses for index 3.
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        Pump();
        // Confirms that the keys arrived where intended; otherwise the test would change some
        // other colour.
        ASSERT_EQ(list->currentIndex(), index);
    }

    // The colour the swatch shows on screen.
    static QColor Swatch(CPropCustomize& sheet)
    {
        CColorBox* swatch = sheet.GetColorsPage()->GetSwatch();
        const QImage grab = sheet.grab().toImage();
        // The grab covers the whole sheet, so the swatch's centre is first translated into the
        // sheet's coordinates.
        return grab.pixelColor(swatch->mapTo(&sheet, swatch->rect().center()));
    }

    DWORD m_saved[CAppSettings::kColorCount] = {};
    std::string m_images;
    CScriptedDialogs m_dialogs;
};

TEST_F(CColorsPageScreenTest, ASeriesColourChosenAndAcceptedRecoloursItsSeriesAndIsKept)
{
    // Guards the fixed indexes 1 to 3 used further down.
    ASSERT_EQ(Series().size(), std::size_t(kSeries));
    // Chosen values for the two colours looked at, so that showing a default in their place would
    // be noticed.
    AppSettings().m_colors[CAppSettings::kFrameBgrCol] = 0x405060;
    AppSettings().m_colors[kSeries3] = 0x123456;
    // The colours of the series on either side, kept to show that only the third one is
    // recoloured.
    const DWORD others[2] = { AppSettings().m_colors[CAppSettings::kGroup1Col],
        AppSettings().m_colors[CAppSettings::kGroup3Col] };
    const QColor chosen(10, 200, 30);
    QColor opened, afterChange, chooserStart;
    int openedIndex = -1;
    m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
        ShowTab(sheet, "Colors");
        openedIndex = Control<QComboBox>(sheet, CPropColors::kListId)->currentIndex();
        opened = Swatch(sheet);
        ChooseInList(sheet, kSeries3);
        Click(sheet, CPropColors::kChangeId);
        // The click returns once the chooser has closed, so the swatch already shows the outcome.
        afterChange = Swatch(sheet);
        Click(sheet, IDOK);
    }));
    m_dialogs.AnswerDialog(DriveDialog<QColorDialog>([&](QColorDialog& chooser) {
        // Read before the next line replaces it; this is the colour the page handed to the
        // chooser.
        chooserStart = chooser.currentColor();
        chooser.setCurrentColor(chosen);
        return IDOK;
    }));
    RunCustomizeCommand();

    EXPECT_EQ(openedIndex, 0);
    EXPECT_EQ(opened, ToQColor(0x405060)); // the record's colour, not the default
    EXPECT_EQ(chooserStart, ToQColor(0x123456)); // the shown colour
    EXPECT_EQ(afterChange, chosen);
    EXPECT_EQ(AppSettings().m_colors[kSeries3], FromQColor(chosen));
    // The list is gathered after the command, so it reflects the groups as they stand once OK has
    // been applied.
    const std::vector<CDcvGroup*> series = Series();
    EXPECT_EQ(series[2]->GetColor(), FromQColor(chosen));
    EXPECT_EQ(series[1]->GetColor(), others[0]);
    EXPECT_EQ(series[3]->GetColor(), others[1]);
    // The profile is read only after this save, which shows that the colour is kept beyond the
    // running settings.
    AppSettings().SaveSettings(FALSE);
    EXPECT_EQ(static_cast<DWORD>(AppProfile().GetProfileInt("General", "Group_2_Col", 0)),
        FromQColor(chosen));
}

TEST_F(CColorsPageScreenTest, ResetSelectedColorRestoresThatColourAlone)
{
    // Gives the colours distinct greys, 0x010101, 0x020202 and so on. None equals the default
    // 0xAA00AA, so a reset that touched another colour would show.
    for (int i = 0; i < CAppSettings::kColorCount; ++i)
        AppSettings().m_colors[i] = 0x010101 * (i + 1);
    DWORD before[CAppSettings::kColorCount];
    for (int i = 0; i < CAppSettings::kColorCount; ++i)
        before[i] = AppSettings().m_colors[i];
    QColor shown;
    m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
        ShowTab(sheet, "Colors");
        ChooseInList(sheet, kSeries3);
        Click(sheet, CPropColors::kResetSelectedId);
        shown = Swatch(sheet);
        Click(sheet, IDOK);
    }));
    RunCustomizeCommand();
    EXPECT_EQ(shown, QColor(0xAA, 0, 0xAA));
    // Only the selected index may hold the default; the others must match the copies taken before
    // the sheet ran.
    for (int i = 0; i < CAppSettings::kColorCount; ++i)
        EXPECT_EQ(AppSettings().m_colors[i], i == kSeries3 ? 0xAA00AAu : before[i]) << i;
    EXPECT_EQ(Series()[2]->GetColor(), 0xAA00AAu);
}

TEST_F(CColorsPageScreenTest, ACancelledChooserChangesNothing)
{
    AppSettings().m_colors[kSeries3] = 0x332211;
    QColor shown;
    m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
        ShowTab(sheet, "Colors");
        ChooseInList(sheet, kSeries3);
        Click(sheet, CPropColors::kChangeId);
        shown = Swatch(sheet);
        Click(sheet, IDOK);
    }));
    m_dialogs.AnswerDialog(DriveDialog<QColorDialog>([&](QColorDialog& chooser) {
        // The chooser does hold a new colour when it is cancelled, so the test shows that the
        // result decides and not the chooser's current colour.
        chooser.setCurrentColor(QColor(1, 2, 3));
        return IDCANCEL;
    }));
    RunCustomizeCommand();
    EXPECT_EQ(shown, ToQColor(0x332211));
    EXPECT_EQ(AppSettings().m_colors[kSeries3], 0x332211u);
    // Proves that the chooser really opened: the sheet and the chooser make two.
    EXPECT_EQ(m_dialogs.DialogCount(), 2);
}

} // namespace
