/*
 * Lets the user change the overlay text size with a ranged edit and two arrow buttons. The
 * constructor builds the widgets and then loads the size in effect into the edit. The arrows
 * change the edit alone; the profile is written in OnOK, and only when the collaboration check
 * passes.
 */
#include "app/OverlayFontSizeDlg.h"

#include "app/AppLayouts.h"
#include "app/OverlayFontSize.h"
#include "settings/IntRangeEdit.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

// Two digits are enough for the upper limit, 15.
constexpr int kMaxChars = 2;

} // namespace

COverlayFontSizeDlg::COverlayFontSizeDlg(QWidget* parent)
    : CQBDialog(parent)
{
    setObjectName(QString::number(kDialogId));
    setWindowTitle("Overlay font size");
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel("Overlay font size:", this), 0, 0);
    m_pEdit = new CIntRangeEdit(this);
    m_pEdit->setObjectName(QString::number(kEditId));
    layout->addWidget(m_pEdit, 0, 1);
    // The spin control: its up arrow steps by -1, which the edit takes negated.
    auto* spin = new QWidget(this);
    spin->setObjectName(QString::number(kSpinId));
    auto* arrows = new QVBoxLayout(spin);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    m_pUp = new QToolButton(spin);
    m_pUp->setArrowType(Qt::UpArrow);
    m_pDown = new QToolButton(spin);
    m_pDown->setArrowType(Qt::DownArrow);
    arrows->addWidget(m_pUp);
    arrows->addWidget(m_pDown);
    layout->addWidget(spin, 0, 2);
    connect(m_pUp, &QToolButton::clicked, this, [this] { OnDeltaPos(-1); });
    connect(m_pDown, &QToolButton::clicked, this, [this] { OnDeltaPos(1); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons, 1, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Comes last because it uses m_pEdit, which is null until the widgets above are made.
    OnInitDialog();
}

COverlayFontSizeDlg::~COverlayFontSizeDlg() = default;

BOOL COverlayFontSizeDlg::OnInitDialog()
{
    m_pEdit->SetRange(kOverlayFontSizeMin, kOverlayFontSizeMax, kMaxChars);
    m_pEdit->SetValue(GetOverlayFontSize());
    return TRUE;
}

LRESULT COverlayFontSizeDlg::OnDeltaPos(int delta)
{
    // The up arrow sends -1, so the negation adds 1: 9 becomes 10.
    m_pEdit->AddValue(-delta);
    return 0;
}

void COverlayFontSizeDlg::OnOK()
{
    // When the check fails the dialog still closes, with the stored size left as it was.
    if (AppLayouts().CheckCollaborationControl())
        SetOverlayFontSize(m_pEdit->GetValue());
    CQBDialog::OnOK();
}
