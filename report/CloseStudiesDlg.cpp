/*
 * Shows check boxes for each study and keeps them and the caller's entries in step. The dialog's
 * constructor sizes the strip, gives it its units and then calls Populate, an order the strip
 * needs because Populate compares its height with that of the rows. A click goes through
 * OnBoxClicked, which reads the row's boxes into its entry, applies the tie between status and
 * sending, and writes the entry back to the boxes. Entries change at once on each click, so the
 * caller must tell OK from the other buttons by the dialog's result. The entries vector must
 * outlive the dialog and keep its size meanwhile.
 */
#include "report/CloseStudiesDlg.h"

#include "data/DcvStudy.h"
#include "platform/TextCodec.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>

namespace
{

// Null for any other status; Populate then leaves the caption at a plain "Set Status".
const char* StatusName(int status)
{
    switch (status) {
    case 20:
        return "Viewed";
    case 50:
        return "Read";
    case 60:
        return "Dictated";
    case 80:
        return "Preliminary";
    case 100:
        return "Final";
    default:
        return nullptr;
    }
}

// The order is that of Row::boxes and of the value arrays below. The bases lie 100 apart and
// kMostRows is 100, so the ids of two kinds never meet: row 99 of the first is 3399, and the next
// begins at 3400.
constexpr int kBoxIds[4] = { kIdDeleteLocalBox, kIdSaveLocalBox, kIdSendBox, kIdSetStatusBox };

} // namespace

// ---- The strip ----

CStudyReportStrip::CStudyReportStrip(
    CCloseStudiesDlg* dialog, std::vector<CCloseStudyEntry>* entries)
    : QFrame(dialog)
    , m_pDialog(dialog)
    , m_pEntries(entries)
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    // Entries past the first kMostRows get no row, and Populate leaves them as they were.
    m_rowCount = static_cast<int>(std::min<std::size_t>(entries->size(), kMostRows));
    m_pScroll = new QScrollBar(Qt::Vertical, this);
    m_pScroll->hide();
    connect(m_pScroll, &QScrollBar::valueChanged, this, [this](int value) { OnScroll(value); });
}

int CStudyReportStrip::SetUnitSize(int width, int height)
{
    m_unitWidth = width;
    m_unitHeight = height;
    // A row is two units high, with two width units free above and below all rows: 3 rows with
    // units of 6 by 20 give (60 + 12) * 2 = 144 pixels.
    return (m_rowCount * m_unitHeight + 2 * m_unitWidth) * 2;
}

int CStudyReportStrip::ClientWidth() const
{
    // Asks isHidden and not isVisible, because a shown child still counts as invisible until the
    // dialog itself is on screen, and Populate runs before that.
    return contentsRect().width() - (!m_pScroll->isHidden() ? m_pScroll->width() : 0);
}

