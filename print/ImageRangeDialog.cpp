/*
 * Lets the user pick a run of image positions, either typed into two edits or taken from what a
 * panel currently shows. The constructor builds and wires the controls and ends with OnInitDialog,
 * which restores the last radio choice from the profile; OnChoice then keeps the edits' enabled
 * state and the stored choice in step. OnOK turns the choice into m_first and m_last, which hold a
 * result only once the dialog has ended with IDOK.
 */
#include "print/ImageRangeDialog.h"

#include "app/AppDialogs.h"
#include "app/AppProfile.h"
#include "base/ResourceStrings.h"
#include "settings/IntRangeEdit.h"
#include "viewer/ImagePanel.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace
{

constexpr const char* kSection = "PrintPanel";
constexpr const char* kKey = "PromptDropMode";
constexpr int kLimit = 4;
constexpr UINT kRangeError = 40042;
constexpr UINT kErrorCaption = 40002;

// An up-down: two arrow buttons; the up arrow reports -1, as the spin control does.
QWidget* MakeSpin(QWidget* parent, int id, std::function<void(int)> onDelta)
{
    auto* spin = new QWidget(parent);
    spin->setObjectName(QString::number(id));
    auto* arrows = new QVBoxLayout(spin);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    auto* up = new QToolButton(spin);
    up->setArrowType(Qt::UpArrow);
    auto* down = new QToolButton(spin);
    down->setArrowType(Qt::DownArrow);
    arrows->addWidget(up);
    arrows->addWidget(down);
    // Each button's lambda holds its own copy of the callback, and spin is the context object, so
    // the connections go when the spin does.
    QObject::connect(up, &QToolButton::clicked, spin, [onDelta] { onDelta(-1); });
    QObject::connect(down, &QToolButton::clicked, spin, [onDelta] { onDelta(1); });
    return spin;
}

} // namespace

CImageRangeDialog::CImageRangeDialog(int count, CImagePanel* dragged, QWidget* owner)
    : QDialog(owner)
    , m_count(std::max(count, 1))
    , m_pDragged(dragged)
{
    setObjectName("753");
    setWindowTitle(" Image range");
    auto* grid = new QGridLayout(this);
    m_pSelectRange = new QRadioButton("Select image range", this);
    m_pSelectRange->setObjectName(QString::number(kSelectRangeId));
    m_pOnTop = new QRadioButton("Drop image(s) on top", this);
    m_pOnTop->setObjectName(QString::number(kOnTopId));
    grid->addWidget(m_pSelectRange, 0, 0, 1, 3);
    m_pFrom = new CIntRangeEdit(this);
    m_pFrom->setObjectName(QString::number(kFromId));
    m_pTo = new CIntRangeEdit(this);
    m_pTo->setObjectName(QString::number(kToId));
    for (CIntRangeEdit* edit : { m_pFrom, m_pTo })
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    m_pFromSpin
        = MakeSpin(this, kFromSpinId, [this](int delta) { OnDeltaPos(kFromSpinId, delta); });
    m_pToSpin = MakeSpin(this, kToSpinId, [this](int delta) { OnDeltaPos(kToSpinId, delta); });
    grid->addWidget(new QLabel("From:", this), 1, 0);
    grid->addWidget(m_pFrom, 1, 1);
    grid->addWidget(m_pFromSpin, 1, 2);
    grid->addWidget(new QLabel("To:", this), 2, 0);
    grid->addWidget(m_pTo, 2, 1);
    grid->addWidget(m_pToSpin, 2, 2);
    grid->addWidget(m_pOnTop, 3, 0, 1, 3);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    grid->addWidget(buttons, 4, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_pSelectRange, &QRadioButton::clicked, this, [this] { OnChoice(); });
    connect(m_pOnTop, &QRadioButton::clicked, this, [this] { OnChoice(); });
    OnInitDialog();
}

void CImageRangeDialog::OnInitDialog()
{
    // m_count is at least 1 even when the constructor was given 0, so the range is never inverted.
    m_pFrom->SetRange(1, m_count, kLimit);
    m_pTo->SetRange(1, m_count, kLimit);
    m_pFrom->SetValue(1);
    m_pTo->SetValue(m_count);
    // Only the stored text "Top" selects the second mode; a missing or different value falls back
    // to the range.
    const bool onTop = AppProfile().GetProfileString(kSection, kKey, "") == "Top";
    (onTop ? m_pOnTop : m_pSelectRange)->setChecked(true);
    // setChecked does not emit clicked, so the edits are brought in line by this call. It also
    // writes the choice back, so a missing profile value becomes "Select".
    OnChoice();
}

void CImageRangeDialog::OnChoice()
{
    const bool select = !m_pOnTop->isChecked();
    for (QWidget* control :
        { static_cast<QWidget*>(m_pFrom), static_cast<QWidget*>(m_pTo), m_pFromSpin, m_pToSpin })
        control->setEnabled(select);
    AppProfile().WriteProfileString(kSection, kKey, select ? "Select" : "Top");
}

// The sign is turned round: the up arrow sends -1, so the edit gains 1.
long CImageRangeDialog::OnDeltaPos(int spinId, int delta)
{
    (spinId == kFromSpinId ? m_pFrom : m_pTo)->AddValue(-delta);
    return 0;
}

void CImageRangeDialog::OnOK()
{
    if (!m_pOnTop->isChecked()) {
        const int from = m_pFrom->GetValue(), to = m_pTo->GetValue();
        // Equal ends pass and mean a single image. With from 5 and to 3 the message appears and
        // the dialog stays open, m_first and m_last untouched.
        if (to < from) {
            AppDialogs().MessageBoxOwned(this, LoadResourceString(kRangeError),
                LoadResourceString(kErrorCaption), MB_OK | MB_ICONSTOP);
            return;
        }
        m_first = from;
        m_last = to;
        done(IDOK);
        return;
    }
    // The images the dragged panel shows, from its current one on.
    if (!m_pDragged || !m_pDragged->GetCurrentTile())
        return;
    // Turns the zero-based index into a 1-based position. With index 3, a 2 x 2 grid and 6 images,
    // m_first is 4 and m_last is min(4 + 4 - 1, 6) = 6.
    m_first = m_pDragged->GetCurrentIndex() + 1;
    // At least one image counts as shown, so a grid without cells can't pull m_last below m_first.
    const int shown = std::max(m_pDragged->GetColumns() * m_pDragged->GetRows(), 1);
    m_last = std::min(m_first + shown - 1, m_count);
    done(IDOK);
}
