/*
 * Lets the user pick one of several open studies from a list whose columns are measured and fitted
 * at run time. The caller hands over the rows with SetStudyList, OnInitDialog then builds headers,
 * list and buttons, and GetChosenStudy reads the result. The chosen index lives in the dialog
 * alone: clicks in the list change it there, and the radio buttons are then set to match. The rows
 * belong to the caller but carry pointers to controls inside the dialog, so they must outlive it,
 * and OnDestroy clears those pointers.
 */
#include "app/OpenedStudiesDlg.h"

#include "data/DcvStudy.h"
#include "platform/TextCodec.h"
#include "report/Report.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollBar>

#include <algorithm>

namespace
{

// The dialog's base units: the average letter width and the line height of its font.
QSize BaseUnits(const QWidget* widget)
{
    // Adding 26, half of the 52 letters, rounds the average to the nearest pixel: an advance of
    // 390 gives 416 / 52 = 8. The minimum of 1 keeps later sizes from collapsing to zero.
    const QFontMetrics metrics(widget->font());
    const int width
        = (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") + 26)
        / 52;
    return QSize(std::max(1, width), std::max(1, metrics.height()));
}

// Dialog units to pixels, as the dialog's font measures them.
QRect MapDialogRect(const QWidget* widget, int left, int top, int right, int bottom)
{
    // A horizontal unit is a quarter of the base width, a vertical one an eighth of the base
    // height. QRect's corner points are inclusive, hence the - 1: with a base of 8 by 16, the
    // units 0, 0, 4, 10 give a rectangle 8 wide and 20 high.
    const QSize base = BaseUnits(widget);
    auto x = [&](int units) { return units * base.width() / 4; };
    auto y = [&](int units) { return units * base.height() / 8; };
    return QRect(QPoint(x(left), y(top)), QPoint(x(right) - 1, y(bottom) - 1));
}

int TextWidth(const QWidget* widget, const std::string& text)
{
    return QFontMetrics(widget->font()).horizontalAdvance(AnsiToQString(text));
}

constexpr int kShrinkOrder[] = { 5, 6, 4, 1 }; // columns 6, 7, 5 and 2
// Divisors of the space, one per column; their reciprocals add up to exactly 1, so the columns
// together never exceed it.
constexpr int kFixedShares[kOpenedStudyColumns] = { 4, 16, 8, 16, 16, 4, 8, 16 };

} // namespace

// ---- Row ----

COpenedStudyRow::~COpenedStudyRow()
{
    // Deleting a control also takes it out of its Qt parent, so a row may go while the list still
    // stands. After OnDestroy the pointers are null and nothing happens here.
    delete m_pRadio;
    for (QLabel* text : m_texts)
        delete text;
}

std::array<std::string, kOpenedStudyColumns> COpenedStudyRow::GetTexts() const
{
    std::array<std::string, kOpenedStudyColumns> texts;
    if (!m_pStudy)
        return texts;
    const CDcvStudy& s = *m_pStudy;
    texts[0] = s.GetPatientNames();
    texts[1] = s.GetHeaderText(CDcvStudy::kPatientId);
    texts[2] = s.GetFirstStudyDate() + " " + s.GetFirstStudyTime();
    texts[3] = s.GetModalities();
    texts[4] = s.GetHeaderText(CDcvStudy::kAccessionNumber);
    texts[5] = s.GetHeaderText(CDcvStudy::kStudyDescription);
    texts[6] = s.GetHeaderText(CDcvStudy::kBodyPart);
    texts[7] = s.GetReport() ? s.GetReport()->GetStateName() : std::string();
    return texts;
}

// ---- List ----

COpenedStudiesList::COpenedStudiesList(
    COpenedStudiesDlg* dialog, const std::vector<COpenedStudyRow*>& rows)
    : QWidget(dialog)
    , m_pDialog(dialog)
    , m_rows(rows)
    , m_rowCount(std::min(static_cast<int>(rows.size()), kMaxRows))
{
    setObjectName(QString::number(COpenedStudiesDlg::kListId));
}

int COpenedStudiesList::SetCellSize(int widthUnit, int heightUnit)
{
    m_widthUnit = widthUnit;
    m_heightUnit = heightUnit;
    // Each row is two height units high, with a margin of two width units above and below: 10 rows
    // at units of 8 and 20 need (200 + 16) * 2 = 432 pixels.
    return (heightUnit * m_rowCount + 2 * widthUnit) * 2;
}

int COpenedStudiesList::GetClientWidth() const
{
    return width() - (m_pScrollBar ? m_pScrollBar->width() : 0);
}

int COpenedStudiesList::GetClientHeight() const
{
    return height();
}

// Needs the list's geometry, the cell size and the dialog's header widths to be set beforehand.
// The scroll bar comes first because its width reduces the space the columns share.
void COpenedStudiesList::Build()
{
    m_gap = m_widthUnit;
    m_rowHeight = 2 * m_heightUnit;
    m_radioWidth = 2 * m_heightUnit;
    m_radioX = m_gap;
    for (int c = 0; c < kOpenedStudyColumns; ++c)
        m_columnWidth[c] = m_pDialog->GetHeaderWidth(c);

    const int needed = (m_heightUnit * m_rowCount + 2 * m_widthUnit) * 2;
    if (needed > height()) {
        m_pScrollBar = new QScrollBar(Qt::Vertical, this);
        const int barWidth = m_pScrollBar->sizeHint().width();
        m_pScrollBar->setGeometry(width() - barWidth, 0, barWidth, height());
        m_pScrollBar->setRange(0, needed - height());
        m_pScrollBar->setPageStep(m_heightUnit);
        m_pScrollBar->setValue(0);
        // Qt emits this signal after moving the slider position but before changing the value, so
        // OnVScroll can still replace the position.
        connect(m_pScrollBar, &QScrollBar::actionTriggered, this,
            [this](int action) { OnVScroll(action, m_pScrollBar->sliderPosition()); });
        m_pScrollBar->show();
    }

    for (int r = 0; r < m_rowCount; ++r) {
        COpenedStudyRow* row = m_rows[static_cast<std::size_t>(r)];
        row->m_pRadio = new QRadioButton(this);
        // Buttons with one parent are exclusive by default, and Qt would then refuse to clear the
        // last checked one. UpdateChecks keeps them exclusive instead and can also show no choice
        // at all.
        row->m_pRadio->setAutoExclusive(false);
        row->m_pRadio->setObjectName(QString::number(kFirstRadioId + r));
        const int id = kFirstRadioId + r;
        connect(row->m_pRadio, &QRadioButton::clicked, this, [this, id] { OnRowCommand(id); });
        const auto texts = row->GetTexts();
        for (int c = 0; c < kOpenedStudyColumns; ++c) {
            row->m_texts[c] = new QLabel(AnsiToQString(texts[c]), this);
            m_columnWidth[c] = std::max(m_columnWidth[c], TextWidth(this, texts[c]));
        }
        // With several preselected rows the last one wins.
        if (row->m_preselect)
            m_pDialog->SetChosenIndex(r);
    }

    // The ten gaps are two before the first column, counting m_radioX, seven between the columns
    // and one after the last.
    ShareWidths(GetClientWidth() - 10 * m_gap - m_radioWidth);
    m_columnX[0] = m_gap + m_radioWidth + m_radioX;
    for (int c = 1; c < kOpenedStudyColumns; ++c)
        m_columnX[c] = m_columnX[c - 1] + m_columnWidth[c - 1] + m_gap;
    m_pDialog->LayoutColumns(m_columnX);
    UpdateChecks();
    LayoutRows(0);
    // Until this is set, OnVScroll ignores every action.
    m_scrolling = TRUE;
}

void COpenedStudiesList::ShareWidths(int space)
{
    int total = 0;
    for (int width : m_columnWidth)
        total += width;
    // Spare pixels are spread evenly, the remainder going to the first columns: a surplus of 20
    // gives each column 2 and the first four one more.
    if (total <= space) {
        const int surplus = space - total;
        for (int c = 0; c < kOpenedStudyColumns; ++c)
            m_columnWidth[c] += surplus / kOpenedStudyColumns;
        for (int c = 0; c < surplus % kOpenedStudyColumns; ++c)
            ++m_columnWidth[c];
        return;
    }
    // Too wide: the columns in kShrinkOrder give up at most a quarter each until the excess is
    // gone. With an excess of 60, a column of 200 gives 50 and the next, 80 wide, the other 10.
    int excess = total - space;
    for (int c : kShrinkOrder) {
        const int take = std::min(excess, m_columnWidth[c] / 4);
        m_columnWidth[c] -= take;
        excess -= take;
        if (excess == 0)
            return;
    }
    // The quarters were not enough, so the measured widths are dropped for fixed shares: a space
    // of 800 becomes 200, 50, 100, 50, 50, 200, 100 and 50.
    for (int c = 0; c < kOpenedStudyColumns; ++c)
        m_columnWidth[c] = std::max(0, space) / kFixedShares[c];
}

void COpenedStudiesList::LayoutRows(int position)
{
    // Scrolling moves the controls themselves: a larger position shifts every row up by that many
    // pixels.
    int top = 2 * m_gap - position;
    for (int r = 0; r < m_rowCount; ++r) {
        COpenedStudyRow* row = m_rows[static_cast<std::size_t>(r)];
        row->m_pRadio->setGeometry(m_radioX, top, m_radioWidth, m_rowHeight);
        row->m_pRadio->show();
        for (int c = 0; c < kOpenedStudyColumns; ++c) {
            row->m_texts[c]->setGeometry(m_columnX[c], top, m_columnWidth[c], m_rowHeight);
            row->m_texts[c]->show();
        }
        top += m_rowHeight;
    }
    update();
    m_position = position;
}

void COpenedStudiesList::UpdateChecks()
{
    for (int r = 0; r < m_rowCount; ++r)
        m_rows[static_cast<std::size_t>(r)]->m_pRadio->setChecked(r == m_pDialog->GetChosenIndex());
}

void COpenedStudiesList::OnRowCommand(int id)
{
    const int row = id - kFirstRadioId;
    if (row >= 0 && row < m_rowCount)
        m_pDialog->SetChosenIndex(row);
    // A click on the button already checked switches it off, so the checks are set again even when
    // the choice is unchanged.
    UpdateChecks();
}

void COpenedStudiesList::mousePressEvent(QMouseEvent* event)
{
    // The row height is zero until Build has run, and dividing by it would fail.
    if (m_rowHeight > 0) {
        // Turns the click into a distance from the top of the first row: with a gap of 8, rows of
        // 40 and a position of 30, a click at 70 gives 84, which is row 2.
        const int y = event->position().toPoint().y() - 2 * m_gap + m_position;
        // Division rounds towards zero, so without the test a click just above the first row would
        // choose it.
        const int row = y >= 0 ? y / m_rowHeight : -1;
        if (row >= 0 && row < m_rowCount)
            m_pDialog->SetChosenIndex(row);
        UpdateChecks();
    }
    QWidget::mousePressEvent(event);
}

void COpenedStudiesList::OnVScroll(int action, int trackPosition)
{
    if (!m_scrolling || !m_pScrollBar)
        return;
    // Steps count from the position last laid out, not from the one Qt has already moved; only a
    // drag uses the tracked position.
    int position = m_position;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        position -= 1;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        position += 1;
        break;
    case QAbstractSlider::SliderPageStepSub:
        position -= m_pScrollBar->pageStep();
        break;
    case QAbstractSlider::SliderPageStepAdd:
        position += m_pScrollBar->pageStep();
        break;
    case QAbstractSlider::SliderMove:
        position = trackPosition;
        break;
    case QAbstractSlider::SliderToMinimum:
        position = m_pScrollBar->minimum();
        break;
    case QAbstractSlider::SliderToMaximum:
        position = m_pScrollBar->maximum();
        break;
    default:
        return;
    }
    position = std::clamp(position, m_pScrollBar->minimum(), m_pScrollBar->maximum());
    m_pScrollBar->setSliderPosition(position);
    LayoutRows(position);
}

