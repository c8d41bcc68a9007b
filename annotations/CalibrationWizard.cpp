/*
 * Builds and runs the dialog that settles which scale an image gets and for which images. SetImage
 * loads the DICOM and fitted values, UpdateControls derives the manual pair and the choice from
 * them, and ShowValues copies the members to the widgets. A typed number goes the other way,
 * through OnManualValue into the fitted values and back through UpdateControls. The answers stay
 * in the public members, and the dialog's result tells which button ended it. SetImage has to run
 * before the dialog is shown, since the constructor leaves the value labels and edits empty.
 */
#include "annotations/CalibrationWizard.h"

#include "platform/TextCodec.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

namespace
{

QString Number(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

CCalibrationWizard::CCalibrationWizard(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("801");
    setWindowTitle(" Image calibration wizard");
    auto* layout = new QVBoxLayout(this);
    m_description = new QLabel(this);
    m_description->setObjectName("3630");
    layout->addWidget(m_description);

    auto* values = new QGridLayout;
    values->addWidget(new QLabel("Horizontally:", this), 0, 1);
    values->addWidget(new QLabel("Vertically:", this), 0, 2);
    m_choiceGroup = new QButtonGroup(this);
    const struct {
        int id;
        const char* text;
    } choices[] = { { 3617, "Don't calibrate" }, { 3618, "Use DICOM calibration data" },
        { 3619, "Use manual calibration data" } };
    // The index doubles as the button id, so the order of the choices must match kDontCalibrate,
    // kUseDicom and kUseManual. The grid row is i + 1, which puts the DICOM labels (row 2) and the
    // edits (row 3) beside their radio buttons.
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(choices[i].text, this);
        radio->setObjectName(QString::number(choices[i].id));
        m_choiceGroup->addButton(radio, i);
        values->addWidget(radio, i + 1, 0);
    }
    for (int d = 0; d < 2; ++d) {
        m_dicomLabels[d] = new QLabel(this);
        m_dicomLabels[d]->setObjectName(QString::number(3620 + d));
        values->addWidget(m_dicomLabels[d], 2, d + 1);
        m_manualEdits[d] = new QLineEdit(this);
        m_manualEdits[d]->setObjectName(QString::number(3622 + d));
        values->addWidget(m_manualEdits[d], 3, d + 1);
        // Text that does not parse leaves the fitted values alone here; ReadEdits stops on it
        // later.
        connect(m_manualEdits[d], &QLineEdit::editingFinished, this, [this, d] {
            bool ok = false;
            const double v = m_manualEdits[d]->text().toDouble(&ok);
            if (ok)
                OnManualValue(d, v);
        });
    }
    values->addWidget(new QLabel("mm / pixel", this), 3, 3);
    layout->addLayout(values);
    m_oneToOneCheck = new QCheckBox("Use 1:1 aspect ratio", this);
    m_oneToOneCheck->setObjectName("3624");
    layout->addWidget(m_oneToOneCheck);

    auto* scope = new QGroupBox("Apply to ...", this);
    auto* scopeLayout = new QVBoxLayout(scope);
    m_scopeGroup = new QButtonGroup(this);
    const char* scopes[]
        = { "selected image", "selected series", "selected study", "selected image stack" };
    for (int i = 0; i < 4; ++i) {
        auto* radio = new QRadioButton(scopes[i], scope);
        radio->setObjectName(QString::number(3625 + i));
        m_scopeGroup->addButton(radio, i);
        scopeLayout->addWidget(radio);
    }
    m_overrideCheck = new QCheckBox("Override existing calibration", scope);
    m_overrideCheck->setObjectName("3629");
    scopeLayout->addWidget(m_overrideCheck);
    layout->addWidget(scope);

    // idClicked and clicked are emitted for user actions only, so the setChecked calls in
    // ShowValues do not set off these handlers again.
    connect(m_choiceGroup, &QButtonGroup::idClicked, this, [this](int id) { m_choice = id; });
    connect(m_oneToOneCheck, &QCheckBox::clicked, this, [this](bool on) {
        if (!ReadEdits())
            return;
        m_oneToOne = on ? 1 : 0;
        UpdateControls();
    });
    connect(m_scopeGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (!ReadEdits())
            return;
        m_scope = id;
        UpdateControls();
    });
    connect(
        m_overrideCheck, &QCheckBox::clicked, this, [this](bool on) { m_override = on ? 1 : 0; });

