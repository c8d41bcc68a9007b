// The report card's structure: its controls, the page layout, the drawing, the block lists and
// the conversions through its hidden editor.
#include "report/ReportPanel.h"

#include "annotations/DrawingRoutines.h"
#include "app/QBApp.h"
#include "app/ReportText.h"
#include "base/DicomTextForms.h"
#include "base/LockHolder.h"
#include "data/DcvStudy.h"
#include "frames/CardFrame.h"
#include "report/FindReplaceDlg.h"
#include "report/RichEditCtrlEx.h"
#include "report/RtfConverter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>

#include <cstdlib>

namespace
{

const char* const kReportRadioCaptions[]
    = { "Unviewed", "Viewed", "Read", "Dictated", "Preliminary", "Final" };
const char* const kRadiologistSample = "Radiologist: 123456789012345678901234";
const char* const kReportDateSample = "Report Date: mm/dd/yyyy hh:mm XXX/XXX/XXXXX XXX:XXX";
// The date fields cover these characters of the date sample.
const int kDateSpans[5][2] = { { 30, 33 }, { 34, 37 }, { 38, 43 }, { 44, 47 }, { 48, 51 } };

QRect Span(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}

int Right(const QRect& r) { return r.x() + r.width(); }
int Bottom(const QRect& r) { return r.y() + r.height(); }

QColor ToColor(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

std::string FreeText(char* text)
{
    std::string result = text ? text : "";
    std::free(text);
    return result;
}

std::string First5(const std::string& text) { return text.substr(0, 5); }

} // namespace

// ---- Construction ----

CReportPanel::CReportPanel()
    : CReportPanel(kCardReport, 'R')
{
}

CReportPanel::CReportPanel(int kind, char letter)
    : CCardPanel(kind, letter)
{
    m_defaultCharFormat = DefaultCharFormat();
    Create();
}

QAbstractButton* CReportPanel::MakeButton(int id, const char* caption, ButtonKind kind)
{
    QAbstractButton* button = nullptr;
    if (kind == kCheck)
        button = new QCheckBox(QString::fromLatin1(caption), viewport());
    else if (kind == kRadio)
        button = new QRadioButton(QString::fromLatin1(caption), viewport());
    else
        button = new QPushButton(QString::fromLatin1(caption), viewport());
    button->setObjectName(QString::number(id));
    // The card sets and clears the checks itself, after its questions.
    button->setAutoExclusive(false);
    if (kind != kPush)
        button->setCheckable(true);
    button->setGeometry(0, 0, m_buttonWidth, m_buttonHeight);
    button->hide();
    return button;
}

CEditReport* CReportPanel::CreateSectionEditor(int id)
{
    auto* editor = new CEditReport(viewport());
    editor->setObjectName(QString::number(id));
    editor->SetMargins(10, 10);
    editor->SetTextLimit(m_textLimit);
    editor->SetTabStops(m_tabSpacing);
    editor->SetModified(FALSE);
    QObject::connect(
        editor, &CEditReport::FocusEntered, this, [this](CEditReport* e) { OnEditorFocus(e); });
    QObject::connect(
        editor, &CEditReport::FocusLeft, this, [this](CEditReport* e) { OnEditorLeft(e); });
    QObject::connect(editor, &CRichEditCtrlEx::ContentChanged, this,
        [this, editor] { OnEditorChanged(editor); });
    return editor;
}

void CReportPanel::Create()
{
    m_pCompact = static_cast<QPushButton*>(MakeButton(kIdCompact, "Compact", kPush));
    m_pSend = static_cast<QPushButton*>(MakeButton(kIdSendReport, "Send report", kPush));
    m_pReload = static_cast<QPushButton*>(MakeButton(kIdReloadReport, "Reload report", kPush));
    m_pRestore
        = static_cast<QPushButton*>(MakeButton(kIdRestoreSaved, "Restore saved report", kPush));
    m_pDictation = static_cast<QPushButton*>(MakeButton(kIdDictation, "", kPush));
    m_pNormal = static_cast<QCheckBox*>(MakeButton(kIdNormal, "Normal", kCheck));
    QObject::connect(m_pCompact, &QPushButton::clicked, this, [this] { OnCompact(); });
    QObject::connect(m_pSend, &QPushButton::clicked, this, [this] { OnSendReport(); });
    QObject::connect(m_pReload, &QPushButton::clicked, this, [] { g_app.ReloadPanelReport(); });
    QObject::connect(m_pRestore, &QPushButton::clicked, this, [this] { RestoreSaved(); });
    QObject::connect(m_pDictation, &QPushButton::clicked, this, [this] { OnDictationButton(0); });
    QObject::connect(m_pNormal, &QCheckBox::clicked, this, [this] { OnNormalClickedBox(0); });

    // The buttons fit the longest dictation caption in the panel's font.
    const QFontMetrics metrics(font());
    const int width = metrics.horizontalAdvance(QStringLiteral("  Dictation: 9999.99 sec  "));
    const int h = metrics.height();
    m_buttonWidth = std::max(120, width);
    m_buttonHeight = std::max(24, h + h * 3 / 4);
    m_radioWidth = m_buttonWidth - 20;
    m_radioHeight = m_buttonHeight;
    m_sectionLeft = m_buttonWidth + 20;
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*> {
             m_pCompact, m_pSend, m_pReload, m_pRestore, m_pDictation, m_pNormal })
        button->setGeometry(0, 0, m_buttonWidth, m_buttonHeight);

