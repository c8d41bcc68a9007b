/*
 * Edits a copy of the record's spine label settings: where labelling starts, the region texts and
 * a width and height for each of six categories. One pair of edits serves all categories, so
 * m_category tells which pair in m_values.sizes they belong to, and each accepted edit or spin
 * step goes straight into that pair. The two start lists are stored by index, so adding or
 * removing the L6 entries has to keep list, selection and stored index in step. OnOK copies the
 * whole set back to the record.
 */
#include "settings/PropSpine.h"

#include "app/CustomizeSettings.h"
#include "platform/TextCodec.h"
#include "settings/DataExchange.h"
#include "settings/PageEdits.h"
#include "settings/SpinButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace
{

constexpr const char* kNotANumber = "Please enter a number.";
constexpr const char* kNumberRange = "Please enter a number between 0 and 1000.";
constexpr int kPictureWidth = 132;
constexpr int kPictureHeight = 100;

const char* const kCategoryNames[CPropSpine::kCategoryCount]
    = { "Cervical vertebrae", "Thorical vertebrae", "Lumbar vertebrae", "Sacral vertebrae",
          "C-C interspace", "Other interspace" };
const char* const kRegionNames[4] = { "Cervical:", "Thoracic:", "Lumbar:", "Sacral:" };

// Gives 29 entries. The order matters because the selection is stored as an index: L5 is at 23 and
// S1 at 24, which is where L6 goes in between.
QStringList VertebraItems()
{
    QStringList items;
    for (int i = 1; i <= 7; ++i)
        items << QString("C%1").arg(i);
    for (int i = 1; i <= 12; ++i)
        items << QString("T%1").arg(i);
    for (int i = 1; i <= 5; ++i)
        items << QString("L%1").arg(i);
    for (int i = 1; i <= 5; ++i)
        items << QString("S%1").arg(i);
    return items;
}

// Gives 27 entries, with "L5 - S1" at index 22. With L6 included, two entries take its place.
QStringList InterspaceItems()
{
    QStringList items;
    for (int i = 2; i <= 6; ++i)
        items << QString("C%1 - C%2").arg(i).arg(i + 1);
    items << "C7 - T1";
    for (int i = 1; i <= 11; ++i)
        items << QString("T%1 - T%2").arg(i).arg(i + 1);
    items << "T12 - L1";
    for (int i = 1; i <= 4; ++i)
        items << QString("L%1 - L%2").arg(i).arg(i + 1);
    items << "L5 - S1";
    for (int i = 1; i <= 4; ++i)
        items << QString("S%1 - S%2").arg(i).arg(i + 1);
    return items;
}

// Fifteen significant digits hide binary rounding, so 0.1 + 0.2 shows as 0.3, and trailing zeros
// are dropped.
QString SizeText(double value)
{
    return QString::number(value, 'g', 15);
}

// A size edit read as a number of millimetres, refused unless it is one number within range.
void DDX_Size(CDataExchange& dx, QLineEdit* edit, double& value)
{
    // After an earlier refusal in the same exchange nothing more is read.
    if (dx.Failed())
        return;
    if (dx.Loading()) {
        edit->setText(SizeText(value));
        return;
    }
    // One number between blanks, nothing else.
    const std::string text = QStringToAnsi(edit->text().trimmed());
    double read = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
    // The whole text must be used up, so "12 mm" and "12,5" are refused. from_chars also reads
    // "inf" and "nan", which the finite test turns away.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()
        || !std::isfinite(read)) {
        dx.Fail(edit, kNotANumber);
        return;
    }
    if (read < 0 || read > CPropSpine::kMaxSize) {
        dx.Fail(edit, kNumberRange);
        return;
    }
    // Reached only by an accepted number; a refused one leaves the last good value in place.
    value = read;
}

// ---- The category pictures ----

void Arrow(QPainter& p, QPointF from, QPointF to)
{
    p.drawLine(from, to);
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    // Two equal points have no direction, and dividing by their distance would fail.
    if (length <= 0)
        return;
    const QPointF u = d / length;
    const QPointF n(-u.y(), u.x());
    // Draws a head at both ends, 6 long and 3 to each side of the line. For a line from (0,0) to
    // (10,0) the head at the right end has its corners at (10,0), (4,3) and (4,-3).
    for (const auto& [tip, back] : { std::pair { to, -u }, std::pair { from, u } }) {
        QPainterPath head;
        head.moveTo(tip);
        head.lineTo(tip + back * 6 + n * 3);
        head.lineTo(tip + back * 6 - n * 3);
        head.closeSubpath();
        p.fillPath(head, p.pen().color());
    }
}

// A vertebral body seen from the side, scaled to the category.
void Body(QPainter& p, const QRectF& r)
{
    p.setBrush(QColor(232, 226, 208));
    p.drawRoundedRect(r, r.height() * 0.18, r.height() * 0.18);
}

