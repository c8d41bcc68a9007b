/*
 * Shows the composed print pages on screen and lets the user lay them out again with another grid
 * or image range. CMyPreview draws a page once into a bitmap and copies that bitmap on repaint.
 * The dialog expects a job that is already composed, as its constructor reads the page size and
 * prepares the output without composing. From then on m_valid tells whether there are pages ready
 * to draw, and the buttons follow it. Accepting the dialog only returns IDOK; printing is left to
 * the caller.
 */
#include "print/ImagePreviewDlg.h"

#include "app/AppDialogs.h"
#include "base/ResourceStrings.h"
#include "print/ImagePrintDoc.h"
#include "settings/IntRangeEdit.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace
{

constexpr UINT kRangesIncorrect = 40186;
constexpr int kPreviewSide = 480; // the preview area's longer side in pixels
constexpr int kGridChars = 4;

// An edit with its up and down arrows, the arrows stepping it within its range.
CIntRangeEdit* AddSteppedEdit(QGridLayout* grid, int row, const char* label, QWidget* parent)
{
    // The parent owns these widgets and deletes them, so callers must not delete the returned
    // edit.
    auto* edit = new CIntRangeEdit(parent);
    auto* up = new QToolButton(parent);
    auto* down = new QToolButton(parent);
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    QObject::connect(up, &QToolButton::clicked, edit, [edit] { edit->AddValue(1); });
    QObject::connect(down, &QToolButton::clicked, edit, [edit] { edit->AddValue(-1); });
    grid->addWidget(new QLabel(QString::fromLatin1(label), parent), row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(up, row, 2);
    grid->addWidget(down, row, 3);
    return edit;
}

} // namespace

CMyPreview::~CMyPreview()
{
    // The device refers to the painter and the painter to the bitmap, so they are released in that
    // order.
    m_dc.reset();
    m_painter.reset();
}

bool CMyPreview::CreateOffscreen()
{
    // The old painter has to go before its bitmap is replaced, as a painter must not stay active
    // on an image that is being destroyed.
    m_dc.reset();
    m_painter.reset();
    // An image with a zero side would be null, so each side is at least one pixel.
    m_bitmap = QImage(std::max(width(), 1), std::max(height(), 1), QImage::Format_RGB32);
    if (m_bitmap.isNull())
        return false;
    m_bitmap.fill(Qt::white);
    m_painter = std::make_unique<QPainter>(&m_bitmap);
    m_dc = std::make_unique<CPrintDC>(&m_bitmap, m_painter.get());
    return true;
}

void CMyPreview::ShowPage(int n)
{
    if (!m_painter)
        return;
    // The fill goes through the painter's transform; with one left over from the last page, part
    // of the old picture could remain.
    m_painter->resetTransform();
    m_painter->fillRect(m_bitmap.rect(), Qt::white);
    if (m_job)
        m_job->DrawPage(n, m_dc.get());
    // This only schedules a repaint; paintEvent copies the bitmap later.
    update();
}

void CMyPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_bitmap.isNull())
        painter.fillRect(rect(), Qt::white);
    else
        painter.drawImage(0, 0, m_bitmap);
}