    for (int i = 0; i < 6; ++i) {
        m_radios[static_cast<std::size_t>(i)] = static_cast<QRadioButton*>(
            MakeButton(kIdFirstStateRadio + i, kReportRadioCaptions[i], kRadio));
        m_radios[static_cast<std::size_t>(i)]->setGeometry(0, 0, m_radioWidth, m_radioHeight);
        QObject::connect(m_radios[static_cast<std::size_t>(i)], &QRadioButton::clicked, this,
            [this, i] {
                if (i == 5) {
                    OnReportFinalButton();
                } else {
                    OnReportStateButton(i);
                    if (m_pReport)
                        m_pReport->SetCurrentInterpretation(0, FALSE);
                }
            });
    }
    m_statusGroup = QRect(0, 0, std::max(m_radioWidth + 20, m_buttonWidth),
        std::max(6 * m_radioHeight + 20, 160));

    m_pConverter = CreateSectionEditor(kIdConverter);
    m_pConverter->hide();
    CreateSpellChecker();
    const int kinds[] = { kSectionStudyNote, kSectionObservation, kSectionImpression,
        kSectionObservationNote };
    for (int i = 0; i < 4; ++i) {
        FixedSection& section = m_sections[static_cast<std::size_t>(i)];
        section.editor = CreateSectionEditor(kIdStudyNote + i);
        section.editor->SetKind(kinds[i], nullptr);
    }
    m_sections[0].editor->SetRichFormatting(FALSE);
    m_sections[3].editor->SetRichFormatting(FALSE);
    m_sections[1].editor->SetDefaultCharFormat(m_defaultCharFormat);
    m_sections[1].editor->GetDefaultCharFormat(m_defaultCharFormat);
    m_created = TRUE;
}

CReportPanel::~CReportPanel()
{
    // The editors go with the base widget: their focus notices must not reach this panel.
    for (CEditReport* editor : viewport()->findChildren<CEditReport*>())
        editor->disconnect(this);
    m_pFocused = nullptr;
    CloseFindDialog();
    DeleteDateControls();
    ClearInterpretationViews();
    RemoveAllFigureItems();
    SetReport(nullptr);
}

void CReportPanel::SetReport(CReport* report)
{
    if (report == m_pReport)
        return;
    if (report)
        report->AddRef();
    CReport* old = m_pReport;
    m_pReport = report;
    if (old)
        old->Release();
}

void CReportPanel::ForgetStudy(const CDcvStudy* study)
{
    if (!study || study != m_pStudy)
        return;
    // Nothing of the closing study stays: no block, no date field, no report reference.
    ClearInterpretationViews();
    DeleteDateControls();
    RemoveAllFigureItems();
    for (FixedSection& section : m_sections) {
        section.editor->SetStreamedText(std::string());
        section.editor->SetModified(FALSE);
    }
    m_pFocused = nullptr;
    m_pStudy = nullptr;
    SetReport(nullptr);
    if (ActsInRole() && g_app.m_pReportStudy == study)
        g_app.m_pReportStudy = nullptr;
}

void CReportPanel::AttachFrame(CCardFrame* frame)
{
    CCardPanel::AttachFrame(frame);
    InitKind(kCardReport);
    if (frame)
        frame->FitPanel();
}

void CReportPanel::CloseAll()
{
    DeleteDateControls();
    ClearInterpretationViews();
    RemoveAllFigureItems();
    CloseFindDialog();
    if (CCardFrame* frame = GetFrame())
        frame->hide();
}

BOOL CReportPanel::ActsInRole() const { return g_app.m_transcriptionMode ? FALSE : TRUE; }

void CReportPanel::UpdateTitle()
{
    std::string caption = CaptionBase();
    if (m_pReport)
        caption += " - " + g_app.GetCurrentPatientName();
    SetCaption(caption);
}

void CReportPanel::UpdateReloadCaption()
{
    BOOL request = FALSE;
    if (m_pReport) {
        const std::string lock = m_pReport->GetLockState();
        request = lock != "norights" && lock != "uneditable" && lock != "locked"
            && m_pReport->GetStatusCode() != 100;
    }
    m_pReload->setText(request ? QStringLiteral("Request lock") : QStringLiteral("Reload report"));
}

void CReportPanel::FitToParent()
{
    if (QWidget* parent = parentWidget())
        setGeometry(parent->rect());
}

void CReportPanel::resizeEvent(QResizeEvent* event)
{
    CCardPanel::resizeEvent(event);
    if (m_inLayout || width() <= 0 || height() <= 0 || isMinimized())
        return;
    if (QWidget* frame = window(); frame && frame->isMinimized())
        return;
    m_inLayout = TRUE;
    Layout();
    m_inLayout = FALSE;
}

void CReportPanel::RefreshCard(UINT hint)
{
    if (m_pStudy != g_app.GetCurrentStudy() && ActsInRole() && !m_inLayout) {
        m_inLayout = TRUE;
        UpdateFromActiveStudy();
        RebuildInterpretationViews();
        Layout();
        m_inLayout = FALSE;
    }
    CCardPanel::RefreshCard(hint);
}

void CReportPanel::Redraw(BOOL rebuildBlocks, BOOL rebuildFigures, BOOL resetScroll)
{
    if (!ActsInRole())
        return;
    if (rebuildBlocks)
        RebuildInterpretationViews();
    if (rebuildFigures)
        RebuildFigureItems();
    if (resetScroll)
        ScrollToPosition(QPoint(0, 0));
    Layout();
    // The report redraws its card when its masks change: "Send report" follows them.
    UpdateReportBarButtons();
    viewport()->update();
}

void CReportPanel::OnReportChanged(int flags)
{
    if (m_inLayout || !(flags & 4))
        return;
    m_inLayout = TRUE;
    Redraw(flags & 0x100 ? TRUE : FALSE, flags & 0x200 ? TRUE : FALSE, flags & 0x1000 ? TRUE : FALSE);
    m_inLayout = FALSE;
}

// ---- Blocks ----

CInterpretationView* CReportPanel::AddInterpretationView(CReportInterpretation* interpretation)
{
    CAppLockHolder lock(g_app.m_pReportDrawerListMutex);
    auto block = std::make_unique<CInterpretationView>(interpretation);
    if (!block->Create(this))
        return nullptr;
    m_blocks.push_back(std::move(block));
    return m_blocks.back().get();
}