// The label's box with its width and height marked.
void LabelBox(QPainter& p, const QRectF& box)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 110, 200), 1.5, Qt::DashLine));
    p.drawRect(box);
    p.setPen(QPen(QColor(200, 30, 30), 1.5));
    Arrow(p, QPointF(box.left(), box.bottom() + 8), QPointF(box.right(), box.bottom() + 8));
    Arrow(p, QPointF(box.right() + 8, box.top()), QPointF(box.right() + 8, box.bottom()));
}

QPixmap DrawCategory(int category)
{
    QPixmap picture(kPictureWidth, kPictureHeight);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 80, 60), 1.5));
    // Width and height of the body in the picture, growing down the spine.
    const QSizeF bodies[4] = { { 44, 22 }, { 60, 34 }, { 76, 44 }, { 60, 50 } };
    // The drawing sits 8 left of the middle to leave room for the height arrow on the right. The
    // widest body, 76, spans 20 to 96 and its arrow stands at 104 of 132.
    const double cx = kPictureWidth / 2.0 - 8;
    if (category < 4) {
        const QSizeF s = bodies[category];
        const QRectF body(
            cx - s.width() / 2, kPictureHeight / 2.0 - s.height() / 2 - 6, s.width(), s.height());
        if (category == 3) {
            // The sacrum narrows downwards.
            QPolygonF wedge;
            wedge << body.topLeft() << body.topRight()
                  << QPointF(body.center().x() + 8, body.bottom())
                  << QPointF(body.center().x() - 8, body.bottom());
            p.setBrush(QColor(232, 226, 208));
            p.drawPolygon(wedge);
        } else {
            Body(p, body);
        }
        // LabelBox replaces the painter's pen and brush, so it comes after the body.
        LabelBox(p, body);
        return picture;
    }
    // Interspaces: the disk between two bodies is what the label measures.
    const QSizeF s = category == 4 ? QSizeF(44, 20) : QSizeF(70, 28);
    const double disk = category == 4 ? 10 : 14;
    // Centres both bodies and the gap, then moves them up by 6 to make room for the width arrow.
    // For category 4 the upper body covers 19 to 39 and the lower one starts at 49.
    const double top = (kPictureHeight - 2 * s.height() - disk) / 2 - 6;
    const QRectF upper(cx - s.width() / 2, top, s.width(), s.height());
    const QRectF lower(cx - s.width() / 2, top + s.height() + disk, s.width(), s.height());
    Body(p, upper);
    Body(p, lower);
    p.setBrush(QColor(150, 190, 225));
    p.drawRect(QRectF(upper.left() + 4, upper.bottom() + 2, s.width() - 8, disk - 4));
    // The box is slightly smaller than the gap, so its dashed line stays clear of the bodies: for
    // category 4 it runs from 40 to 48.
    LabelBox(p, QRectF(upper.left(), upper.bottom() + 1, s.width(), disk - 2));
    return picture;
}

} // namespace

CPropSpine::CPropSpine()
    : CPropPage(kDialogId, " Spine")
{
    // The pictures are drawn once here and then only swapped. QPixmap needs the application
    // object, so the page cannot be built before it.
    for (int i = 0; i < kCategoryCount; ++i)
        m_pictures[i] = DrawCategory(i);
}

CPropSpine::~CPropSpine() = default;