void CStudyReportStrip::Populate()
{
    const int content = (m_rowCount * m_unitHeight + 2 * m_unitWidth) * 2;
    const int client = contentsRect().height();
    if (client < content) {
        // The bar's value is the pixel offset of the content: 500 pixels of rows in a client
        // height of 344 scroll from 0 to 156.
        m_pScroll->setRange(0, content - client);
        m_pScroll->setPageStep(m_unitHeight);
        m_pScroll->setSingleStep(1);
        m_pScroll->setValue(0);
        m_pScroll->show();
    }
    m_rows.assign(static_cast<std::size_t>(m_rowCount), Row());
    for (int r = 0; r < m_rowCount; ++r) {
        CCloseStudyEntry& entry = (*m_pEntries)[static_cast<std::size_t>(r)];
        entry.row = r;
        // Deleting and saving are preset here, over whatever the caller put in; send and setStatus
        // keep the caller's values. A local file presets deletion even when the row gets no box
        // for it.
        entry.deleteLocal = entry.hasLocalFile || entry.canDeleteLocal ? 1 : 0;
        entry.saveLocal = entry.canSaveLocal;
        Row& row = m_rows[static_cast<std::size_t>(r)];
        row.name = new QLabel(
            entry.study ? AnsiToQString(entry.study->GetTitle()) : QString(), this);
        row.name->setTextFormat(Qt::PlainText);
        row.name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Listens to clicked, which setChecked does not emit, so WriteChoices can set boxes
        // without calling OnBoxClicked again. Row and kind are captured by value since both are
        // gone when the click comes.
        const auto make = [&](int which, const QString& caption) {
            auto* box = new QCheckBox(caption, this);
            box->setObjectName(QString::number(kBoxIds[which] + r));
            connect(box, &QCheckBox::clicked, this, [this, r, which] { OnBoxClicked(r, which); });
            row.boxes[static_cast<std::size_t>(which)] = box;
        };
        // A row offers one thing: deleting, else saving, else the pair of sending and setting the
        // status. The other boxes stay null, and the code that walks them must allow for that.
        if (entry.canDeleteLocal) {
            make(0, "Delete locally saved report");
        } else if (entry.canSaveLocal) {
            make(1, "Save the report locally to the hard disk");
        } else {
            make(2, "Send Report");
            QString status = "Set Status";
            // With a proposed status of 80 this reads "Set Status to Preliminary". It is decided
            // once; later clicks leave the caption alone.
            if (entry.setStatus && StatusName(entry.proposedStatus))
                status += QString(" to %1").arg(StatusName(entry.proposedStatus));
            make(3, status);
        }
        WriteChoices(r);
    }
    Layout(0, TRUE);
    // Until now m_rowCount was set but m_rows was empty, so a resize or scroll that called Layout
    // would have indexed past its end.
    m_initialized = TRUE;
}

// Places everything for a scroll offset. Only Populate passes TRUE for enable; scrolling and
// resizing pass FALSE and so keep the enabled states that clicks have set.
void CStudyReportStrip::Layout(int offset, BOOL enable)
{
    m_offset = offset;
    const QRect client = contentsRect();
    if (!m_pScroll->isHidden()) {
        // The bar must have its width before ClientWidth is called, which subtracts it.
        const int bar = m_pScroll->sizeHint().width();
        m_pScroll->setGeometry(client.right() - bar + 1, client.top(), bar, client.height());
    }
    const int W = ClientWidth();
    const int x0 = client.left();
    const int w = m_unitWidth;
    const int h = m_unitHeight;
    int y = client.top() + 2 * w - offset;
    for (int r = 0; r < m_rowCount; ++r, y += 2 * h) {
        const CCloseStudyEntry& entry = (*m_pEntries)[static_cast<std::size_t>(r)];
        Row& row = m_rows[static_cast<std::size_t>(r)];
        // For a client width of 600 and a unit of 6, the name runs from 12 to 294, Send Report
        // from 300 to 438 and Set Status from 444 to 576. A delete or save box takes 300 to 582.
        row.name->setGeometry(x0 + 2 * w, y, W / 2 - 3 * w, 2 * h);
        row.name->show();
        const auto place = [&](int which, int x, int width, bool on) {
            QCheckBox* box = row.boxes[static_cast<std::size_t>(which)];
            if (!box)
                return;
            box->setGeometry(x, y, width, 2 * h);
            box->show();
            if (enable)
                box->setEnabled(on);
        };
        place(0, x0 + W / 2, W / 2 - 3 * w, entry.canDeleteLocal);
        place(1, x0 + W / 2, W / 2 - 3 * w, entry.canSaveLocal);
        place(2, x0 + W / 2, W / 4 - 2 * w,
            entry.canSend && !(entry.setStatus && !entry.sendIndependent));
        place(3, x0 + 2 * w + (W / 2 - 3 * w) + W / 4, W / 4 - 3 * w, entry.canSetStatus);
    }
    update();
}

void CStudyReportStrip::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    if (m_initialized)
        Layout(m_offset, FALSE);
}

QCheckBox* CStudyReportStrip::GetBox(int id) const
{
    for (int which = 0; which < 4; ++which) {
        // Id 3502 gives 202 and 102 for the first two kinds, both beyond the last possible row,
        // and then 2 for the third: the send box of row 2.
        const int r = id - kBoxIds[which];
        if (r >= 0 && r < m_rowCount)
            return m_rows[static_cast<std::size_t>(r)].boxes[static_cast<std::size_t>(which)];
    }
    return nullptr;
}