// ---- Dialog ----

COpenedStudiesDlg::COpenedStudiesDlg(QWidget* parent)
    : CQBDialog(parent)
{
    setObjectName(QString::number(kDialogId));
    setWindowTitle("Opened studies");
}

COpenedStudiesDlg::~COpenedStudiesDlg()
{
    // Must run before Qt deletes the child widgets, or the rows would keep pointers to dead
    // controls and delete them again.
    OnDestroy();
}

void COpenedStudiesDlg::SetStudyList(const std::vector<COpenedStudyRow*>& rows)
{
    // The list copies the rows when it is made, so a new set appears only after the next
    // OnInitDialog.
    m_rows = rows;
    m_chosen = -1;
}

CDcvStudy* COpenedStudiesDlg::GetChosenStudy() const
{
    if (m_chosen < 0 || m_chosen >= static_cast<int>(m_rows.size()))
        return nullptr;
    return m_rows[static_cast<std::size_t>(m_chosen)]->m_pStudy;
}

BOOL COpenedStudiesDlg::OnInitDialog()
{
    // Removes the controls of an earlier run, so the dialog can be initialised again with the same
    // rows.
    OnDestroy();
    m_pList = new COpenedStudiesList(this, m_rows);
    m_headerRect = MapDialogRect(this, 10, 10, 790, 24);
    const QRect listRect = MapDialogRect(this, 10, 24, 790, 180);
    // Four by ten dialog units measure one cell: its width becomes the gap, its height half a row.
    const QRect units = MapDialogRect(this, 0, 0, 4, 10);
    m_pList->setGeometry(listRect);
    m_pList->SetCellSize(units.width(), units.height());
    for (int c = 0; c < kOpenedStudyColumns; ++c) {
        m_headers[c] = new QLabel(kHeaders[c], this);
        m_headers[c]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Measured before Build, which takes the header widths as the columns' starting widths.
        m_headerWidths[c] = TextWidth(this, kHeaders[c]);
    }
    m_pList->Build();
    m_pList->show();
    // Only OK and Cancel come from the resource: below the list, on the right.
    auto* buttons = findChild<QDialogButtonBox*>();
    // OnDestroy leaves the button box alone, so a second run finds it here and does not connect
    // its signals twice.
    if (!buttons) {
        buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }
    const QSize size = buttons->sizeHint();
    buttons->setGeometry(
        listRect.right() - size.width(), listRect.bottom() + 8, size.width(), size.height());
    resize(listRect.right() + listRect.left(), listRect.bottom() + size.height() + 16);
    return TRUE;
}

void COpenedStudiesDlg::OnDestroy()
{
    // The rows' controls are children of the list and must go first; deleting the list would
    // destroy them and leave the pointers dangling.
    for (COpenedStudyRow* row : m_rows) {
        delete row->m_pRadio;
        row->m_pRadio = nullptr;
        for (QLabel*& text : row->m_texts) {
            delete text;
            text = nullptr;
        }
    }
    delete m_pList;
    m_pList = nullptr;
    for (QLabel*& header : m_headers) {
        delete header;
        header = nullptr;
    }
}

void COpenedStudiesDlg::LayoutColumns(const std::array<int, kOpenedStudyColumns>& x)
{
    // The positions are relative to the list but the headers sit in the dialog, so the left edge
    // that both share is added.
    for (int c = 0; c < kOpenedStudyColumns; ++c)
        if (m_headers[c])
            m_headers[c]->setGeometry(x[c] + m_headerRect.left(), m_headerRect.top(),
                m_headerWidths[c], m_headerRect.height());
}