void CPropSpine::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* start = new QGroupBox("Start labelling on", this);
    auto* startGrid = new QGridLayout(start);
    auto* vertebra = new QRadioButton("Vertebra", start);
    vertebra->setObjectName(QString::number(kVertebraId));
    auto* interspace = new QRadioButton("Disk interspace", start);
    interspace->setObjectName(QString::number(kInterspaceId));
    // The order gives the stored labelType: 0 for vertebra, 1 for interspace.
    m_typeRadios = { vertebra, interspace };
    m_pVertebrae = new QComboBox(start);
    m_pVertebrae->setObjectName(QString::number(kVertebraListId));
    m_pInterspaces = new QComboBox(start);
    m_pInterspaces->setObjectName(QString::number(kInterspaceListId));
    startGrid->addWidget(vertebra, 0, 0);
    startGrid->addWidget(m_pVertebrae, 0, 1);
    startGrid->addWidget(interspace, 1, 0);
    startGrid->addWidget(m_pInterspaces, 1, 1);
    m_pL6 = new QCheckBox("Include L6", start);
    m_pL6->setObjectName(QString::number(kL6Id));
    m_pReverse = new QCheckBox("Reverse direction", start);
    m_pReverse->setObjectName(QString::number(kReverseId));
    m_pLines = new QCheckBox("Show lines", start);
    m_pLines->setObjectName(QString::number(kLinesId));
    startGrid->addWidget(m_pL6, 2, 0);
    startGrid->addWidget(m_pReverse, 2, 1);
    startGrid->addWidget(m_pLines, 3, 0);
    layout->addWidget(start);

    auto* regions = new QGroupBox("Labels", this);
    auto* regionGrid = new QGridLayout(regions);
    for (int i = 0; i < 4; ++i) {
        // Two label and edit pairs to a grid row: region 3 has its label in row 1, column 2 and
        // its edit in column 3.
        regionGrid->addWidget(new QLabel(kRegionNames[i], regions), i / 2, (i % 2) * 2);
        m_regions[i] = new QLineEdit(regions);
        m_regions[i]->setObjectName(QString::number(kFirstRegionId + i));
        regionGrid->addWidget(m_regions[i], i / 2, (i % 2) * 2 + 1);
    }
    layout->addWidget(regions);

    auto* sizes = new QGroupBox("Label size", this);
    auto* sizeRow = new QHBoxLayout(sizes);
    auto* categories = new QVBoxLayout;
    for (int i = 0; i < kCategoryCount; ++i) {
        auto* radio = new QRadioButton(kCategoryNames[i], sizes);
        radio->setObjectName(QString::number(kFirstCategoryId + i));
        categories->addWidget(radio);
        m_categoryRadios.push_back(radio);
        // The radio's position is the category number, which also selects its picture and its pair
        // of sizes.
        connect(radio, &QRadioButton::clicked, this, [this, i] { OnCategory(i); });
    }
    sizeRow->addLayout(categories);
    m_pPicture = new QLabel(sizes);
    m_pPicture->setObjectName(QString::number(kPictureId));
    m_pPicture->setFixedSize(kPictureWidth, kPictureHeight);
    sizeRow->addWidget(m_pPicture);
    auto* numbers = new QGridLayout;
    numbers->addWidget(new QLabel("Width:", sizes), 0, 0);
    m_pWidth = new QLineEdit(sizes);
    m_pWidth->setObjectName(QString::number(kWidthId));
    numbers->addWidget(m_pWidth, 0, 1);
    m_pWidthSpin
        = new CSpinButton(sizes, kWidthSpinId, [this](int delta) { OnSizeDeltaPos(true, delta); });
    numbers->addWidget(m_pWidthSpin, 0, 2);
    numbers->addWidget(new QLabel("Height:", sizes), 1, 0);
    m_pHeight = new QLineEdit(sizes);
    m_pHeight->setObjectName(QString::number(kHeightId));
    numbers->addWidget(m_pHeight, 1, 1);
    m_pHeightSpin = new CSpinButton(
        sizes, kHeightSpinId, [this](int delta) { OnSizeDeltaPos(false, delta); });
    numbers->addWidget(m_pHeightSpin, 1, 2);
    sizeRow->addLayout(numbers);
    layout->addWidget(sizes);
    layout->addStretch(1);

    connect(m_pL6, &QCheckBox::clicked, this, [this] { OnIncludeL6(); });
    // textEdited reports typing but not setText, so ShowCategory and the spin buttons can fill the
    // edits without starting an exchange.
    for (QLineEdit* edit : { m_pWidth, m_pHeight })
        connect(edit, &QLineEdit::textEdited, this, [this] { OnSizeEdited(); });
}

BOOL CPropSpine::OnInitDialog()
{
    if (const CCustomizeSettings* record = GetRecord())
        m_values = record->spine;
    m_category = 0;
    m_width = m_values.sizes[0];
    m_height = m_values.sizes[1];
    // The lists must be complete, L6 entries included, before the base class selects the stored
    // indexes in them.
    m_pVertebrae->clear();
    m_pVertebrae->addItems(VertebraItems());
    m_pInterspaces->clear();
    m_pInterspaces->addItems(InterspaceItems());
    if (m_values.l6)
        AddL6Entries();
    CPropPage::OnInitDialog();
    m_pPicture->setPixmap(m_pictures[m_category]);
    return TRUE;
}

void CPropSpine::DoDataExchange(CDataExchange& dx)
{
    DDX_Radio(dx, m_typeRadios, m_values.labelType);
    DDX_CBIndex(dx, m_pVertebrae, m_values.vertebrae);
    DDX_CBIndex(dx, m_pInterspaces, m_values.interspace);
    DDX_Check(dx, m_pL6, m_values.l6);
    DDX_Check(dx, m_pReverse, m_values.reverse);
    DDX_Check(dx, m_pLines, m_values.lines);
    for (int i = 0; i < 4; ++i)
        DDX_Text(dx, m_regions[i], m_values.regions[i]);
    // The radio goes into a local, so saving never changes m_category. The numbers in the edits
    // belong to m_category until OnCategory switches it, and are stored under it below.
    int category = m_category;
    DDX_Radio(dx, m_categoryRadios, category);
    DDX_Size(dx, m_pWidth, m_width);
    DDX_Size(dx, m_pHeight, m_height);
    if (dx.Saving()) {
        // Sizes lie in pairs, width first: category 2 uses entries 4 and 5. After a refusal
        // m_width and m_height still hold their last accepted values, so those are what is
        // written.
        m_values.sizes[2 * m_category] = m_width;
        m_values.sizes[2 * m_category + 1] = m_height;
    }
}

