/*
 * Shows a composed report on screen, page by page, before it is printed. The dialog scales the
 * page to the screen, has the job prepare output for the view at that scale, and the view then
 * paints whichever page is current. Changing the images per row composes the report again and
 * returns to page 1. Both ways out through the buttons end the job's output first and leave the
 * decision in m_print; the printing itself is not started here.
 */
#include "print/ReportPreviewDlg.h"

#include "print/ReportPrintDoc.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

constexpr int kDefaultScreenSide = 1000; // when the screen cannot be measured
// These texts are also the data: OnSelectImagesPerRow parses the chosen one, so a new entry must
// start with a number or mean the original layout.
constexpr const char* kImagesPerRow[] = { "as original", "0", "1", "2", "3", "4", "5" };

} // namespace

CReportPrevView::CReportPrevView(CReportPrintDoc* job, CReportPreviewDlg* dialog, QWidget* parent)
    : QWidget(parent)
    , m_job(job)
    , m_dialog(dialog)
{
}

void CReportPrevView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // Without prepared output the job is not asked to draw, and the page stays blank white.
    if (!m_dialog->m_valid)
        return;
    CPrintDC dc(this, &painter);
    m_job->DrawPage(m_dialog->m_currentPage, &dc);
}

// Expects a job that already holds its pages: they are prepared here but not composed. The job and
// the printer DC are only borrowed, so both must outlive the dialog.
CReportPreviewDlg::CReportPreviewDlg(CReportPrintDoc* job, CPrintDC* printerDC, QWidget* parent)
    : QDialog(parent)
    , m_job(job)
    , m_printerDC(printerDC)
{
    setWindowTitle(QStringLiteral(" Print preview"));
    m_prev = new QPushButton(QStringLiteral("Prev"), this);
    m_next = new QPushButton(QStringLiteral("Next"), this);
    m_label = new QLabel(QStringLiteral("images in a row:"), this);
    m_list = new QComboBox(this);
    for (const char* entry : kImagesPerRow)
        m_list->addItem(QString::fromLatin1(entry));
    m_list->setCurrentIndex(0);
    m_printButton = new QPushButton(QStringLiteral("Print"), this);
    m_printButton->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_view = new CReportPrevView(job, this, this);

    auto* top = new QHBoxLayout;
    top->addWidget(m_prev);
    top->addWidget(m_next);
    top->addSpacing(m_prev->sizeHint().width() / 4);
    top->addWidget(m_label);
    top->addWidget(m_list);
    top->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_cancel);
    bottom->addStretch();
    bottom->addWidget(m_printButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_view, 0, Qt::AlignHCenter);
    layout->addLayout(bottom);

    // The page fits in 80 % of the screen less the bands of buttons.
    int maxW = kDefaultScreenSide, maxH = kDefaultScreenSide;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        maxW = int(0.8 * screen->geometry().width());
        maxH = int(0.8 * screen->geometry().height());
    }
    const int bands = std::max({ m_list->sizeHint().height(), m_prev->sizeHint().height(),
                          m_label->sizeHint().height() })
        + 2 * m_printButton->sizeHint().height() + 4 * layout->spacing()
        + layout->contentsMargins().top() + layout->contentsMargins().bottom();
    const int aw = maxW - layout->contentsMargins().left() - layout->contentsMargins().right();
    const int ah = maxH - bands;
    const int W = job->GetPageWidth(), H = job->GetPageHeight();
    if (aw > 0 && ah > 0 && W > 0 && H > 0) {
        // The tighter direction decides, so the whole page fits undistorted. A 1000 x 2000 page in
        // a 1500 x 800 area gives min(1.5, 0.4) = 0.4 and a 400 x 800 view.
        m_scale = std::min(double(aw) / W, double(ah) / H);
        const int pw = int(std::floor(W * m_scale)), ph = int(std::floor(H * m_scale));
        if (pw > 0 && ph > 0) {
            m_view->setFixedSize(pw, ph);
            CPrintDC viewDC(m_view, nullptr);
            m_valid = m_job->PrepareOutput(&viewDC, m_scale) ? 1 : 0;
            m_currentPage = 1;
        }
    }
    UpdateButtons();

    connect(m_prev, &QPushButton::clicked, this, [this] { OnPrev(); });
    connect(m_next, &QPushButton::clicked, this, [this] { OnNext(); });
    connect(m_printButton, &QPushButton::clicked, this, [this] { OnPrint(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    // The activated signal comes only from the user's choice, so setCurrentIndex in the handler
    // does not call it again. It also comes when the same entry is picked, which the handler
    // filters out through m_lastSelection.
    connect(
        m_list, &QComboBox::activated, this, [this](int index) { OnSelectImagesPerRow(index); });
}

CReportPreviewDlg::~CReportPreviewDlg() = default;

void CReportPreviewDlg::OnSelectImagesPerRow(int index)
{
    if (!m_valid || index == m_lastSelection || index < 0 || index >= m_list->count())
        return;
    m_list->setCurrentIndex(index);
    int perRow = 0;
    const QByteArray text = m_list->itemText(index).trimmed().toLatin1();
    // "as original" does not parse, giving (true, 0); "0" gives (false, 0) and "3" gives (false,
    // 3).
    const bool number = std::sscanf(text.constData(), "%d", &perRow) == 1;
    // The output prepared from the old pages ends before those pages are deleted, and the new
    // choice must be set before Compose runs.
    m_job->EndOutput();
    m_job->DeletePages();
    m_job->ChooseImagesPerRow(!number, perRow);
    CPrintDC viewDC(m_view, nullptr);
    // Composing uses the printer's DC, while the view's DC serves only the display, at the scale
    // fixed in the constructor. If composing fails, nothing is prepared and only Cancel stays
    // enabled.
    m_valid = m_job->Compose(m_printerDC) && m_job->PrepareOutput(&viewDC, m_scale) ? 1 : 0;
    m_currentPage = 1;
    m_view->update();
    m_lastSelection = index;
    UpdateButtons();
    focusNextChild();
}

void CReportPreviewDlg::OnPrev()
{
    if (!m_valid)
        return;
    // There is no range check here: UpdateButtons keeps the page within bounds by disabling Prev
    // on page 1 and Next on the last page.
    --m_currentPage;
    UpdateButtons();
    m_view->update();
}

void CReportPreviewDlg::OnNext()
{
    if (!m_valid)
        return;
    ++m_currentPage;
    UpdateButtons();
    m_view->update();
}

void CReportPreviewDlg::UpdateButtons()
{
    m_prev->setEnabled(m_valid && m_currentPage > 1);
    m_next->setEnabled(m_valid && m_currentPage < m_job->GetPageCount());
    m_printButton->setEnabled(m_valid != 0);
    m_cancel->setEnabled(true);
}

void CReportPreviewDlg::OnPrint()
{
    m_job->EndOutput();
    m_print = 1;
    done(QDialog::Accepted);
}

void CReportPreviewDlg::OnCancel()
{
    m_job->EndOutput();
    m_print = 0;
    done(QDialog::Rejected);
}
