#include "annotations/CalibrationWizard.h"

#include "platform/TextCodec.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CCalibrationWizard::CCalibrationWizard(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(" Image calibration wizard");
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(this);
    label->setObjectName("3630");
    layout->addWidget(label);
    const struct {
        int id;
        const char* text;
    } buttons[] = { { kAddRulers, "Add or change calibration rulers" }, { kClear, "Clear" },
        { kFinish, "Finish" }, { kCancel, "Cancel" } };
    for (const auto& b : buttons) {
        auto* button = new QPushButton(b.text, this);
        button->setObjectName(QString::number(b.id));
        const int id = b.id;
        connect(button, &QPushButton::clicked, this, [this, id] { done(id); });
        layout->addWidget(button);
    }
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
    if (auto* label = findChild<QLabel*>("3630"))
        label->setText(AnsiToQString(text));
    UpdateControls();
}

void CCalibrationWizard::UpdateControls()
{
    m_manualX = m_oneToOne ? m_fittedIso : m_fittedX;
    m_manualY = m_oneToOne ? m_fittedIso : m_fittedY;
    if (m_manualX != 0 && m_manualY != 0)
        m_choice = kUseManual;
    else if (m_dicomX != 0 && m_dicomY != 0)
        m_choice = kUseDicom;
    else
        m_choice = kDontCalibrate;
}
