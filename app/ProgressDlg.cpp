/*
 * Keeps a step count against a total and shows it as a percentage in a small modeless window.
 * Create builds the window and sets the total, and ShowCentered starts the count again at 0 before
 * showing it. Changes of the count end in ShowBar, which turns it into 0 to 100 through Percent,
 * so the bar's range does not depend on the total.
 */
#include "app/ProgressDlg.h"

#include "app/AppLife.h"
#include "platform/TextCodec.h"

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

CProgressDlg::CProgressDlg(QWidget* parent)
    : m_parent(parent)
{
}

CProgressDlg::~CProgressDlg() = default;

int CProgressDlg::Percent(DWORD step, DWORD steps)
{
    if (steps == 0)
        steps = 1;
    // Computed in double, so a large step cannot overflow a DWORD when scaled: 1 of 3 gives 33,
    // and 7 of 5 is cut to 100.
    double percent = std::floor(static_cast<double>(step) / static_cast<double>(steps) * 100.0);
    return percent >= 100.0 ? 100 : static_cast<int>(percent);
}

BOOL CProgressDlg::Create(const std::string& text, int steps)
{
    m_text = text;
    // The label, bar and layout are children of this dialog and are freed with it.
    m_window = std::make_unique<QDialog>(m_parent);
    m_window->setModal(false);
    m_window->setWindowTitle(AnsiToQString(AppLife().GetProductName()));
    auto* layout = new QVBoxLayout(m_window.get());
    m_label = new QLabel(AnsiToQString(m_text), m_window.get());
    m_bar = new QProgressBar(m_window.get());
    m_bar->setRange(0, 100);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    m_steps = steps > 0 ? static_cast<DWORD>(steps) : 1;
    return TRUE;
}

void CProgressDlg::ShowCentered()
{
    if (!m_window)
        return;
    Reset();
    // The size has to be settled first, as the centring below uses it.
    m_window->adjustSize();
    QRect around = m_parent ? m_parent->frameGeometry()
                            : (m_window->screen() ? m_window->screen()->availableGeometry() : QRect());
    if (around.isValid()) {
        QRect r = m_window->frameGeometry();
        r.moveCenter(around.center());
        m_window->move(r.topLeft());
    }
    m_window->show();
}

void CProgressDlg::Hide()
{
    if (m_window)
        m_window->hide();
}

void CProgressDlg::SetText(const std::string& text)
{
    m_text = text;
    if (m_label)
        m_label->setText(AnsiToQString(m_text));
}

void CProgressDlg::Reset()
{
    m_step = 0;
    ShowBar();
}

void CProgressDlg::Complete()
{
    m_step = m_steps;
    ShowBar();
}

void CProgressDlg::SetStep(DWORD step)
{
    m_step = step;
    ShowBar();
}

void CProgressDlg::StepBy(int count)
{
    if (!m_window)
        return;
    // A negative count steps back through unsigned wrap-around: 5 and -2 give 3.
    m_step += static_cast<DWORD>(count);
    ShowBar();
}

int CProgressDlg::GetPercent() const
{
    return m_bar ? m_bar->value() : 0;
}

void CProgressDlg::ShowBar()
{
    if (m_bar)
        m_bar->setValue(Percent(m_step, m_steps));
}