CExternalReportView* CReportPanel::AddExternalReportView(CExternalReport* report)
{
    CAppLockHolder lock(g_app.m_pReportDrawerListMutex);
    auto block = std::make_unique<CExternalReportView>(report);
    if (!block->Create(this))
        return nullptr;
    m_externals.push_back(std::move(block));
    return m_externals.back().get();
}

void CReportPanel::ClearInterpretationViews()
{
    CAppLockHolder lock(g_app.m_pReportDrawerListMutex);
    if (m_pFocused && m_pFocused->GetOwnerBlock())
        m_pFocused = nullptr;
    // The report keeps working on an interpretation it still has (the blocks are built again
    // at once): falling back to the report proper would leave an open addendum for the approved
    // report, and moving the sound would stop a recording.
    if (m_pReport && !m_pReport->GetInterpretation(m_pReport->GetCurrentInterpretation(), FALSE))
        m_pReport->SetCurrentInterpretation(0, FALSE);
    m_blocks.clear();
    m_externals.clear();
}

CInterpretationView* CReportPanel::GetInterpretationView(int n) const
{
    if (n < 1 || static_cast<std::size_t>(n) > m_blocks.size())
        return nullptr;
    return m_blocks[static_cast<std::size_t>(n - 1)].get();
}

CInterpretationView* CReportPanel::FindInterpretationView(int number) const
{
    for (const auto& block : m_blocks)
        if (block->m_number == number)
            return block.get();
    return nullptr;
}

void CReportPanel::RebuildInterpretationViews()
{
    ClearInterpretationViews();
    UpdateFromActiveStudy();
    CAppLockHolder lock(g_app.m_pReportDrawerListMutex);
    if (!m_pReport)
        return;
    for (int position = 0; position < m_pReport->GetInterpretationCount(); ++position) {
        CReportInterpretation* interpretation = m_pReport->InterpretationAt(position);
        if (!interpretation || interpretation->m_kind != "AMENDMENT")
            continue;
        CInterpretationView* block = AddInterpretationView(interpretation);
        if (!block)
            continue;
        const int number = block->m_number;
        block->m_chosenState = m_pReport->GetInterpretationStateChoice(number);
        block->m_normal = m_pReport->IsNormal(number);
        block->m_pNormal->setChecked(block->m_normal != FALSE);
        block->m_textSection.wordCount = FormatReportWordCount(interpretation->m_textRich);
        block->m_pText->SetStreamedText(interpretation->m_textRich);
        block->m_pText->SetSel(0, 0);
        block->m_pText->SetModified(FALSE);
        block->m_noteSection.wordCount = FormatReportWordCount(interpretation->m_noteRich);
        block->m_pNote->SetStreamedText(interpretation->m_noteRich);
        block->m_pNote->SetSel(0, 0);
        block->m_pNote->SetModified(FALSE);
        UpdateStateControls(-1, number);
    }
    for (int i = 0; i < m_pReport->GetExternalReportCount(); ++i) {
        CExternalReport* external = m_pReport->GetExternalReport(i);
        if (!external)
            continue;
        if (CExternalReportView* view = AddExternalReportView(external)) {
            view->m_pEditor->SetStreamedText(external->m_text);
            view->m_pEditor->SetEditable(FALSE);
            view->m_pEditor->SetModified(FALSE);
        }
    }
    // The report bars offer the states of what the report now works on (a server's answer may
    // have moved it to an open addendum).
    TellBars(m_pReport->GetCurrentInterpretation());
}

void CReportPanel::DeleteDateControls() { m_pAuthor.reset(); }

CAuthorControls* CReportPanel::AuthorControlsOf(int number) const
{
    if (number == 0)
        return m_pAuthor.get();
    const CInterpretationView* block = FindInterpretationView(number);
    return block ? block->m_pAuthor.get() : nullptr;
}

CDateTimeRecord* CReportPanel::DateRecordOf(int number)
{
    if (number == 0)
        return &m_dateTime;
    CInterpretationView* block = FindInterpretationView(number);
    return block ? &block->m_dateTime : nullptr;
}

CEditReport* CReportPanel::GetSectionEditor(int kind) const
{
    if (kind >= kSectionStudyNote && kind <= kSectionObservationNote)
        return m_sections[static_cast<std::size_t>(kind - 1)].editor;
    return nullptr;
}

QAbstractButton* CReportPanel::GetButton(int id) const
{
    return viewport()->findChild<QAbstractButton*>(QString::number(id));
}

// ---- Layout ----