    const struct {
        int id;
        const char* text;
    } buttons[] = { { kAddRulers, "Add or change calibration rulers" }, { kClear, "Clear" },
        { kFinish, "Finish" }, { kCancel, "Cancel" } };
    auto* row = new QHBoxLayout;
    for (const auto& b : buttons) {
        auto* button = new QPushButton(b.text, this);
        button->setObjectName(QString::number(b.id));
        const int id = b.id;
        connect(button, &QPushButton::clicked, this, [this, id] {
            // Cancel skips ReadEdits, so the dialog can be left while an edit holds no number. Its
            // result is 2, whereas Escape gives QDialog::Rejected, which is 0.
            if (id == kCancel)
                done(kCancel);
            else
                EndWith(id);
        });
        row->addWidget(button);
    }
    layout->addLayout(row);
}

void CCalibrationWizard::SetImage(double dicomX, double dicomY, double fittedX, double fittedY,
    double fittedIso, int oneToOne, int override, int scope, const std::string& text)
{
    m_dicomX = dicomX;
    m_dicomY = dicomY;
    m_fittedX = fittedX;
    m_fittedY = fittedY;
    m_fittedIso = fittedIso;
    m_oneToOne = oneToOne;
    m_override = override;
    m_scope = scope;
    m_text = text;
    m_description->setText(AnsiToQString(text));
    UpdateControls();
}

void CCalibrationWizard::UpdateControls()
{
    m_manualX = m_oneToOne ? m_fittedIso : m_fittedX;
    m_manualY = m_oneToOne ? m_fittedIso : m_fittedY;
    // Both directions must be non-zero: 0.5 across with 0 down falls through to the DICOM pair, or
    // to no calibration. The choice is set afresh on each call, whatever radio button was picked
    // before.
    if (m_manualX != 0 && m_manualY != 0)
        m_choice = kUseManual;
    else if (m_dicomX != 0 && m_dicomY != 0)
        m_choice = kUseDicom;
    else
        m_choice = kDontCalibrate;
    ShowValues();
}

void CCalibrationWizard::OnManualValue(int direction, double value)
{
    double& own = direction == 0 ? m_fittedX : m_fittedY;
    double& other = direction == 0 ? m_fittedY : m_fittedX;
    // With 1:1 the value goes to the isotropic fit and fills only those single directions that are
    // still 0. From all zeros, typing 0.5 sets all three to 0.5; typing 0.6 next changes just the
    // isotropic one, so switching 1:1 off brings 0.5 back.
    if (m_oneToOne) {
        m_fittedIso = value;
        if (own == 0)
            own = value;
        if (other == 0)
            other = value;
    } else {
        own = value;
        if (m_fittedIso == 0)
            m_fittedIso = std::sqrt(other * other + value * value);
    }
    UpdateControls();
}

BOOL CCalibrationWizard::ReadEdits()
{
    // Both edits are read into a local pair first, so a bad second edit leaves m_manualX unchanged
    // too. An empty edit counts as bad.
    double read[2] = {};
    for (int d = 0; d < 2; ++d) {
        bool ok = false;
        read[d] = m_manualEdits[d]->text().toDouble(&ok);
        if (!ok) {
            m_manualEdits[d]->setFocus();
            m_manualEdits[d]->selectAll();
            return FALSE;
        }
    }
    m_manualX = read[0];
    m_manualY = read[1];
    return TRUE;
}

BOOL CCalibrationWizard::EndWith(int result)
{
    if (!ReadEdits())
        return FALSE;
    done(result);
    return TRUE;
}

void CCalibrationWizard::ShowValues()
{
    m_dicomLabels[0]->setText(Number(m_dicomX));
    m_dicomLabels[1]->setText(Number(m_dicomY));
    m_manualEdits[0]->setText(Number(m_manualX));
    m_manualEdits[1]->setText(Number(m_manualY));
    m_oneToOneCheck->setChecked(m_oneToOne != 0);
    m_overrideCheck->setChecked(m_override != 0);
    m_overrideCheck->setEnabled(m_scope != kScopeImage);
    if (QAbstractButton* b = m_choiceGroup->button(m_choice))
        b->setChecked(true);
    // button() returns null for an id outside the group, such as the -1 that m_scope starts with;
    // no scope is checked then.
    if (QAbstractButton* b = m_scopeGroup->button(m_scope))
        b->setChecked(true);
}
