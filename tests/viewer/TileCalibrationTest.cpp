// The scale that a tile's calibration rulers imply, and the calibration the wizard's choices
// give the images of a scope.
#include "PanelTestStudy.h"

#include "annotations/CalibrationWizard.h"
#include "annotations/RulerAnnotation.h"
#include "data/DcvImage.h"
#include "platform/DialogService.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

using paneltest::CPanelTestStudy;

namespace
{

struct DeletePanel {
    void operator()(CImagePanel* panel) const { delete panel; }
};
using PanelPtr = std::unique_ptr<CImagePanel, DeletePanel>;

// A ruler to be drawn: its extent in pixels and its real length in millimetres.
struct Ruler {
    int dx, dy;
    double length; // 0: never entered
};

// A calibration ruler from (10, 10) over (dx, dy) pixels.
void AddCalibrationRuler(CImageTile* tile, const Ruler& r)
{
    // Goes to the tile's list directly instead of through the tile's own create command, so the
    // test sets up this one tile.
    auto* ruler = static_cast<CCalibrationAnnotation*>(
        tile->GetAnnotationList().CreateAnnotation(kCalibrationAnnotation, 10, 10));
    // A fatal assertion returns from this helper only; the calling test goes on.
    ASSERT_NE(ruler, nullptr);
    ruler->m_endPoint = POINT { 10 + r.dx, 10 + r.dy };
    ruler->m_value = r.length;
    // A length of 0 leaves the ruler marked as not entered, and the fit then neither counts nor
    // uses it.
    ruler->m_valueSet = r.length > 0 ? TRUE : FALSE;
}

// A plain ruler over 100 pixels across, measured with the image's spacing.
std::string HundredPixelRuler(CImageTile* tile)
{
    auto* ruler = static_cast<CRulerAnnotation*>(
        tile->GetAnnotationList().CreateAnnotation(kRulerAnnotation, 0, 0));
    // Fatal assertions need a void function, so failure is reported as an empty text, which no
    // expected length matches.
    if (!ruler)
        return "";
    ruler->m_endPoint = POINT { 100, 0 };
    // The text is worked out from the spacing in force now. Each call makes a new ruler, so it
    // shows the calibration at the time of the call.
    ruler->UpdateMeasurement();
    return ruler->m_text;
}

// Shows the first series, three images, in one panel; the second series has a single image and
// serves as the one that must not change.
class CTileCalibrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_host.resize(300, 300);
        m_panel.reset(CImagePanel::CreateWithViewStates(nullptr, &m_host, m_open.Images(0), 0, 0));
        m_panel->SetKind(3);
    }
    CImageTile* Tile(int index) const { return m_panel->GetTiles()[std::size_t(index)]; }

    // The study comes first because the panel is made from its images: in reverse order of
    // destruction the panel goes first, then its host, then the study.
    CPanelTestStudy m_open { "calibration", { 3, 1 } };
    QWidget m_host;
    PanelPtr m_panel;
    CScriptedDialogs m_dialogs;
};

} // namespace