void CReportPanel::LayoutAuthorLines(QRect& block, std::unique_ptr<CAuthorControls>& controls,
    int interpretation, int number, int x, int y, std::string& radiologist,
    std::string& reportDate, std::string& approvedBy, std::string& approvalDate, int& lineHeight,
    int& approvalHeight, int& leftWidth)
{
    const QFontMetrics metrics(font());
    const std::string author = m_pReport ? m_pReport->GetAuthorName(interpretation) : "";
    const BOOL editable = m_pReport && CanEditInterpretation(interpretation) && !author.empty();
    CDateTimeRecord* record = DateRecordOf(number);
    if (editable && record) {
        if (!controls) {
            controls = std::make_unique<CAuthorControls>();
            controls->author = new QComboBox(viewport());
            controls->author->setObjectName(
                QString::number(number == 0 ? kIdAuthor : number + kBlockAuthorId));
            controls->author->addItem(QString::fromStdString(author));
            if (m_pStudy)
                for (const std::string& name : m_pStudy->GetRadiologistNames())
                    if (controls->author->findText(QString::fromStdString(name), Qt::MatchExactly)
                        < 0)
                        controls->author->addItem(QString::fromStdString(name));
            controls->author->model()->sort(0);
            controls->author->setCurrentIndex(
                controls->author->findText(QString::fromStdString(author), Qt::MatchExactly));
            QObject::connect(controls->author, &QComboBox::activated, this,
                [this, number](int) { OnAuthorChosen(number); });
            DicomDateFields fields;
            ParseDicomDate(m_pReport->GetRecordDate(interpretation).c_str(),
                m_pReport->GetRecordTime(interpretation).c_str(), &fields);
            record->values = { fields.month, fields.day, fields.year, fields.hour, fields.minute };
            for (int i = 0; i < 5; ++i) {
                auto* edit = new QLineEdit(viewport());
                edit->setObjectName(QString::number(
                    (number == 0 ? kIdFirstDate : number + kBlockFirstDateId) + i * (number ? 100 : 1)));
                edit->setAlignment(Qt::AlignCenter);
                edit->setText(QString::number(record->values[static_cast<std::size_t>(i)]));
                QObject::connect(edit, &QLineEdit::editingFinished, this,
                    [this, number, i] { OnDateFieldLeft(number, i); });
                controls->dates[static_cast<std::size_t>(i)] = edit;
            }
        }
        radiologist = kRadiologistSample;
        reportDate = kReportDateSample;
    } else {
        controls.reset();
        radiologist = "Radiologist: " + author;
        const std::string date = m_pReport ? m_pReport->GetRecordDate(interpretation) : "";
        const std::string time = m_pReport ? m_pReport->GetRecordTime(interpretation) : "";
        reportDate = "Report Date: " + FreeText(FormatDicomDate(date.c_str())) + " "
            + First5(FreeText(FormatDicomTime(time.c_str())));
    }
    const std::string approver = m_pReport ? m_pReport->GetApproverName(interpretation) : "";
    approvedBy.clear();
    approvalDate.clear();
    if (!approver.empty()) {
        const CReportInterpretation* it
            = m_pReport ? m_pReport->FindInterpretation(interpretation) : nullptr;
        approvedBy = "Approved by: " + approver;
        approvalDate = "Approval Date: "
            + FreeText(FormatDicomDate(it ? it->m_approvalDate.c_str() : ""))
            + " " + First5(FreeText(FormatDicomTime(it ? it->m_approvalTime.c_str() : "")));
    }
    lineHeight = metrics.height();
    approvalHeight = approvedBy.empty() ? 0 : metrics.height();
    leftWidth = std::max(metrics.horizontalAdvance(QString::fromStdString(radiologist)),
        metrics.horizontalAdvance(QString::fromStdString(approvedBy)));
    block = QRect(x, y, m_sectionWidth, lineHeight + approvalHeight);
    if (controls) {
        const QString sample = QString::fromLatin1(kRadiologistSample);
        const QString date = QString::fromLatin1(kReportDateSample);
        // The list drops down by itself here: the box is as high as its line.
        controls->authorRect = Span(x + metrics.horizontalAdvance(sample.left(13)), y,
            x + metrics.horizontalAdvance(sample), y + lineHeight);
        const int rightWidth = metrics.horizontalAdvance(date);
        const int dateX = x + m_sectionWidth - rightWidth;
        for (int i = 0; i < 5; ++i)
            controls->dateRects[static_cast<std::size_t>(i)]
                = Span(dateX + metrics.horizontalAdvance(date.left(kDateSpans[i][0])), y,
                    dateX + metrics.horizontalAdvance(date.left(kDateSpans[i][1])),
                    y + lineHeight);
        controls->block = block;
    }
}

void CReportPanel::LayoutLabelLine(CSectionRects& rects, const char* label, int y)
{
    const QFontMetrics metrics(font());
    rects.label = QRect(m_sectionLeft, y, m_sectionWidth, metrics.height() + 10);
    rects.count = rects.label;
    (void)label;
}

