/*
 * Builds the About box and fills in product, version and web address. The constructor lays the
 * controls out at fixed coordinates, names each after its number and then calls OnInitDialog,
 * which finds them again through Control. The link controls build their font from weight, italics
 * and underline both to measure and to paint, so SizeToText has to follow SetFontStyle. The
 * notices' measured widths then settle the dialog's width, and only after that are the button and
 * the dialog centred.
 */
#include "app/AboutDlg.h"

#include "app/AppLife.h"
#include "app/AppResources.h"
#include "app/AppSettings.h"
#include "app/ControlPlacement.h"
#include "base/ResourceStrings.h"
#include "platform/TextCodec.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace
{

constexpr const char* kOwnProductName = "Quorbex";
constexpr UINT kVersionString = 1003;
constexpr int kDialogHeight = 230;

constexpr const char* kCopyrightText = "Copyright (c) Quorbex developers";
constexpr const char* kNoticeText = "Protected by copyright law.";
constexpr const char* kRightsLabelText = "Web:";
constexpr const char* kRightEdgeText = "All rights reserved.";
constexpr const char* kNoticeTwoText = "See the licence for the terms of use.";

QFont::Weight ToQtWeight(int weight)
{
    // Qt accepts weights from 1 to 1000 only, so 0 becomes 1.
    return static_cast<QFont::Weight>(std::clamp(weight, 1, 1000));
}

} // namespace

CHyperlinkStatic::CHyperlinkStatic(QWidget* parent)
    : QLabel(parent)
{
}

void CHyperlinkStatic::SetFontStyle(int weight, bool italic, bool underline)
{
    m_weight = weight;
    m_italic = italic;
    m_underline = underline;
    QFont font;
    if (CreateTextFont(font))
        setFont(font);
    update();
}

// Starts from the system font on each call, so styles set one after another replace each other
// instead of adding up.
bool CHyperlinkStatic::CreateTextFont(QFont& font) const
{
    font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setWeight(ToQtWeight(m_weight));
    font.setItalic(m_italic);
    font.setUnderline(m_underline);
    return true;
}

void CHyperlinkStatic::SizeToText(QWidget* parent)
{
    QFont font;
    if (!CreateTextFont(font))
        return;
    (void)parent; // the metrics of the font are those of the parent's screen
    const QFontMetrics metrics(font);
    // The rectangle is 1048576 pixels a side, far more than a caption needs, so it does not limit
    // the measured size.
    const QRect measured
        = metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop, text());
    resize(measured.width(), measured.height());
}

// Replaces QLabel's own painting, so markup in the text would appear literally.
void CHyperlinkStatic::paintEvent(QPaintEvent*)
{
    QFont font;
    if (!CreateTextFont(font))
        return;
    QPainter painter(this);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, text());
}

CAboutDlg::CAboutDlg(QWidget* parent)
    : CQBDialog(parent)
{
    resize(CAboutDlg::kDialogWidth, kDialogHeight);
    // Product, version and address start empty; OnInitDialog gives them their text.
    AddStatic(kProductId, "", 64, 16, 276, 18);
    AddStatic(kVersionId, "", 64, 38, 276, 18);
    AddStatic(kCopyrightId, kCopyrightText, 64, 60, 276, 18);
    AddStatic(kRightsLabelId, kRightsLabelText, 20, 88, 40, 18);
    AddLink(kAddressId, "", 64, 88, 276, 18);
    AddLink(kNoticeId, kNoticeText, 20, 116, 320, 18);
    AddLink(kNoticeTwoId, kNoticeTwoText, 20, 138, 320, 18);
    AddStatic(kRightEdgeId, kRightEdgeText, 20, 160, 320, 18);
    m_pOk = new QPushButton("OK", this);
    m_pOk->setObjectName("1");
    m_pOk->setGeometry(140, 190, 80, 26);
    m_pOk->setDefault(true);
    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
    OnInitDialog();
}

// The dialog is the parent and deletes the control. The object name is the id in decimal, which is
// what Control searches for.
QLabel* CAboutDlg::AddStatic(int id, const char* text, int x, int y, int width, int height)
{
    auto* label = new QLabel(AnsiToQString(text), this);
    label->setObjectName(QString::number(id));
    label->setGeometry(x, y, width, height);
    return label;
}

CHyperlinkStatic* CAboutDlg::AddLink(int id, const char* text, int x, int y, int width, int height)
{
    auto* link = new CHyperlinkStatic(this);
    link->setText(AnsiToQString(text));
    link->setObjectName(QString::number(id));
    link->setGeometry(x, y, width, height);
    return link;
}

// Finds the link controls too, as they derive from QLabel. Callers that need one cast the result
// statically, which holds only for ids made by AddLink.
QLabel* CAboutDlg::Control(int id) const
{
    return findChild<QLabel*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

BOOL CAboutDlg::OnInitDialog()
{
    if (!AppResources().m_icons.empty())
        setWindowIcon(AppResources().m_icons.front());
    const std::string product = AppLife().GetProductName();
    setWindowTitle(AnsiToQString("About " + product));
    // The space after \xAE ends the hex escape; a hex digit straight after it would be read as
    // part of the number.
    Control(kProductId)->setText(AnsiToQString(product + "\xAE CD Edition"));
    // Without the resource string the version line shows the settings' version text alone.
    const char* version = LoadResourceString(kVersionString);
    Control(kVersionId)
        ->setText(AnsiToQString(std::string(version ? version : "") + CAppSettings::kVersionText));

    const std::string own = kOwnProductName;
    // Only the start of the name is compared: more words may follow it, but a shorter name, or one
    // with words in front, gets the partner address.
    const bool ownName = product.compare(0, own.size(), own) == 0;
    auto* address = static_cast<CHyperlinkStatic*>(Control(kAddressId));
    address->setText(ownName ? kOwnAddress : kPartnerAddress);
    address->SetFontStyle(400, false, true);
    address->SizeToText(this);
    for (int id : { kNoticeId, kNoticeTwoId }) {
        auto* notice = static_cast<CHyperlinkStatic*>(Control(id));
        notice->SetFontStyle(400, true, false);
        notice->SizeToText(this);
    }

    // Wide notices widen the dialog, keeping the margin the right-hand text has; it never
    // narrows.
    const int margin = width() - Control(kRightEdgeId)->geometry().right();
    // With the layout above, the right-hand text ends at pixel 339 (20 + 320 - 1), so the margin
    // is 360 - 339 = 21. A notice 400 wide ends at 419 and asks for a width of 440.
    const int right = std::max(Control(kNoticeId)->geometry().right(),
                          Control(kNoticeTwoId)->geometry().right())
        + margin;
    if (right > width())
        resize(right, height());
    CenterWindowHorizontally(this, m_pOk);
    // Centres on the window that holds the parent; without a parent the position is left as it is.
    if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr)
        move(owner->geometry().center() - rect().center());
    return TRUE;
}