// Rulers in both directions give separate factors: 50 mm over 100 pixels is 0.5 for x and 50 mm
// over 200 is 0.25 for y. Parallel rulers cannot tell x from y, so both get the common factor.
TEST_F(CTileCalibrationTest, RulersFitTheFactorsAndDescribeTheFit)
{
    struct Case {
        const char* name;
        std::vector<Ruler> rulers;
        int count;
        double x, y, isotropic;
        std::string text;
    };
    // The error is relative to the ruler's entered length. In the second case 0.27116 predicts
    // 27.1 mm where 50 were entered, which is 45.77 % off, or 46 of its 100 pixels. In the fourth,
    // ruler #2 is predicted at 9.81 mm instead of 0.5, so 1861.26 % of its 10 pixels makes 186.
    // Rulers are numbered from 1.
    const Case cases[] = {
        { "one exact ruler", { { 100, 0, 50 } }, 1, 0.5, 0.5, 0.5,
            "\nThis view has one calibration ruler\nExact value for 1:1 aspect ratio" },
        { "x and y rulers of different pixel counts", { { 100, 0, 50 }, { 0, 200, 50 } }, 2, 0.5,
            0.25, 0.27116307227332,
            "\nThis view has more calibration rulers"
            "\nMax error with 1:1 aspect ratio: 46 pixel (45.77 % on ruler #1)"
            "\nExact values for 1:n aspect ratio" },
        { "parallel rulers", { { 100, 0, 50 }, { 200, 0, 100 } }, 2, 0.5, 0.5, 0.5,
            "\nThis view has no independent calibration rulers\nExact value for 1:1 aspect ratio" },
        // The worst ruler is shorter than the fit predicts: its error still reads positive.
        { "a ruler far shorter than predicted", { { 1000, 0, 1000 }, { 10, 0, 0.5 } }, 2,
            0.98062970349904, 0.98062970349904, 0.98062970349904,
            "\nThis view has no independent calibration rulers"
            "\nMax error with 1:1 aspect ratio: 186 pixel (1861.26 % on ruler #2)" },
        { "a ruler without length beside a measured one", { { 100, 0, 50 }, { 0, 80, 0 } }, 1, 0.5,
            0.5, 0.5, "\nThis view has one calibration ruler\nExact value for 1:1 aspect ratio" },
        { "only rulers without length", { { 100, 0, 0 }, { 0, 80, 0 } }, 0, 0, 0, 0,
            "\nThis view doesn't have calibration rulers" },
    };
    for (const Case& c : cases) {
        CImageTile* tile = Tile(0);
        // The cases share one tile, so rulers of the previous case would otherwise join the fit.
        tile->GetAnnotationList().RemoveAll(TRUE);
        for (const Ruler& r : c.rulers)
            AddCalibrationRuler(tile, r);
        // No case expects -1, so a factor left unwritten shows up. Without usable rulers the
        // factors must be set to 0.
        double x = -1, y = -1, isotropic = -1;
        std::string text;
        EXPECT_EQ(tile->GetRulerCalibrationInfo(x, y, isotropic, text), c.count) << c.name;
        EXPECT_NEAR(x, c.x, 1e-9) << c.name;
        EXPECT_NEAR(y, c.y, 1e-9) << c.name;
        EXPECT_NEAR(isotropic, c.isotropic, 1e-9) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
        // What a new calibration ruler proposes its length from.
        const CRulerCalibrationInfo info = tile->GetRulerCalibrationInfo();
        EXPECT_NEAR(info.mmPerPixel, c.isotropic, 1e-9) << c.name;
    }
}

// One ruler on the first image calibrates the whole series. The wizard runs twice, first keeping
// and then overriding the calibration another image already has.
TEST_F(CTileCalibrationTest, FinishForTheSeriesCalibratesEveryImageOfIt)
{
    CImageTile* tile = Tile(0);
    AddCalibrationRuler(tile, Ruler { 100, 0, 25 });
    // Another image of the series already has its own calibration, which stays unless the
    // override is chosen.
    CDcvImage* kept = Tile(2)->GetImage();
    // 0.3 differs from both the 0.5 of the DICOM data and the 0.25 of the ruler, so the measured
    // text tells which calibration an image uses.
    kept->SetCalibration(0.3, 0.3, 0.3, TRUE, 2, TRUE);
    CDcvImage* otherSeries = m_open.Images(1)[0];
    const double otherSpacing = otherSeries->GetPixelSpacingX();

    std::string shownText;
    int shownScope = -1;
    // Runs inside EditCalibration. It copies what the wizard was preset with before changing a
    // choice, because the dialog is only at hand here; the returned code becomes the result of
    // EditCalibration.
    m_dialogs.AnswerDialog([&](QDialog& dialog) {
        auto& wizard = static_cast<CCalibrationWizard&>(dialog);
        shownText = wizard.m_text;
        shownScope = wizard.m_scope;
        wizard.m_override = 0;
        return int(CCalibrationWizard::kFinish);
    });
    EXPECT_EQ(tile->EditCalibration(), CCalibrationWizard::kFinish);
    // A series of three images starts at "selected series".
    EXPECT_EQ(shownScope, 1);
    // The text has a summary of both sources first, then the DICOM factors, then the description
    // of the ruler fit.
    EXPECT_EQ(shownText,
        "This image has DICOM calibration data\nThis view has one calibration ruler.\n"
        "Dicom calibration data:\nX = 0.5 Y= 0.5  mm/pixel\nThis view has one calibration ruler"
        "\nExact value for 1:1 aspect ratio");
    // 0.25 mm per pixel by hand: 100 pixels are 25 mm.
    EXPECT_EQ(HundredPixelRuler(Tile(0)), "25.0 mm");
    // This image has no calibration ruler of its own and gets its factor from the series.
    EXPECT_EQ(HundredPixelRuler(Tile(1)), "25.0 mm");
    // Without the override it keeps 0.3, so 100 pixels read 30.0 mm.
    EXPECT_EQ(HundredPixelRuler(Tile(2)), "30.0 mm");
    EXPECT_DOUBLE_EQ(otherSeries->GetPixelSpacingX(), otherSpacing);
    // The panel keeps the choices for the next run.
    EXPECT_EQ(m_panel->m_calibrationChoices.scope, 1);
    EXPECT_EQ(m_panel->m_calibrationChoices.override, 0);

    // Only the override changes; the scope is left as the wizard presets it, so the run reaches
    // the third image again and replaces its 0.3.
    m_dialogs.AnswerDialog([&](QDialog& dialog) {
        static_cast<CCalibrationWizard&>(dialog).m_override = 1;
        return int(CCalibrationWizard::kFinish);
    });
    EXPECT_EQ(tile->EditCalibration(), CCalibrationWizard::kFinish);
    EXPECT_EQ(HundredPixelRuler(Tile(2)), "25.0 mm");
}

