// The report card's structure: its controls, the block lists and the conversions through its
// hidden editor; the transcription card.
#include "report/ReportPanel.h"

#include "app/AppLocks.h"
#include "app/AppModes.h"
#include "app/AppReports.h"
#include "app/AppStudyDoc.h"
#include "app/ReportText.h"
#include "base/LockHolder.h"
#include "data/DcvStudy.h"
#include "frames/CardFrame.h"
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

namespace
{

// The position is the state index and also the offset from kIdFirstStateRadio, so the order is
// fixed: entry 5, "Final", gets id 2035 and its own click handler.
const char* const kReportRadioCaptions[]
    = { "Unviewed", "Viewed", "Read", "Dictated", "Preliminary", "Final" };

} // namespace

// ---- Construction ----

CReportPanel::CReportPanel()
    : CReportPanel(kCardReport, 'R')
{
}

// Create runs while the base part is being constructed, so a virtual call made from it reaches
// CReportPanel's version even for a transcription card. The default format is filled first because
// Create passes it to the observation editor.
CReportPanel::CReportPanel(int kind, char letter)
    : CCardPanel(kind, letter)
{
    m_defaultCharFormat = DefaultCharFormat();
    Create();
}

// The id becomes the object name in decimal, so 2001 is stored as "2001" and GetButton finds it by
// that text. The viewport owns the button, which stays hidden until it is placed.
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

// The viewport owns the editor, and the id is its object name. The notices are connected after the
// setup calls, so setting margins, limit and tab stops never reaches OnEditorChanged. They use
// this panel as receiver, which lets the destructor cut them with one disconnect.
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
    QObject::connect(
        m_pReload, &QPushButton::clicked, this, [this] { ReloadOwnReport(); });
    QObject::connect(m_pRestore, &QPushButton::clicked, this, [this] { RestoreSaved(); });
    QObject::connect(m_pDictation, &QPushButton::clicked, this, [this] { OnDictationButton(0); });
    QObject::connect(m_pNormal, &QCheckBox::clicked, this, [this] { OnNormalClickedBox(0); });

    // The buttons fit the longest dictation caption in the panel's font.
    const QFontMetrics metrics(font());
    const int width = metrics.horizontalAdvance(QStringLiteral("  Dictation: 9999.99 sec  "));
    const int h = metrics.height();
    // The minimums keep the buttons usable with a small font. A font height of 16 gives 16 + 12 =
    // 28, while 12 gives 21 and is raised to 24. A button width of 150 makes the radios 130 wide
    // and starts the sections at 170.
    m_buttonWidth = std::max(120, width);
    m_buttonHeight = std::max(24, h + h * 3 / 4);
    m_radioWidth = m_buttonWidth - 20;
    m_radioHeight = m_buttonHeight;
    m_sectionLeft = m_buttonWidth + 20;
    // These six were made with the member defaults, before the font was measured, so they need the
    // new size now.
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*> {
             m_pCompact, m_pSend, m_pReload, m_pRestore, m_pDictation, m_pNormal })
        button->setGeometry(0, 0, m_buttonWidth, m_buttonHeight);

    for (int i = 0; i < 6; ++i) {
        m_radios[static_cast<std::size_t>(i)] = static_cast<QRadioButton*>(
            MakeButton(kIdFirstStateRadio + i, kReportRadioCaptions[i], kRadio));
        m_radios[static_cast<std::size_t>(i)]->setGeometry(0, 0, m_radioWidth, m_radioHeight);
        QObject::connect(m_radios[static_cast<std::size_t>(i)], &QRadioButton::clicked, this,
            [this, i] {
                // "Final" takes its own path and leaves the current interpretation alone here. The
                // other five make the report itself, number 0, current again after the state was
                // handled.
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

    // The converter is an ordinary section editor that stays hidden. The text conversions share it
    // as their working control.
    m_pConverter = CreateSectionEditor(kIdConverter);
    m_pConverter->hide();
    CreateSpellChecker();
    // The order must match m_sections, the ids counted from kIdStudyNote and the index used by
    // GetSectionEditor. Changing one of them alone would hand callers the wrong editor.
    const int kinds[] = { kSectionStudyNote, kSectionObservation, kSectionImpression,
        kSectionObservationNote };
    for (int i = 0; i < 4; ++i) {
        FixedSection& section = m_sections[static_cast<std::size_t>(i)];
        section.editor = CreateSectionEditor(kIdStudyNote + i);
        section.editor->SetKind(kinds[i], nullptr);
    }
    // The two note editors, first and last, lose rich formatting; the observation and impression
    // editors keep it.
    m_sections[0].editor->SetRichFormatting(FALSE);
    m_sections[3].editor->SetRichFormatting(FALSE);
    m_sections[1].editor->SetDefaultCharFormat(m_defaultCharFormat);
    // The format is read back after being set, so the member follows what the editor reports.
    m_sections[1].editor->GetDefaultCharFormat(m_defaultCharFormat);
    m_created = TRUE;
}

// The report reference is released last because ClearInterpretationViews still asks the report
// about its current interpretation.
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

// The panel holds one counted reference. The new report is counted and stored before the old one
// is released, so m_pReport never points at a report this panel has let go. Setting the same
// report again leaves the count unchanged.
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

// A null study, or one this card does not show, is ignored. The fixed editors outlive the study,
// so they are emptied, marked unmodified and their remembered text cleared; blocks and figures are
// destroyed.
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
        section.shown.clear();
    }
    m_pFocused = nullptr;
    m_pStudy = nullptr;
    SetReport(nullptr);
    // Only the card acting in the current mode clears the shared study pointer, so the idle card
    // does not take it from the other one.
    if (ActsInRole() && AppReports().m_pReportStudy == study)
        AppReports().m_pReportStudy = nullptr;
}