void CReportPanel::Layout()
{
    if (!m_created)
        return;
    const QFontMetrics metrics(font());
    const int W = m_buttonWidth;
    const int H = m_buttonHeight;
    const int J = m_sectionLeft;
    int available = viewport()->width() - W - 30;
    if (!verticalScrollBar()->isVisible())
        available -= style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int base = 2 * std::max((available - 20) / 12, 50);

    m_buttonRects[0] = Span(10, 10, W + 10, H + 10);
    m_buttonRects[1] = Span(10, H + 20, W + 10, 2 * H + 20);
    m_buttonRects[2] = Span(10, 2 * H + 20, W + 10, 3 * H + 20);
    m_buttonRects[3] = Span(10, 3 * H + 30, W + 10, 4 * H + 30);
    const int fourthBottom = Bottom(m_buttonRects[3]);

    int y = 0;
    if (m_pStudy && m_pReport) {
        auto header = [this](CDcvStudy::HeaderText which) { return m_pStudy->GetHeaderText(which); };
        m_texts[1] = "Name: " + m_pStudy->GetPatientNames();
        m_texts[2] = "ID: " + header(CDcvStudy::kPatientId);
        m_texts[3] = "Sex: " + header(CDcvStudy::kSex);
        m_texts[4] = "Admit: ";
        m_texts[5] = "DoB: " + header(CDcvStudy::kBirthDate);
        m_texts[6] = "MR#: ";
        m_texts[7] = "Discharge: ";
        m_texts[8] = "Order#: " + header(CDcvStudy::kOrderNumber);
        m_texts[9] = "Completed: " + m_pStudy->GetFirstStudyDate() + " "
            + First5(m_pStudy->GetFirstStudyTime());
        // Printing reads the same fields, without their labels.
        const std::string values[] = { m_pStudy->GetPatientNames(), header(CDcvStudy::kPatientId),
            header(CDcvStudy::kSex), "", header(CDcvStudy::kBirthDate), "", "",
            header(CDcvStudy::kOrderNumber),
            m_pStudy->GetFirstStudyDate() + " " + First5(m_pStudy->GetFirstStudyTime()),
            header(CDcvStudy::kReferringPhysician), header(CDcvStudy::kStudyDescription) };
        for (int i = 0; i < kHeaderLineCount; ++i)
            m_headerValues[i] = values[i];
        // Columns: Name/Admit/Discharge, ID/DoB/Order#, Sex/MR#/Completed.
        std::array<int, 3> rowHeights {};
        for (int column = 0; column < 3; ++column) {
            int widest = base;
            for (int row = 0; row < 3; ++row) {
                const QString text = QString::fromStdString(m_texts[static_cast<std::size_t>(1 + row * 3 + column)]);
                widest = std::max(widest, metrics.horizontalAdvance(text));
                rowHeights[static_cast<std::size_t>(row)]
                    = std::max(rowHeights[static_cast<std::size_t>(row)], metrics.height());
            }
            m_columnWidths[static_cast<std::size_t>(column)] = widest;
        }
        const int S = m_columnWidths[0] + m_columnWidths[1] + m_columnWidths[2];
        // The author lines' widths decide the gap; measure them first.
        std::string radiologist, reportDate, approvedBy, approvalDate;
        int lineHeight = 0, approvalHeight = 0, leftWidth = 0;
        m_sectionWidth = std::max(available, S + 20);
        QRect block;
        LayoutAuthorLines(block, m_pAuthor, 0, 0, J, 0, radiologist, reportDate, approvedBy,
            approvalDate, lineHeight, approvalHeight, leftWidth);
        const int rightWidth
            = std::max(metrics.horizontalAdvance(QString::fromStdString(reportDate)),
                metrics.horizontalAdvance(QString::fromStdString(approvalDate)));
        const int widened = std::max(available, S + 20);
        m_columnGap = std::max(10, (std::max(widened, leftWidth + rightWidth + 10) - S) / 2);
        m_sectionWidth = S + 2 * m_columnGap;

        m_texts[0] = IsReportApproved() ? "FINAL REPORT" : "PRELIMINARY REPORT";
        // Said where the reader looks first: no server takes this report.
        if (IsKeptLocally())
            m_texts[0] += " - opened from files, no server: kept on this computer";
        const int titleHeight = std::max(metrics.height(), H);
        m_texts[10] = "Referred by: " + header(CDcvStudy::kReferringPhysician);
        m_texts[11] = "Reason: " + header(CDcvStudy::kStudyDescription);
        const QRect wrap(0, 0, m_sectionWidth, 100000);
        const int referrerHeight = metrics
            .boundingRect(wrap, Qt::TextWordWrap, QString::fromStdString(m_texts[10])).height();
        const int reasonHeight = metrics
            .boundingRect(wrap, Qt::TextWordWrap, QString::fromStdString(m_texts[11])).height();
        const int T = titleHeight + rowHeights[0] + rowHeights[1] + rowHeights[2]
            + referrerHeight + reasonHeight + 20;
        m_textRects[0] = QRect(J, 10, m_sectionWidth, titleHeight);
        int rowY = 10 + titleHeight + 10;
        const int columnX[3] = { J, J + m_columnWidths[0] + m_columnGap,
            J + m_columnWidths[0] + m_columnWidths[1] + 2 * m_columnGap };
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column)
                m_textRects[static_cast<std::size_t>(1 + row * 3 + column)]
                    = QRect(columnX[column], rowY, m_columnWidths[static_cast<std::size_t>(column)],
                        rowHeights[static_cast<std::size_t>(row)]);
            rowY += rowHeights[static_cast<std::size_t>(row)];
        }
        m_textRects[10] = QRect(J, rowY, m_sectionWidth, referrerHeight);
        m_textRects[11] = QRect(J, rowY + referrerHeight, m_sectionWidth, reasonHeight);
        y = std::max(T, fourthBottom) + 14;
        LayoutAuthorLines(m_authorBlock, m_pAuthor, 0, 0, J, y, m_radiologistText,
            m_reportDateText, m_approvedByText, m_approvalDateText, m_lineHeight,
            m_approvalHeight, m_leftTextWidth);
        m_headerRect = Span(J, 10, J + m_sectionWidth, y + m_lineHeight + m_approvalHeight);
    } else {
        m_texts.fill(std::string());
        m_texts[0] = "No Study Selected";
        DeleteDateControls();
        m_radiologistText.clear();
        m_reportDateText.clear();
        m_approvedByText.clear();
        m_approvalDateText.clear();
        m_lineHeight = m_approvalHeight = 0;
        m_columnWidths = { base, base, base };
        m_columnGap = 10;
        m_sectionWidth = std::max(available, 3 * base + 20);
        const int titleHeight = std::max(metrics.height(), H);
        m_textRects.fill(QRect());
        m_textRects[0] = QRect(J, 10, m_sectionWidth, titleHeight);
        m_headerRect = m_textRects[0];
        m_authorBlock = QRect();
        y = std::max(Bottom(m_textRects[0]), fourthBottom) + 14;
    }

    // Key images and dictation.
    m_keyImagesText = "Key images: "
        + (m_pReport && !m_pReport->GetFigureCountText(0).empty()
                ? m_pReport->GetFigureCountText(0)
                : std::string("None"));
    const std::string length = m_pReport ? m_pReport->GetDictationLengthText(0) : "";
    m_hasDictation = length.empty() ? FALSE : TRUE;
    m_dictationText = "Dictation: " + (length.empty() ? std::string("None") : length);
    m_keyImagesRect = Span(10, y, 10 + W, y + H);
    m_dictationRect = Span(10, y + H, W + 10, y + 2 * H);
    y = std::max(Bottom(m_headerRect), Bottom(m_dictationRect)) + 10;

    const int labelHeight = metrics.height() + 10;
    auto section = [&](FixedSection& s, int editorHeight) {
        s.rects.label = QRect(J, y, m_sectionWidth, labelHeight);
        s.rects.count = s.rects.label;
        s.rects.editor = QRect(J, Bottom(s.rects.label), m_sectionWidth, editorHeight);
        y = Bottom(s.rects.editor) + 10;
    };
    if (m_showStudyNote)
        section(m_sections[0], 40);
    else
        m_sections[0].rects = CSectionRects { m_sections[0].rects.wordCount, {}, {}, {} };
    if (m_showObservationNote)
        section(m_sections[3], 40);
    else
        m_sections[3].rects = CSectionRects { m_sections[3].rects.wordCount, {}, {}, {} };

    // STATUS beside OBSERVATION.
    m_statusLabel = QRect(10, y, W, labelHeight);
    m_observationLabel = QRect(J, y, m_sectionWidth, labelHeight);
    m_sections[1].rects.label = m_observationLabel;
    m_sections[1].rects.count = m_observationLabel;
    m_normalRect = QRect(J + 10, y, W, labelHeight);
    m_normalFrame = m_normalRect.adjusted(-10, 0, 10, 1);
    y = Bottom(m_observationLabel) + 10;
    m_statusGroup.moveTo(10, y);
    m_firstRadio = QRect(20, y + 10, m_radioWidth, m_radioHeight);
    m_sections[1].rects.editor = QRect(J, y, m_sectionWidth, m_statusGroup.height());
    y = Bottom(m_sections[1].rects.editor) + 10;

    // IMPRESSION.
    m_sections[2].rects.label = QRect(J, y, m_sectionWidth, labelHeight);
    m_sections[2].rects.count = m_sections[2].rects.label;
    m_sections[2].rects.editor = QRect(J, Bottom(m_sections[2].rects.label), m_sectionWidth, 80);
    y = Bottom(m_sections[2].rects.editor) + 14;

    // Addenda.
    for (const auto& blockPtr : m_blocks) {
        CInterpretationView& block = *blockPtr;
        const int number = block.m_number;
        if (m_showObservationNote) {
            block.m_noteSection.label = QRect(J, y, m_sectionWidth, labelHeight);
            block.m_noteSection.count = block.m_noteSection.label;
            block.m_noteSection.editor
                = QRect(J, Bottom(block.m_noteSection.label), m_sectionWidth, 40);
            y = Bottom(block.m_noteSection.editor) + 10;
        } else {
            block.m_noteSection.label = block.m_noteSection.editor = QRect();
        }
        const std::string figures = m_pReport ? m_pReport->GetFigureCountText(number) : "";
        block.m_keyImagesText = "Key images: " + (figures.empty() ? std::string("None") : figures);
        const std::string sound = m_pReport ? m_pReport->GetDictationLengthText(number) : "";
        block.m_hasDictation = sound.empty() ? FALSE : TRUE;
        block.m_dictationText = "Dictation: " + (sound.empty() ? std::string("None") : sound);
        block.m_keyImagesRect = Span(10, y, 10 + W, y + H);
        block.m_dictationRect = Span(10, y + H, W + 10, y + 2 * H);
        block.m_textSection.label = QRect(J, y, m_sectionWidth, labelHeight);
        block.m_textSection.count = block.m_textSection.label;
        block.m_normalRect = QRect(J + 10, y, W, labelHeight);
        block.m_normalFrame = block.m_normalRect.adjusted(-10, 0, 10, 1);
        LayoutAuthorLines(block.m_headerRect, block.m_pAuthor, number, number, J,
            Bottom(block.m_textSection.label) + 10, block.m_radiologistText,
            block.m_reportDateText, block.m_approvedByText, block.m_approvalDateText,
            block.m_lineHeight, block.m_approvalHeight, block.m_leftTextWidth);
        y = std::max(Bottom(block.m_dictationRect), Bottom(block.m_headerRect)) + 10;
        block.m_radioGroup.moveTo(10, y);
        block.m_firstRadio = QRect(20, y + 10, m_radioWidth, m_radioHeight);
        block.m_textSection.editor = QRect(J, y, m_sectionWidth, block.m_radioGroup.height());
        y = Bottom(block.m_textSection.editor) + 14;
    }

    // External reports.
    for (const auto& viewPtr : m_externals) {
        CExternalReportView& view = *viewPtr;
        // A new answer may have replaced the report's records before the blocks are rebuilt:
        // the block finds its record by number, never through a kept pointer.
        static const CExternalReport kNone(0);
        const CExternalReport* found = m_pReport ? m_pReport->GetExternalReport(view.m_number) : nullptr;
        const CExternalReport* external = found ? found : &kNone;
        view.m_section.label = QRect(J, y, m_sectionWidth, labelHeight);
        view.m_radiologistText = "Radiologist: " + external->m_authorName;
        view.m_reportDateText = "Report Date: "
            + FreeText(FormatDicomDate(external->m_recordDate.c_str())) + " "
            + First5(FreeText(FormatDicomTime(external->m_recordTime.c_str())));
        view.m_approvedByText.clear();
        view.m_approvalDateText.clear();
        if (!external->m_approverName.empty()) {
            view.m_approvedByText = "Approved by: " + external->m_approverName;
            view.m_approvalDateText = "Approval Date: "
                + FreeText(FormatDicomDate(external->m_approvalDate.c_str())) + " "
                + First5(FreeText(FormatDicomTime(external->m_approvalTime.c_str())));
        }
        view.m_lineHeight = metrics.height();
        view.m_approvalHeight = view.m_approvedByText.empty() ? 0 : metrics.height();
        view.m_headerRect = QRect(J, Bottom(view.m_section.label), m_sectionWidth,
            view.m_lineHeight + view.m_approvalHeight);
        y = Bottom(view.m_headerRect) + 10;
        view.m_sideRect = QRect(10, y, W, 120);
        view.m_section.editor = QRect(J, y, m_sectionWidth, 120);
        y = Bottom(view.m_section.editor) + 14;
    }
    m_contentBottom = y;

    // The page size, then the controls where the page puts them.
    QRect used = m_headerRect.united(m_sections[2].rects.editor);
    if (m_showStudyNote)
        used = used.united(m_sections[0].rects.editor);
    // A figure wider than the page widens it: the page scrolls to the figure's right edge.
    int pageRight = Right(used);
    const int figuresBottom = PlaceFigureItems(&pageRight);
    const QSize size(pageRight + 10, std::max(m_contentBottom, figuresBottom));
    if (size != GetTotalSize())
        SetScrollSizes(size.width(), size.height());
    const QPoint scroll = GetScrollPosition();
    const QPoint clamped(std::clamp(scroll.x(), 0, std::max(0, size.width() - viewport()->width() + 1)),
        std::clamp(scroll.y(), 0, std::max(0, size.height() - viewport()->height() + 1)));
    if (clamped != scroll)
        ScrollToPosition(clamped);

    PlaceChild(m_pCompact, m_buttonRects[0]);
    if (!ShowsCompact())
        m_pCompact->hide();
    PlaceChild(m_pSend, m_buttonRects[1]);
    PlaceChild(m_pReload, m_buttonRects[2]);
    PlaceChild(m_pRestore, m_buttonRects[3]);
    m_pDictation->setText(QString::fromStdString(m_dictationText));
    m_pDictation->setEnabled(m_hasDictation != FALSE);
    PlaceChild(m_pDictation, m_dictationRect);
    PlaceChild(m_pNormal, m_normalRect);
    for (int i = 0; i < 6; ++i)
        PlaceChild(m_radios[static_cast<std::size_t>(i)],
            m_firstRadio.translated(0, i * m_radioHeight));
    for (const FixedSection& s : m_sections) {
        if (s.rects.editor.isEmpty())
            s.editor->hide();
        else
            PlaceChild(s.editor, s.rects.editor);
    }
    auto placeAuthor = [this](CAuthorControls* controls) {
        if (!controls)
            return;
        PlaceChild(controls->author, controls->authorRect);
        for (int i = 0; i < 5; ++i)
            PlaceChild(controls->dates[static_cast<std::size_t>(i)],
                controls->dateRects[static_cast<std::size_t>(i)]);
    };
    placeAuthor(m_pAuthor.get());
    for (const auto& block : m_blocks) {
        block->m_pDictation->setText(QString::fromStdString(block->m_dictationText));
        block->m_pDictation->setEnabled(block->m_hasDictation != FALSE);
        PlaceChild(block->m_pDictation, block->m_dictationRect);
        PlaceChild(block->m_pNormal, block->m_normalRect);
        for (int i = 0; i < 4; ++i)
            PlaceChild(block->m_radios[static_cast<std::size_t>(i)],
                block->m_firstRadio.translated(0, i * m_radioHeight));
        PlaceChild(block->m_pText, block->m_textSection.editor);
        if (block->m_noteSection.editor.isEmpty())
            block->m_pNote->hide();
        else
            PlaceChild(block->m_pNote, block->m_noteSection.editor);
        placeAuthor(block->m_pAuthor.get());
    }
    for (const auto& view : m_externals)
        PlaceChild(view->m_pEditor, view->m_section.editor);
}