// Cancelling, leaving to add rulers and clearing must all keep the spacing, although the last two
// have other effects.
TEST_F(CTileCalibrationTest, OtherWizardEndingsChangeNoImage)
{
    CImageTile* tile = Tile(0);
    AddCalibrationRuler(tile, Ruler { 100, 0, 25 });
    const double before = tile->GetImage()->GetPixelSpacingX();

    m_dialogs.AnswerDialog(int(CCalibrationWizard::kCancel));
    EXPECT_EQ(tile->EditCalibration(), CCalibrationWizard::kCancel);
    m_dialogs.AnswerDialog([](QDialog& dialog) {
        static_cast<CCalibrationWizard&>(dialog).m_scope = 2;
        return int(CCalibrationWizard::kAddRulers);
    });
    EXPECT_EQ(tile->EditCalibration(), CCalibrationWizard::kAddRulers);
    EXPECT_DOUBLE_EQ(tile->GetImage()->GetPixelSpacingX(), before);
    // The choices are kept even when the wizard ends to let the user add rulers, so the next run
    // can start from them.
    EXPECT_EQ(m_panel->m_calibrationChoices.scope, 2);

    // "Clear" deletes the calibration rulers after the question.
    m_dialogs.AnswerDialog(int(CCalibrationWizard::kClear));
    // One call uses both answers: the wizard's dialog ends with "Clear", and then the question box
    // is answered.
    m_dialogs.AnswerBox(IDYES);
    EXPECT_EQ(tile->EditCalibration(), CCalibrationWizard::kClear);
    EXPECT_FALSE(tile->GetAnnotationList().HasAnnotations(TRUE));
    ASSERT_FALSE(m_dialogs.Boxes().empty());
    EXPECT_EQ(m_dialogs.Boxes().back().caption, "Delete all calibration rulers");
    // Removing the rulers takes away the basis for a fit but leaves the image's own spacing alone.
    EXPECT_DOUBLE_EQ(tile->GetImage()->GetPixelSpacingX(), before);
}

// SetImage alone makes the presets, so the wizard is not shown.
TEST_F(CTileCalibrationTest, TheWizardPresetsItsChoiceFromWhatIsKnown)
{
    struct Case {
        double dicom, fitX, fitY, fitIso;
        int oneToOne;
        int choice;
        double manualX, manualY;
    };
    // A ruler fit takes precedence over DICOM data. It fills the manual factors with 0.4 and 0.3,
    // or with the common 0.35 for both when 1:1 is set. Without a fit DICOM data is chosen, and
    // with neither source the preset is not to calibrate.
    const Case cases[] = {
        { 0.5, 0, 0, 0, 0, CCalibrationWizard::kUseDicom, 0, 0 },
        { 0.5, 0.4, 0.3, 0.35, 0, CCalibrationWizard::kUseManual, 0.4, 0.3 },
        { 0.5, 0.4, 0.3, 0.35, 1, CCalibrationWizard::kUseManual, 0.35, 0.35 },
        { 0, 0, 0, 0, 0, CCalibrationWizard::kDontCalibrate, 0, 0 },
    };
    for (const Case& c : cases) {
        CCalibrationWizard wizard(nullptr);
        wizard.SetImage(c.dicom, c.dicom, c.fitX, c.fitY, c.fitIso, c.oneToOne, 0, 0, "");
        EXPECT_EQ(wizard.m_choice, c.choice) << c.fitX << " " << c.oneToOne;
        EXPECT_DOUBLE_EQ(wizard.m_manualX, c.manualX);
        EXPECT_DOUBLE_EQ(wizard.m_manualY, c.manualY);
    }
}