// The kind is set after the base class has attached the frame. CTranscribePanel calls this first
// and then sets its own kind over it.
void CReportPanel::AttachFrame(CCardFrame* frame)
{
    CCardPanel::AttachFrame(frame);
    InitKind(kCardReport);
    if (frame)
        frame->FitPanel();
}

// Unlike ForgetStudy, this keeps the study and the report reference: only blocks, figures, date
// controls and the find dialog go, and the frame is hidden.
void CReportPanel::CloseAll()
{
    DeleteDateControls();
    ClearInterpretationViews();
    RemoveAllFigureItems();
    CloseFindDialog();
    if (CCardFrame* frame = GetFrame())
        frame->hide();
}

// CTranscribePanel returns the opposite, so exactly one of the two roles acts in a given program
// mode.
BOOL CReportPanel::ActsInRole() const
{
    return AppModes().m_transcriptionMode ? FALSE : TRUE;
}

void CReportPanel::UpdateTitle()
{
    std::string caption = CaptionBase();
    if (m_pReport)
        caption += " - " + AppStudyDoc().GetCurrentPatientName();
    SetCaption(caption);
}

// "Request lock" appears only when there is a report, its lock state is none of the three words
// and its status is not 100. A report in state "locked" therefore shows "Reload report".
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
    // A resize raised while a layout is running is ignored, otherwise Layout could call itself
    // again. A minimized or empty panel keeps its last layout.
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
    // The page is rebuilt only when the active study differs from the shown one. Holding
    // m_inLayout meanwhile makes resizeEvent and OnReportChanged return at once. The base refresh
    // below runs either way.
    if (m_pStudy != AppStudyDoc().GetCurrentStudy() && ActsInRole() && !m_inLayout) {
        m_inLayout = TRUE;
        UpdateFromActiveStudy();
        RebuildInterpretationViews();
        Layout();
        m_inLayout = FALSE;
    }
    CCardPanel::RefreshCard(hint);
}

// Blocks and figures are rebuilt before Layout because Layout has to place the new ones. A card
// outside its role does nothing.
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

// Bit 4 must be set for anything to happen: 0x104 rebuilds the blocks and lays out again, while
// 0x100 alone is ignored. Notices arriving during a layout are dropped, not kept for later.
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
    CAppLockHolder lock(AppLocks().m_pReportDrawerListMutex);
    // The block joins the list only after Create succeeds; otherwise it is destroyed here and the
    // caller gets null. The returned pointer survives growth of the list, but not
    // ClearInterpretationViews.
    auto block = std::make_unique<CInterpretationView>(interpretation);
    if (!block->Create(this))
        return nullptr;
    m_blocks.push_back(std::move(block));
    return m_blocks.back().get();
}

// Works as AddInterpretationView does, with a separate list; the panel owns the view and the
// caller only borrows it.
CExternalReportView* CReportPanel::AddExternalReportView(CExternalReport* report)
{
    CAppLockHolder lock(AppLocks().m_pReportDrawerListMutex);
    auto block = std::make_unique<CExternalReportView>(report);
    if (!block->Create(this))
        return nullptr;
    m_externals.push_back(std::move(block));
    return m_externals.back().get();
}