void CPropSpine::ShowCategory()
{
    m_width = m_values.sizes[2 * m_category];
    m_height = m_values.sizes[2 * m_category + 1];
    m_pPicture->setPixmap(m_pictures[m_category]);
    m_pWidth->setText(SizeText(m_width));
    m_pHeight->setText(SizeText(m_height));
}

// Needs no save first, because accepted typing and spin steps are already in m_values. A refused
// text still in an edit is replaced by the new category's size.
void CPropSpine::OnCategory(int category)
{
    m_category = std::clamp(category, 0, kCategoryCount - 1);
    ShowCategory();
}

// Saves on each change of the text, which keeps the current category's pair up to date for a later
// switch.
void CPropSpine::OnSizeEdited()
{
    UpdateData(TRUE);
}

void CPropSpine::OnSizeDeltaPos(bool width, int delta)
{
    double& value = width ? m_width : m_height;
    // The delta is subtracted, so -1 makes the label larger by one. A size of 0.5 with a delta of
    // 1 stops at 0.
    value = std::clamp(value - delta, 0.0, kMaxSize);
    (width ? m_pWidth : m_pHeight)->setText(SizeText(value));
    // Stored here directly, since setText does not lead to OnSizeEdited.
    m_values.sizes[2 * m_category + (width ? 0 : 1)] = value;
}

// Puts L6 behind L5 and splits "L5 - S1" in two. Qt keeps the selected entry when others are
// inserted before it, so a selected S1 stays selected under an index one higher.
void CPropSpine::AddL6Entries()
{
    // Noted before the entry is removed, because the selection would then move to a neighbour.
    const bool l5s1 = m_pInterspaces->currentIndex() == kL5S1Index;
    m_pVertebrae->insertItem(kL6Index, "L6");
    m_pInterspaces->removeItem(kL5S1Index);
    // Both entries go in at the same index, so the second pushes the first down and "L5 - L6" ends
    // up above "L6 - S1".
    m_pInterspaces->insertItem(kL5S1Index, "L6 - S1");
    m_pInterspaces->insertItem(kL5S1Index, "L5 - L6");
    if (l5s1)
        m_pInterspaces->setCurrentIndex(kL5S1Index);
}

// Undoes AddL6Entries. A selected L6 falls back to L5, and either of the two L6 interspaces
// becomes "L5 - S1".
void CPropSpine::RemoveL6Entries()
{
    if (m_pVertebrae->currentIndex() == kL6Index)
        m_pVertebrae->setCurrentIndex(kL5Index);
    m_pVertebrae->removeItem(kL6Index);
    const int interspace = m_pInterspaces->currentIndex();
    const bool l6Space = interspace == kL5S1Index || interspace == kL5S1Index + 1;
    // The higher index is removed first, as removing the lower one would shift it.
    m_pInterspaces->removeItem(kL5S1Index + 1);
    m_pInterspaces->removeItem(kL5S1Index);
    m_pInterspaces->insertItem(kL5S1Index, "L5 - S1");
    if (l6Space)
        m_pInterspaces->setCurrentIndex(kL5S1Index);
}

void CPropSpine::OnIncludeL6()
{
    const bool on = m_pL6->isChecked();
    // When a value on the page is refused, the box returns to its former state and the lists stay
    // as they were, so the two still agree.
    if (!UpdateData(TRUE)) {
        m_pL6->setChecked(!on);
        return;
    }
    if (on)
        AddL6Entries();
    else
        RemoveL6Entries();
    // The list changes may have moved the selected indexes, so they are read into m_values a
    // second time.
    UpdateData(TRUE);
}

void CPropSpine::ResetToDefaults()
{
    // The L6 entries go while the lists still contain them. A vertebra list of more than 29
    // entries also shows that they are there, whatever the box says.
    if (m_pL6->isChecked() || m_pVertebrae->count() > VertebraItems().size())
        RemoveL6Entries();
    m_values = CSpineLabelSettings();
    // The category stays selected, but m_width and m_height must take its default sizes before the
    // exchange loads them into the edits.
    ShowCategory();
    UpdateData(FALSE);
}

// Sizes of categories not on display are in m_values already, so one exchange for the visible
// controls completes the set.
void CPropSpine::OnOK()
{
    UpdateData(TRUE);
    if (CCustomizeSettings* record = GetRecord())
        record->spine = m_values;
}