void CReportPanel::PlaceChild(QWidget* child, const QRect& rect)
{
    if (!child)
        return;
    const QRect target = rect.translated(-GetScrollPosition());
    // Moving only what moved keeps repeated layouts from flickering.
    if (child->geometry() != target)
        child->setGeometry(target);
    if (!child->isVisible())
        child->show();
}

// ---- Drawing ----

void CReportPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    Paint(painter);
}

void CReportPanel::Paint(QPainter& painter)
{
    const COLORREF back = g_app.m_colors[CQBApp::kReportBackCol];
    const COLORREF text = g_app.m_colors[CQBApp::kReportTextCol];
    painter.fillRect(viewport()->rect(), ToColor(ContrastColor(back)));
    painter.translate(-GetScrollPosition());
    const QColor backColour = ToColor(back);
    auto fill = [&](const QRect& r) {
        if (!r.isEmpty())
            painter.fillRect(r.adjusted(-4, -4, 4, 4), backColour);
    };
    fill(Span(10, 10, 10 + m_buttonWidth, Bottom(m_buttonRects[3])));
    fill(m_headerRect);
    fill(m_keyImagesRect.united(m_dictationRect));
    for (const FixedSection& s : m_sections)
        if (!s.rects.label.isEmpty())
            fill(s.rects.label.united(s.rects.editor));
    fill(m_statusLabel.united(m_statusGroup));
    for (const auto& block : m_blocks) {
        fill(block->m_keyImagesRect.united(block->m_dictationRect));
        fill(block->m_textSection.label.united(block->m_textSection.editor)
                 .united(block->m_headerRect));
        fill(block->m_radioGroup);
        if (!block->m_noteSection.label.isEmpty())
            fill(block->m_noteSection.label.united(block->m_noteSection.editor));
    }
    for (const auto& view : m_externals)
        fill(view->m_section.label.united(view->m_section.editor).united(view->m_sideRect));
    for (const QRect& cell : m_figureCells)
        fill(cell);

    painter.setPen(ToColor(text));
    auto draw = [&](const QRect& r, int flags, const std::string& s) {
        if (!r.isEmpty() && !s.empty())
            painter.drawText(r, flags, QString::fromStdString(s));
    };
    draw(m_textRects[0], Qt::AlignHCenter | Qt::AlignVCenter, m_texts[0]);
    for (int i = 1; i < 10; ++i)
        draw(m_textRects[static_cast<std::size_t>(i)], Qt::AlignLeft | Qt::AlignVCenter,
            m_texts[static_cast<std::size_t>(i)]);
    draw(m_textRects[10], Qt::TextWordWrap, m_texts[10]);
    draw(m_textRects[11], Qt::TextWordWrap, m_texts[11]);
    auto drawLines = [&](const QRect& block, int lineHeight, const std::string& left1,
                         const std::string& right1, const std::string& left2,
                         const std::string& right2) {
        if (block.isEmpty())
            return;
        const QRect first(block.x(), block.y(), block.width(), lineHeight);
        draw(first, Qt::AlignLeft | Qt::AlignVCenter, left1);
        draw(first, Qt::AlignRight | Qt::AlignVCenter, right1);
        const QRect second = first.translated(0, lineHeight);
        draw(second, Qt::AlignLeft | Qt::AlignVCenter, left2);
        draw(second, Qt::AlignRight | Qt::AlignVCenter, right2);
    };
    drawLines(m_authorBlock, m_lineHeight, m_radiologistText, m_reportDateText, m_approvedByText,
        m_approvalDateText);
    draw(m_keyImagesRect, Qt::AlignCenter, m_keyImagesText);
    const char* labels[] = { "Technologist Note", "OBSERVATION", "IMPRESSION", "Note" };
    for (std::size_t i = 0; i < 4; ++i) {
        draw(m_sections[i].rects.label, Qt::AlignCenter, labels[i]);
        draw(m_sections[i].rects.count.adjusted(0, 0, -10, 0), Qt::AlignRight | Qt::AlignVCenter,
            m_sections[i].rects.wordCount);
    }
    draw(m_statusLabel, Qt::AlignCenter, "STATUS");
    const QColor face = palette().color(QPalette::Button);
    auto frame = [&](const QRect& r) {
        if (r.isEmpty())
            return;
        painter.fillRect(r, face);
        painter.setPen(ToColor(text));
        painter.drawRect(r.adjusted(0, 0, -1, -1));
    };
    frame(m_statusGroup);
    frame(m_normalFrame);
    for (const auto& block : m_blocks) {
        draw(block->m_keyImagesRect, Qt::AlignCenter, block->m_keyImagesText);
        draw(block->m_textSection.label, Qt::AlignCenter, "ADDENDUM");
        draw(block->m_textSection.count.adjusted(0, 0, -10, 0),
            Qt::AlignRight | Qt::AlignVCenter, block->m_textSection.wordCount);
        draw(block->m_noteSection.label, Qt::AlignCenter, "Note");
        draw(block->m_noteSection.count.adjusted(0, 0, -10, 0),
            Qt::AlignRight | Qt::AlignVCenter, block->m_noteSection.wordCount);
        drawLines(block->m_headerRect, block->m_lineHeight, block->m_radiologistText,
            block->m_reportDateText, block->m_approvedByText, block->m_approvalDateText);
        frame(block->m_radioGroup);
        frame(block->m_normalFrame);
    }
    // Each figure framed in the text colour, and 3 pixels out in the selection colour while its
    // panel is the active one (the background's otherwise, which wipes an old selection).
    for (std::size_t i = 0; i < m_figureCells.size(); ++i) {
        const QRect& cell = m_figureCells[i];
        painter.setPen(ToColor(text));
        painter.drawRect(cell.adjusted(-1, -1, 0, 0));
        const bool active = g_app.m_pActivePanel && m_figureCellPanels[i] == g_app.m_pActivePanel;
        painter.setPen(active ? ToColor(g_app.m_colors[CQBApp::kImageSelCol]) : backColour);
        painter.drawRect(cell.adjusted(-3, -3, 2, 2));
    }
    for (const auto& view : m_externals) {
        draw(view->m_section.label, Qt::AlignCenter, "EXTERNAL REPORT");
        drawLines(view->m_headerRect, view->m_lineHeight, view->m_radiologistText,
            view->m_reportDateText, view->m_approvedByText, view->m_approvalDateText);
        frame(view->m_sideRect);
    }
}