CImagePreviewDlg::CImagePreviewDlg(CImagePrintDoc* job, CPrintDC* printerDC, int imageCount,
    int first, int last, int rows, int maxRows, int columns, int maxColumns, QWidget* parent)
    : QDialog(parent)
    , m_job(job)
    , m_printerDC(printerDC)
{
    setWindowTitle(QStringLiteral(" Print preview"));
    m_printButton = new QPushButton(QStringLiteral("Print"), this);
    m_printButton->setDefault(true);
    m_closeButton = new QPushButton(QStringLiteral("Close"), this);
    m_prevButton = new QPushButton(QStringLiteral("Prev page"), this);
    m_nextButton = new QPushButton(QStringLiteral("Next page"), this);
    m_applyButton = new QPushButton(QStringLiteral("Apply"), this);

    auto* gridBox = new QGroupBox(QStringLiteral("Grid"), this);
    auto* gridLayout = new QGridLayout(gridBox);
    m_columnsEdit = AddSteppedEdit(gridLayout, 0, "Columns:", gridBox);
    m_rowsEdit = AddSteppedEdit(gridLayout, 1, "Rows:", gridBox);
    gridLayout->addWidget(m_applyButton, 2, 0, 1, 4);
    auto* rangeBox = new QGroupBox(QStringLiteral("Image ranges"), this);
    auto* rangeLayout = new QGridLayout(rangeBox);
    m_fromEdit = AddSteppedEdit(rangeLayout, 0, "From:", rangeBox);
    m_toEdit = AddSteppedEdit(rangeLayout, 1, "To:", rangeBox);

    m_fromEdit->SetRange(1, imageCount, 0);
    m_toEdit->SetRange(1, imageCount, 0);
    m_fromEdit->SetValue(first);
    m_toEdit->SetValue(last);
    m_columnsEdit->SetRange(1, maxColumns, kGridChars);
    m_rowsEdit->SetRange(1, maxRows, kGridChars);
    m_columnsEdit->SetValue(columns);
    m_rowsEdit->SetValue(rows);

    // The page fitted into the preview area, centred.
    m_view = new CMyPreview(this);
    m_view->SetJob(job);
    const int W = job->GetPageWidth(), H = job->GetPageHeight();
    if (W > 0 && H > 0) {
        // The smaller ratio makes both sides fit. A page of 1920 by 3840 gives 0.25 and 0.125, so
        // the scale is 0.125 and the view 240 by 480. A page without a size leaves the scale at 0,
        // and the preview then stays invalid.
        m_scale = std::min(double(kPreviewSide) / W, double(kPreviewSide) / H);
        if (m_scale > 0)
            m_view->setFixedSize(int(std::floor(W * m_scale)), int(std::floor(H * m_scale)));
    }

    auto* side = new QVBoxLayout;
    side->addWidget(m_printButton);
    side->addWidget(m_closeButton);
    side->addWidget(m_prevButton);
    side->addWidget(m_nextButton);
    side->addWidget(gridBox);
    side->addWidget(rangeBox);
    side->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_view, 0, Qt::AlignCenter);
    layout->addLayout(side);

    UpdateButtons();
    // The order matters: the bitmap takes the view's size, fixed above, and PrepareOutput needs
    // the device that CreateOffscreen makes.
    if (m_scale > 0 && m_view->CreateOffscreen()
        && m_job->PrepareOutput(m_view->GetMemoryDC(), m_scale)) {
        m_valid = 1;
        m_currentPage = 1;
        m_view->ShowPage(1);
    }
    UpdateButtons();

    connect(m_prevButton, &QPushButton::clicked, this, [this] { OnPrevPage(); });
    connect(m_nextButton, &QPushButton::clicked, this, [this] { OnNextPage(); });
    connect(m_applyButton, &QPushButton::clicked, this, [this] { OnApply(); });
    connect(m_printButton, &QPushButton::clicked, this, [this] { OnPrint(); });
    connect(m_closeButton, &QPushButton::clicked, this, [this] { OnClose(); });
}

void CImagePreviewDlg::OnPrevPage()
{
    if (!m_valid)
        return;
    // The page number is not checked here; UpdateButtons keeps it in range by disabling the button
    // on the first page.
    m_view->ShowPage(--m_currentPage);
    UpdateButtons();
}

void CImagePreviewDlg::OnNextPage()
{
    if (!m_valid)
        return;
    m_view->ShowPage(++m_currentPage);
    UpdateButtons();
}

void CImagePreviewDlg::OnApply()
{
    const int from = m_fromEdit->GetValue(), to = m_toEdit->GetValue();
    // Checked before anything is released, so a wrong range leaves the present pages and preview
    // untouched.
    if (to < from) {
        AppDialogs().MessageBoxOwned(this, LoadResourceString(kRangesIncorrect), nullptr, MB_OK);
        return;
    }
    // The output is ended while its pages still exist, and m_valid is cleared before composing, so
    // a failure at any later step leaves paging, Print and Apply disabled.
    m_job->EndOutput();
    m_job->DeletePages();
    m_valid = 0;
    m_job->SetLayout(m_rowsEdit->GetValue(), m_columnsEdit->GetValue(), from, to);
    // Composes for the printer's device, so the layout is the one to be printed; only the output
    // is then prepared for the screen at the preview scale.
    if (m_job->Compose(m_printerDC)) {
        if (m_job->PrepareOutput(m_view->GetMemoryDC(), m_scale)) {
            m_valid = 1;
            m_currentPage = 1;
            m_view->ShowPage(1);
        } else {
            // Pages that were composed but cannot be shown are dropped, matching the cleared
            // m_valid.
            m_job->DeletePages();
        }
    }
    UpdateButtons();
}

void CImagePreviewDlg::UpdateButtons()
{
    // Testing m_valid first means the page count is asked for only while there are pages.
    m_nextButton->setEnabled(m_valid && m_currentPage < m_job->GetPageCount());
    m_prevButton->setEnabled(m_valid && m_currentPage > 1);
    m_printButton->setEnabled(m_valid != 0);
    m_applyButton->setEnabled(m_valid != 0);
    m_closeButton->setEnabled(true);
}