// Every pointer to a block, its editors or its date record is invalid after this call.
void CReportPanel::ClearInterpretationViews()
{
    CAppLockHolder lock(AppLocks().m_pReportDrawerListMutex);
    // An editor inside a block is about to be destroyed, so it must not stay the focused one. A
    // fixed section's editor has no owner block and keeps its place.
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

// Here n is a position counted from 1, so 1 returns the first block. FindInterpretationView takes
// the interpretation's own number instead, and the two need not agree.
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

// The old blocks go first, then the active study is read again, which can change m_pReport; only
// after that is the report walked. Without a report the lists stay empty.
void CReportPanel::RebuildInterpretationViews()
{
    ClearInterpretationViews();
    UpdateFromActiveStudy();
    // AddInterpretationView and AddExternalReportView take this same mutex while it is held here,
    // so it must allow the same thread to enter again.
    CAppLockHolder lock(AppLocks().m_pReportDrawerListMutex);
    if (!m_pReport)
        return;
    for (int position = 0; position < m_pReport->GetInterpretationCount(); ++position) {
        CReportInterpretation* interpretation = m_pReport->InterpretationAt(position);
        // Only addenda get a block; the report itself is shown by the fixed sections.
        if (!interpretation || interpretation->m_kind != "AMENDMENT")
            continue;
        CInterpretationView* block = AddInterpretationView(interpretation);
        if (!block)
            continue;
        // State choice and normal flag are looked up by the block's number, not by the loop
        // position, which also counts entries that were skipped.
        const int number = block->m_number;
        block->m_chosenState = m_pReport->GetInterpretationStateChoice(number);
        block->m_normal = m_pReport->IsNormal(number);
        block->m_pNormal->setChecked(block->m_normal != FALSE);
        block->m_textSection.wordCount = FormatReportWordCount(interpretation->m_textRich);
        block->m_pText->SetStreamedText(interpretation->m_textRich);
        block->m_pText->SetSel(0, 0);
        // Loading text is not an edit: the flag is cleared after the text is set, so that the
        // block does not look changed by the user.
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
            // External reports are for reading only, so their editors are closed to typing once
            // the text is in.
            view->m_pEditor->SetEditable(FALSE);
            view->m_pEditor->SetModified(FALSE);
        }
    }
    // The report bars offer the states of what the report now works on (a server's answer may
    // have moved it to an open addendum).
    TellBars(m_pReport->GetCurrentInterpretation());
}

// This frees the author and date controls of the report itself; those of an addendum belong to its
// block and go with it.
void CReportPanel::DeleteDateControls() { m_pAuthor.reset(); }

CAuthorControls* CReportPanel::AuthorControlsOf(int number) const
{
    if (number == 0)
        return m_pAuthor.get();
    const CInterpretationView* block = FindInterpretationView(number);
    return block ? block->m_pAuthor.get() : nullptr;
}

// Number 0 is the report, other numbers are looked up among the blocks, and null means no such
// block. The address points into the block, so it must not be kept across a rebuild.
CDateTimeRecord* CReportPanel::DateRecordOf(int number)
{
    if (number == 0)
        return &m_dateTime;
    CInterpretationView* block = FindInterpretationView(number);
    return block ? &block->m_dateTime : nullptr;
}

CEditReport* CReportPanel::GetSectionEditor(int kind) const
{
    // The index relies on the study note's kind being 1 and the other kinds following in
    // m_sections' order. Any other kind gives null.
    if (kind >= kSectionStudyNote && kind <= kSectionObservationNote)
        return m_sections[static_cast<std::size_t>(kind - 1)].editor;
    return nullptr;
}

// The search covers all descendants of the viewport, so button ids must be unique on the page,
// including those inside blocks.
QAbstractButton* CReportPanel::GetButton(int id) const
{
    return viewport()->findChild<QAbstractButton*>(QString::number(id));
}

// ---- Conversions ----

CRichEditCtrlEx* CReportPanel::GetConverterControl() { return m_pConverter; }

// The conversions share the one hidden editor, so a converter should be finished with before the
// next conversion starts. A failed conversion gives an empty string, which callers cannot tell
// from an empty text.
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

// When the conversion cannot start, the result is empty and plain keeps its former content, so
// callers should initialise it. A null plain skips the plain text.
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

// The base version sets the report kind, so the transcription kind has to be set after it.
// "Compact" exists here too, because Create makes it for both cards, but it is disabled.
void CTranscribePanel::AttachFrame(CCardFrame* frame)
{
    CReportPanel::AttachFrame(frame);
    InitKind(kCardTranscription);
    if (QAbstractButton* compact = GetButton(kIdCompact))
        compact->setEnabled(false);
}

BOOL CTranscribePanel::ActsInRole() const
{
    return AppModes().m_transcriptionMode ? TRUE : FALSE;
}

// Current number 0 leads to the observation editor and a positive number to that addendum's text.
// A negative number, or an addendum without a block, leaves focus and caret where they were.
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
    // Equal start and end make a caret without a selection: a text of 120 characters gives
    // SetSel(120, 120), so typing continues after the last one.
    const long end = editor->GetTextLength();
    editor->SetSel(end, end);
    editor->setFocus();
}
