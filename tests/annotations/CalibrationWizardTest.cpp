// The calibration wizard's controls: the choice it starts at, the 1:1 values, the override that
// only matters beyond one image, typed manual values, and the numbers its buttons insist on.
#include "annotations/CalibrationWizard.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// The wizard's controls carry their numeric id as object name. findChild returns null when no
// child has both that name and the type T, and the callers use the result unchecked, so id and
// type must match.
template <class T> T* Control(CCalibrationWizard& wizard, int id)
{
    return wizard.findChild<T*>(QString::number(id));
}

// Asks through the common button base class, so it works for any checkable button.
bool Checked(CCalibrationWizard& wizard, int id)
{
    return Control<QAbstractButton>(wizard, id)->isChecked();
}

double Shown(CCalibrationWizard& wizard, int id)
{
    return Control<QLineEdit>(wizard, id)->text().toDouble();
}

} // namespace

TEST(CalibrationWizard, StartsAtDicomWithoutRulersAndAtManualWithThem)
{
    CCalibrationWizard plain(nullptr);
    // The first two values are the image's own spacing and the next three the fitted x, y and
    // isotropic values. With nothing fitted, the image's spacing decides the choice.
    plain.SetImage(0.5, 0.5, 0, 0, 0, 0, 0, 1, "");
    EXPECT_TRUE(Checked(plain, 3618)); // "Use DICOM calibration data"
    EXPECT_FALSE(Checked(plain, 3619));

    CCalibrationWizard fitted(nullptr);
    // Fitted values win over the image's spacing, which is present here as well.
    fitted.SetImage(0.5, 0.5, 0.4, 0.3, 0.36, 0, 0, 1, "");
    EXPECT_TRUE(Checked(fitted, 3619)); // "Use manual calibration data"
    EXPECT_DOUBLE_EQ(Shown(fitted, 3622), 0.4);
    EXPECT_DOUBLE_EQ(Shown(fitted, 3623), 0.3);

    CCalibrationWizard nothing(nullptr);
    // Neither spacing nor fitted values, so there is nothing to calibrate with.
    nothing.SetImage(0, 0, 0, 0, 0, 0, 0, 0, "");
    EXPECT_TRUE(Checked(nothing, 3617)); // "Don't calibrate"
}

TEST(CalibrationWizard, OneToOneShowsTheIsotropicValueTwice)
{
    CCalibrationWizard wizard(nullptr);
    wizard.SetImage(0.5, 0.5, 0.4, 0.3, 0.36, 0, 0, 1, "");
    // click() toggles the box and sends its signals as a user's click would, so the wizard's own
    // handling runs.
    Control<QCheckBox>(wizard, 3624)->click();
    EXPECT_EQ(wizard.m_oneToOne, 1);
    EXPECT_DOUBLE_EQ(Shown(wizard, 3622), 0.36);
    EXPECT_DOUBLE_EQ(Shown(wizard, 3623), 0.36);
    // The manual value follows what is shown, not just the text in the edit.
    EXPECT_DOUBLE_EQ(wizard.m_manualX, 0.36);
    // Going back brings up 0.4 and 0.3 again, so 1:1 must not overwrite the separate fitted values
    // with 0.36.
    Control<QCheckBox>(wizard, 3624)->click();
    EXPECT_DOUBLE_EQ(Shown(wizard, 3622), 0.4);
    EXPECT_DOUBLE_EQ(Shown(wizard, 3623), 0.3);
}

TEST(CalibrationWizard, TheOverrideOnlyCountsBeyondTheSelectedImage)
{
    CCalibrationWizard wizard(nullptr);
    wizard.SetImage(0.5, 0.5, 0, 0, 0, 0, 1, 0, "");
    EXPECT_FALSE(Control<QCheckBox>(wizard, 3629)->isEnabled());
    // The override box is enabled and disabled by the click itself, in both directions, with no
    // new SetImage.
    Control<QAbstractButton>(wizard, 3626)->click(); // selected series
    EXPECT_EQ(wizard.m_scope, 1);
    EXPECT_TRUE(Control<QCheckBox>(wizard, 3629)->isEnabled());
    Control<QAbstractButton>(wizard, 3625)->click(); // selected image
    EXPECT_FALSE(Control<QCheckBox>(wizard, 3629)->isEnabled());
}

TEST(CalibrationWizard, ATypedManualValueFeedsTheFit)
{
    // Direction 0 is x and 1 is y. A fitted value of 0 counts as empty.
    struct Case {
        int oneToOne;
        int direction;
        double fitX, fitY, fitIso;
        double typed;
        double wantX, wantY, wantIso;
    };
    // In the first row y already holds 0.3 and keeps it, while the empty x and isotropic values
    // take 0.25. In the second the isotropic value is the root of 0.3 squared plus 0.4 squared,
    // 0.5. In the third it is already 0.7 and stays, though y changes from 0.1 to 0.6.
    const Case cases[] = {
        // 1:1: both shown values and the empty fitted ones take it.
        { 1, 0, 0, 0.3, 0, 0.25, 0.25, 0.3, 0.25 },
        // Separate: only its own direction; an empty isotropic value comes from both.
        { 0, 0, 0, 0.4, 0, 0.3, 0.3, 0.4, 0.5 },
        { 0, 1, 0.2, 0.1, 0.7, 0.6, 0.2, 0.6, 0.7 },
    };
    for (const Case& c : cases) {
        CCalibrationWizard wizard(nullptr);
        wizard.SetImage(0.5, 0.5, c.fitX, c.fitY, c.fitIso, c.oneToOne, 0, 1, "");
        wizard.OnManualValue(c.direction, c.typed);
        EXPECT_DOUBLE_EQ(wizard.m_fittedX, c.wantX) << c.oneToOne << " " << c.direction;
        EXPECT_DOUBLE_EQ(wizard.m_fittedY, c.wantY) << c.oneToOne << " " << c.direction;
        // Compared with a tolerance because the value worked out from both directions may be off
        // in the last digits.
        EXPECT_NEAR(wizard.m_fittedIso, c.wantIso, 1e-12) << c.oneToOne << " " << c.direction;
        EXPECT_EQ(wizard.m_choice, CCalibrationWizard::kUseManual);
    }
}

TEST(CalibrationWizard, ButtonsEndOnlyWhenTheEditsHoldNumbers)
{
    CCalibrationWizard wizard(nullptr);
    wizard.SetImage(0.5, 0.5, 0.4, 0.3, 0.36, 0, 0, 1, "");
    Control<QLineEdit>(wizard, 3622)->setText("abc");
    // A refused end must also leave the dialog's result alone, which the next line checks.
    EXPECT_FALSE(wizard.EndWith(CCalibrationWizard::kFinish));
    EXPECT_NE(wizard.result(), CCalibrationWizard::kFinish);
    Control<QLineEdit>(wizard, 3622)->setText("0.45");
    // The result tells the caller which button ended the wizard, and the typed number has reached
    // m_manualX by then.
    EXPECT_TRUE(wizard.EndWith(CCalibrationWizard::kAddRulers));
    EXPECT_EQ(wizard.result(), CCalibrationWizard::kAddRulers);
    EXPECT_DOUBLE_EQ(wizard.m_manualX, 0.45);
}