// ---- Conversions ----

CRichEditCtrlEx* CReportPanel::GetConverterControl() { return m_pConverter; }

std::string CReportPanel::RtfToPlainText(const std::string& text)
{
    const auto converter = CRtfConverter::FromRtf(text, GetConverterControl());
    return converter ? converter->GetPlainText() : std::string();
}

std::string CReportPanel::HtmlToPlainText(const std::string& text)
{
    const auto converter = CRtfConverter::FromHtml(text, GetConverterControl());
    if (!converter)
        return std::string();
    // The control holds the document only once the rich text is built.
    converter->GetRtf();
    return converter->GetPlainText();
}

std::string CReportPanel::ConvertText(const std::string& text, std::string* plain)
{
    const auto converter = CRtfConverter::FromRtf(text, GetConverterControl());
    if (!converter)
        return std::string();
    if (plain)
        *plain = converter->GetPlainText();
    return converter->GetHtml();
}

std::string CReportPanel::HtmlToRichText(const std::string& html)
{
    const auto converter = CRtfConverter::FromHtml(html, GetConverterControl());
    return converter ? converter->GetRtf() : std::string();
}

// ---- The transcription card ----

CTranscribePanel::CTranscribePanel()
    : CReportPanel(kCardTranscription, 'T')
{
}

void CTranscribePanel::AttachFrame(CCardFrame* frame)
{
    CReportPanel::AttachFrame(frame);
    InitKind(kCardTranscription);
    if (QAbstractButton* compact = GetButton(kIdCompact))
        compact->setEnabled(false);
}

BOOL CTranscribePanel::ActsInRole() const { return g_app.m_transcriptionMode ? TRUE : FALSE; }

void CTranscribePanel::FocusCurrentInterpretation()
{
    CReport* report = GetReport();
    if (!report)
        return;
    const int current = report->GetCurrentInterpretation();
    CEditReport* editor = nullptr;
    if (current == 0)
        editor = GetSectionEditor(kSectionObservation);
    else if (current > 0)
        if (CInterpretationView* block = FindInterpretationView(current))
            editor = block->m_pText;
    if (!editor)
        return;
    const long end = editor->GetTextLength();
    editor->SetSel(end, end);
    editor->setFocus();
}