void CStudyReportStrip::WriteChoices(int r)
{
    const CCloseStudyEntry& entry = (*m_pEntries)[static_cast<std::size_t>(r)];
    const int values[4] = { entry.deleteLocal, entry.saveLocal, entry.send, entry.setStatus };
    for (int which = 0; which < 4; ++which)
        if (QCheckBox* box = m_rows[static_cast<std::size_t>(r)].boxes[static_cast<std::size_t>(which)])
            box->setChecked(values[which] != 0);
}

void CStudyReportStrip::ReadChoices(int r)
{
    CCloseStudyEntry& entry = (*m_pEntries)[static_cast<std::size_t>(r)];
    // A choice without a box is left as it is, so presets for boxes not shown survive a click.
    int* values[4] = { &entry.deleteLocal, &entry.saveLocal, &entry.send, &entry.setStatus };
    for (int which = 0; which < 4; ++which)
        if (QCheckBox* box = m_rows[static_cast<std::size_t>(r)].boxes[static_cast<std::size_t>(which)])
            *values[which] = box->isChecked() ? 1 : 0;
}

void CStudyReportStrip::OnBoxClicked(int r, int which)
{
    if (r < 0 || r >= m_rowCount)
        return;
    // The box has flipped itself already: its state is the new choice.
    ReadChoices(r);
    CCloseStudyEntry& entry = (*m_pEntries)[static_cast<std::size_t>(r)];
    const Row& row = m_rows[static_cast<std::size_t>(r)];
    // When the status carries the report with it, a click on it sets send to canSend and locks the
    // send box while the status stays ticked. Unticking frees the box but leaves it ticked, for
    // the user to decide.
    if (which == 3 && !entry.sendIndependent) {
        entry.send = entry.canSend;
        if (row.boxes[2])
            row.boxes[2]->setEnabled(entry.canSend && !entry.setStatus);
    }
    WriteChoices(r);
}

void CStudyReportStrip::OnScroll(int position)
{
    if (m_initialized)
        Layout(position, FALSE);
}

// ---- The dialog ----

CCloseStudiesDlg::CCloseStudiesDlg(std::vector<CCloseStudyEntry>* entries, QWidget* parent)
    : QDialog(parent)
    , m_pEntries(entries)
{
    setWindowTitle(" Close studies");
    // Dialog units from the dialog's font, as the template's layout counts them.
    const QFontMetrics metrics(font());
    // Dialog units are quarters of the average character width and eighths of the height.
    // Multiplying first keeps the fraction: with a width of 7, x(590) is 4130 / 4 = 1032.
    const int baseX = std::max(1, metrics.averageCharWidth());
    const int baseY = std::max(1, metrics.height());
    const auto x = [&](int units) { return units * baseX / 4; };
    const auto y = [&](int units) { return units * baseY / 8; };
    m_pStrip = new CStudyReportStrip(this, entries);
    m_pStrip->setObjectName(QString::number(kIdCloseStudiesStrip));
    // Sizes are differences of edges, so rounding cannot move the strip's right edge away from
    // x(590), where the buttons end too.
    m_pStrip->setGeometry(x(10), y(10), x(590) - x(10), y(182) - y(10));
    m_pStrip->SetUnitSize(x(4), y(10));
    m_pStrip->Populate();

    // The buttons end where the template has them, each at least as wide as its text needs (a
    // wider font would cut the first and last letters off).
    const auto button = [&](const char* caption, int result) {
        auto* b = new QPushButton(caption, this);
        // done closes the dialog with the button's own code, which tells the caller which of the
        // three was pressed.
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        return b;
    };
    QPushButton* const buttons[] = { button("OK", IDOK),
        button("Ignore changes", kCloseIgnoreChanges), button("Cancel", IDCANCEL) };
    buttons[0]->setDefault(true);
    // Placed from right to left, so a button that needs more than its 60 units pushes the ones
    // before it to the left and the right edge stays put.
    int right = x(590);
    for (int i = 2; i >= 0; --i) {
        const int width = std::max(x(60), buttons[i]->sizeHint().width());
        right -= width;
        buttons[i]->setGeometry(right, y(190), width, y(14));
        right -= x(5);
    }
    setFixedSize(x(600), y(212));
}
