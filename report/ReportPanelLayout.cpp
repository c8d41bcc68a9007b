// The report card's page layout (author lines, labels, sections and blocks placed down the page)
// and its drawing.
#include "report/ReportPanel.h"

#include "annotations/DrawingRoutines.h"
#include "app/AppActive.h"
#include "app/AppSettings.h"
#include "base/DicomTextForms.h"
#include "base/LockHolder.h"
#include "data/DcvStudy.h"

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

// While an author line is editable, these samples are the line's actual text: they set its width,
// Paint draws them, and the controls are placed over the placeholder characters. The first 13
// characters, "Radiologist: ", stay uncovered as the label. Changing either string moves the
// controls, because their positions are measured from its characters.
const char* const kRadiologistSample = "Radiologist: 123456789012345678901234";
// Counted from 0, the label and the mm/dd/yyyy hh:mm hint take characters 0 to 29 and the
// placeholders start at 30. In the spans below the end is exclusive, so { 30, 33 } covers the
// first XXX and leaves the slash at 33 visible between two fields.
const char* const kReportDateSample = "Report Date: mm/dd/yyyy hh:mm XXX/XXX/XXXXX XXX:XXX";
// The date fields cover these characters of the date sample.
const int kDateSpans[5][2] = { { 30, 33 }, { 34, 37 }, { 38, 43 }, { 44, 47 }, { 48, 51 } };

// Builds a rectangle from its edges, with right and bottom exclusive: Span(10, 10, 110, 40) is 100
// wide and 30 high.
QRect Span(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}

// QRect::right() and bottom() give the last pixel inside, one less than x + width. These two
// return the exclusive edge, so the next item can start exactly there and the result can go back
// into Span.
int Right(const QRect& r) { return r.x() + r.width(); }
int Bottom(const QRect& r) { return r.y() + r.height(); }

// A COLORREF keeps red in its lowest byte, then green, then blue, the reverse of Qt's usual order.
// 0x000000FF therefore becomes pure red.
QColor ToColor(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Takes ownership of the text and releases it with free, so pass only malloc-style buffers and do
// not use the pointer afterwards. A null pointer gives an empty string.
std::string FreeText(char* text)
{
    std::string result = text ? text : "";
    std::free(text);
    return result;
}

// Cuts a time down to hours and minutes, as in "12:34:56" to "12:34". Shorter or empty text comes
// back whole, since substr from 0 cannot throw.
std::string First5(const std::string& text) { return text.substr(0, 5); }

} // namespace

// ---- Layout ----

void CReportPanel::LayoutAuthorLines(QRect& block, std::unique_ptr<CAuthorControls>& controls,
    int interpretation, int number, int x, int y, std::string& radiologist,
    std::string& reportDate, std::string& approvedBy, std::string& approvalDate, int& lineHeight,
    int& approvalHeight, int& leftWidth)
{
    // Works out the text and measures for one author block, and creates or drops its edit
    // controls. The block and the control rectangles depend on m_sectionWidth, so the caller must
    // set that first. Layout relies on being able to call this twice in one pass for the main
    // report.
    const QFontMetrics metrics(font());
    const std::string author = m_pReport ? m_pReport->GetAuthorName(interpretation) : "";
    // Editing needs a report, permission for this interpretation and a named author. The date
    // record tested below is the fourth condition, because the fields need somewhere to keep their
    // values.
    const BOOL editable = m_pReport && CanEditInterpretation(interpretation) && !author.empty();
    CDateTimeRecord* record = DateRecordOf(number);
    if (editable && record) {
        // The controls are created once and kept over later layouts, so a repeated layout does not
        // overwrite what the user has typed or chosen.
        if (!controls) {
            controls = std::make_unique<CAuthorControls>();
            controls->author = new QComboBox(viewport());
            controls->author->setObjectName(
                QString::number(number == 0 ? kIdAuthor : number + kBlockAuthorId));
            // The current author goes in first, so the list holds that name even if the study does
            // not supply it. The study's names are then added only when they are not already
            // there, which drops duplicates.
            controls->author->addItem(QString::fromStdString(author));
            if (m_pStudy)
                for (const std::string& name : m_pStudy->GetRadiologistNames())
                    if (controls->author->findText(QString::fromStdString(name), Qt::MatchExactly)
                        < 0)
                        controls->author->addItem(QString::fromStdString(name));
            // Sorting moves the rows, so the author has to be looked up again afterwards; an index
            // taken before the sort could select another name.
            controls->author->model()->sort(0);
            controls->author->setCurrentIndex(
                controls->author->findText(QString::fromStdString(author), Qt::MatchExactly));
            // The activated signal comes only from a user's choice, not from setCurrentIndex, so
            // filling the list does not call OnAuthorChosen.
            QObject::connect(controls->author, &QComboBox::activated, this,
                [this, number](int) { OnAuthorChosen(number); });
            DicomDateFields fields;
            ParseDicomDate(m_pReport->GetRecordDate(interpretation).c_str(),
                m_pReport->GetRecordTime(interpretation).c_str(), &fields);
            // The order month, day, year, hour, minute is shared by the record's values, the five
            // edits and kDateSpans. One index i addresses all three, and OnDateFieldLeft receives
            // the same i.
            record->values = { fields.month, fields.day, fields.year, fields.hour, fields.minute };
            for (int i = 0; i < 5; ++i) {
                // The main report numbers its fields in steps of 1 from kIdFirstDate. An addendum
                // steps by 100, so field 2 of addendum 3 gets kBlockFirstDateId + 203. These
                // numbers stay distinct while addendum numbers are below 100.
                auto* edit = new QLineEdit(viewport());
                edit->setObjectName(QString::number(
                    (number == 0 ? kIdFirstDate : number + kBlockFirstDateId) + i * (number ? 100 : 1)));
                edit->setAlignment(Qt::AlignCenter);
                edit->setText(QString::number(record->values[static_cast<std::size_t>(i)]));
                // editingFinished comes on Enter or when the field loses the focus, not on
                // setText, so loading the values above does not count as an edit.
                QObject::connect(edit, &QLineEdit::editingFinished, this,
                    [this, number, i] { OnDateFieldLeft(number, i); });
                controls->dates[static_cast<std::size_t>(i)] = edit;
            }
        }
        radiologist = kRadiologistSample;
        reportDate = kReportDateSample;
    } else {
        // Without editing the lines are plain text. Dropping the controls also means that they are
        // rebuilt from the report's current values if the block becomes editable again.
        controls.reset();
        radiologist = "Radiologist: " + author;
        const std::string date = m_pReport ? m_pReport->GetRecordDate(interpretation) : "";
        const std::string time = m_pReport ? m_pReport->GetRecordTime(interpretation) : "";
        reportDate = "Report Date: " + FreeText(FormatDicomDate(date.c_str())) + " "
            + First5(FreeText(FormatDicomTime(time.c_str())));
    }
    const std::string approver = m_pReport ? m_pReport->GetApproverName(interpretation) : "";
    // The caller may pass members that still hold the last layout's text, so both are emptied
    // before the approver is looked at. An empty approvedBy also means below that the second line
    // takes no height.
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
    // Only the left texts are measured here. Layout measures the right ones itself and adds both
    // widths to find out how wide the page must be.
    leftWidth = std::max(metrics.horizontalAdvance(QString::fromStdString(radiologist)),
        metrics.horizontalAdvance(QString::fromStdString(approvedBy)));
    block = QRect(x, y, m_sectionWidth, lineHeight + approvalHeight);
    if (controls) {
        const QString sample = QString::fromLatin1(kRadiologistSample);
        // All positions come from the width of the sample's leading characters, so the controls
        // follow the font. The list starts after the 13 label characters and runs to the end of
        // the sample.
        const QString date = QString::fromLatin1(kReportDateSample);
        // The list drops down by itself here: the box is as high as its line.
        controls->authorRect = Span(x + metrics.horizontalAdvance(sample.left(13)), y,
            x + metrics.horizontalAdvance(sample), y + lineHeight);
        const int rightWidth = metrics.horizontalAdvance(date);
        // Paint draws the date line right-aligned in the block, so its first character sits this
        // far from the left. The fields must start from the same point to cover their
        // placeholders.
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

// Places everything from top to bottom, with y as the running position of the next free line. The
// rectangles are in page coordinates; only PlaceChild takes the scroll position off. The order
// matters: texts and widths first, then the sections, the page size and the scroll position, and
// the child widgets last.
void CReportPanel::Layout()
{
    if (!m_created)
        return;
    const QFontMetrics metrics(font());
    const int W = m_buttonWidth;
    const int H = m_buttonHeight;
    const int J = m_sectionLeft;
    int available = viewport()->width() - W - 30;
    // While the scroll bar is hidden its width is taken off as well. The page then gets the same
    // width with or without the bar, and the bar's appearance cannot change the layout that caused
    // it.
    if (!verticalScrollBar()->isVisible())
        available -= style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The smallest width of a header column, never below 100. With 1220 available it is 2 * (1200
    // / 12) = 200, so three columns take about half the width and the gaps share the rest.
    const int base = 2 * std::max((available - 20) / 12, 50);

    // The four buttons form the left column: 10 pixels separate the first from the second and the
    // third from the fourth, while the second and third touch.
    m_buttonRects[0] = Span(10, 10, W + 10, H + 10);
    m_buttonRects[1] = Span(10, H + 20, W + 10, 2 * H + 20);
    m_buttonRects[2] = Span(10, 2 * H + 20, W + 10, 3 * H + 20);
    m_buttonRects[3] = Span(10, 3 * H + 30, W + 10, 4 * H + 30);
    const int fourthBottom = Bottom(m_buttonRects[3]);

    int y = 0;
    if (m_pStudy && m_pReport) {
        auto header = [this](CDcvStudy::HeaderText which) { return m_pStudy->GetHeaderText(which); };
        // The texts run row by row: index 1 + row * 3 + column, so 5 (DoB) is row 1, column 1.
        // Index 0 is the title, and 10 and 11 are the two wrapped lines below the grid.
        // m_textRects uses the same indexes.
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
        // Entry i belongs to text i + 1, as the title has no value here. The array holds 11
        // entries, so kHeaderLineCount must not be larger than that.
        for (int i = 0; i < kHeaderLineCount; ++i)
            m_headerValues[i] = values[i];
        // Columns: Name/Admit/Discharge, ID/DoB/Order#, Sex/MR#/Completed.
        std::array<int, 3> rowHeights {};
        for (int column = 0; column < 3; ++column) {
            // A column is as wide as its longest text but at least base, so short values do not
            // make the header collapse.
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
        // A provisional width, needed because LayoutAuthorLines reads m_sectionWidth. The
        // rectangles from this first call are replaced by the second call below; only the texts
        // and widths are used.
        m_sectionWidth = std::max(available, S + 20);
        QRect block;
        LayoutAuthorLines(block, m_pAuthor, 0, 0, J, 0, radiologist, reportDate, approvedBy,
            approvalDate, lineHeight, approvalHeight, leftWidth);
        const int rightWidth
            = std::max(metrics.horizontalAdvance(QString::fromStdString(reportDate)),
                metrics.horizontalAdvance(QString::fromStdString(approvalDate)));
        const int widened = std::max(available, S + 20);
        // The gaps absorb what the columns leave over, and they grow if the author lines need more
        // room. With S = 600, 700 available and author texts of 400 and 350, the need is 760, the
        // gap 80 and the section width 760. The gap is at least 10.
        m_columnGap = std::max(10, (std::max(widened, leftWidth + rightWidth + 10) - S) / 2);
        m_sectionWidth = S + 2 * m_columnGap;

        m_texts[0] = IsReportApproved() ? "FINAL REPORT" : "PRELIMINARY REPORT";
        // Said where the reader looks first: no server takes this report.
        if (IsKeptLocally())
            m_texts[0] += " - opened from files, no server: kept on this computer";
        const int titleHeight = std::max(metrics.height(), H);
        m_texts[10] = "Referred by: " + header(CDcvStudy::kReferringPhysician);
        m_texts[11] = "Reason: " + header(CDcvStudy::kStudyDescription);
        // The height of 100000 leaves the wrapped text free to grow, so only the width limits it.
        // Paint draws with the same flag and width; if they differed, the measured heights would
        // no longer fit.
        const QRect wrap(0, 0, m_sectionWidth, 100000);
        const int referrerHeight = metrics
            .boundingRect(wrap, Qt::TextWordWrap, QString::fromStdString(m_texts[10])).height();
        const int reasonHeight = metrics
            .boundingRect(wrap, Qt::TextWordWrap, QString::fromStdString(m_texts[11])).height();
        // This is the bottom edge of the reason text: the title starts at 10, another 10 follows
        // it, and the rows and the two wrapped lines are stacked without gaps.
        const int T = titleHeight + rowHeights[0] + rowHeights[1] + rowHeights[2]
            + referrerHeight + reasonHeight + 20;
        m_textRects[0] = QRect(J, 10, m_sectionWidth, titleHeight);
        int rowY = 10 + titleHeight + 10;
        // The third column ends exactly at J + m_sectionWidth, because the section width is the
        // three columns plus two gaps.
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
        // The author lines start below both the header texts and the fourth button, whichever
        // reaches further down.
        y = std::max(T, fourthBottom) + 14;
        // The second call, now with the final width and y, fills the members that Paint uses and
        // moves the control rectangles to their real place.
        LayoutAuthorLines(m_authorBlock, m_pAuthor, 0, 0, J, y, m_radiologistText,
            m_reportDateText, m_approvedByText, m_approvalDateText, m_lineHeight,
            m_approvalHeight, m_leftTextWidth);
        m_headerRect = Span(J, 10, J + m_sectionWidth, y + m_lineHeight + m_approvalHeight);
    } else {
        m_texts.fill(std::string());
        m_texts[0] = "No Study Selected";
        // No study or no report leaves nothing to edit. The emptied texts and rectangles below are
        // skipped by Paint, so only the title remains in the header.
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
    // This flag also decides further down whether the dictation button is enabled, so the button
    // works only when there is a length to show.
    m_hasDictation = length.empty() ? FALSE : TRUE;
    m_dictationText = "Dictation: " + (length.empty() ? std::string("None") : length);
    m_keyImagesRect = Span(10, y, 10 + W, y + H);
    m_dictationRect = Span(10, y + H, W + 10, y + 2 * H);
    // The left column and the header grow independently, so the sections start below the lower of
    // the two.
    y = std::max(Bottom(m_headerRect), Bottom(m_dictationRect)) + 10;

    const int labelHeight = metrics.height() + 10;
    // Places a label with its editor directly below and moves y past both. The word count shares
    // the label's rectangle: the label is drawn centred and the count at the right.
    auto section = [&](FixedSection& s, int editorHeight) {
        s.rects.label = QRect(J, y, m_sectionWidth, labelHeight);
        s.rects.count = s.rects.label;
        s.rects.editor = QRect(J, Bottom(s.rects.label), m_sectionWidth, editorHeight);
        y = Bottom(s.rects.editor) + 10;
    };
    // The section indexes are not in page order: 0 is the technologist note, 3 the note placed
    // next, then 1 the observation and 2 the impression. Paint's label array depends on the same
    // numbering.
    if (m_showStudyNote)
        section(m_sections[0], 40);
    else
        m_sections[0].rects = CSectionRects { m_sections[0].rects.wordCount, {}, {}, {} };
    // A hidden section keeps its word count but gets empty rectangles. The empty editor rectangle
    // is what later hides the widget and stops Paint from drawing the section.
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
    // The check box sits inside the observation label's line, and its frame reaches back to the
    // label's left edge.
    m_normalFrame = m_normalRect.adjusted(-10, 0, 10, 1);
    y = Bottom(m_observationLabel) + 10;
    // moveTo keeps the size, so the group must already have its height. The observation editor
    // takes that height to end level with the radio buttons.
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
        // For an addendum the one number serves as interpretation, date record and base of the
        // control names; the main report uses 0.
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
        // The author lines go below the addendum label, while key images and dictation stand
        // beside them in the left column. The editor starts under whichever is lower.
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
        // A missing record falls back to an empty report, so the block keeps its place and the
        // code below needs no null checks.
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
        // The side box and the editor share the same top and the height of 120, so they line up.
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
    // Figures can push the page both ways: pageRight may be raised through the pointer, and the
    // returned bottom competes with the end of the text blocks.
    const int figuresBottom = PlaceFigureItems(&pageRight);
    const QSize size(pageRight + 10, std::max(m_contentBottom, figuresBottom));
    if (size != GetTotalSize())
        SetScrollSizes(size.width(), size.height());
    const QPoint scroll = GetScrollPosition();
    // A page that became smaller could leave the view scrolled past its end. With a page 900 wide
    // in a view of 600, x may go up to 301; if the page fits, the inner max gives 0, which also
    // keeps the upper bound valid for clamp. This must come before any PlaceChild call, which
    // reads the scroll position.
    const QPoint clamped(std::clamp(scroll.x(), 0, std::max(0, size.width() - viewport()->width() + 1)),
        std::clamp(scroll.y(), 0, std::max(0, size.height() - viewport()->height() + 1)));
    if (clamped != scroll)
        ScrollToPosition(clamped);

    PlaceChild(m_pCompact, m_buttonRects[0]);
    // PlaceChild shows whatever it places, so hiding has to come after it.
    if (!ShowsCompact())
        m_pCompact->hide();
    PlaceChild(m_pSend, m_buttonRects[1]);
    PlaceChild(m_pReload, m_buttonRects[2]);
    PlaceChild(m_pRestore, m_buttonRects[3]);
    m_pDictation->setText(QString::fromStdString(m_dictationText));
    m_pDictation->setEnabled(m_hasDictation != FALSE);
    PlaceChild(m_pDictation, m_dictationRect);
    PlaceChild(m_pNormal, m_normalRect);
    // The buttons are stacked without gaps: number 2 lies 2 * m_radioHeight below the first. The
    // main report has six, an addendum four.
    for (int i = 0; i < 6; ++i)
        PlaceChild(m_radios[static_cast<std::size_t>(i)],
            m_firstRadio.translated(0, i * m_radioHeight));
    for (const FixedSection& s : m_sections) {
        if (s.rects.editor.isEmpty())
            s.editor->hide();
        else
            PlaceChild(s.editor, s.rects.editor);
    }
    // A block that is not editable has no controls and is skipped; Paint draws its author lines as
    // plain text.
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

// Turns a page rectangle into viewport coordinates: page y 500 at scroll position 200 is placed at
// 300. It also shows the widget, so callers hide unwanted ones instead of placing them at an empty
// rectangle.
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

// Paints in layers: page background, card backgrounds, then texts and frames. Each layer covers
// the one before, so the fills must stay ahead of the text. It uses the rectangles and texts that
// Layout stored and computes no positions of its own for the blocks.
void CReportPanel::Paint(QPainter& painter)
{
    const COLORREF back = AppSettings().m_colors[CAppSettings::kReportBackCol];
    const COLORREF text = AppSettings().m_colors[CAppSettings::kReportTextCol];
    // Filled before the translation, so it covers the visible area at every scroll position. After
    // the translation everything is drawn in page coordinates, as Layout stored them.
    painter.fillRect(viewport()->rect(), ToColor(ContrastColor(back)));
    painter.translate(-GetScrollPosition());
    const QColor backColour = ToColor(back);
    // Each card reaches 4 pixels beyond its contents, which leaves a border around the child
    // widgets. Empty rectangles must be skipped, as the enlargement would turn them into small
    // visible squares.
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
    // Skipping empty rectangles and texts lets the calls below stay unconditional for hidden
    // sections, unapproved reports and the page without a study.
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
    // Draws the author line and, below it, the approval line. Both sides use the full block width
    // with opposite alignment, which is what places the date text where the date fields expect it.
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
    // The order follows the section indexes, not the page: index 3 is the note that Layout places
    // above the observation.
    const char* labels[] = { "Technologist Note", "OBSERVATION", "IMPRESSION", "Note" };
    for (std::size_t i = 0; i < 4; ++i) {
        draw(m_sections[i].rects.label, Qt::AlignCenter, labels[i]);
        draw(m_sections[i].rects.count.adjusted(0, 0, -10, 0), Qt::AlignRight | Qt::AlignVCenter,
            m_sections[i].rects.wordCount);
    }
    draw(m_statusLabel, Qt::AlignCenter, "STATUS");
    const QColor face = palette().color(QPalette::Button);
    // Fills the box in the button colour, so that the radio buttons and check box on it blend in.
    // drawRect with a thin pen reaches one pixel past the right and bottom edges, hence the -1.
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
        // The pen is set again in each pass, because the selection frame below leaves it in
        // another colour.
        painter.setPen(ToColor(text));
        // For a cell covering pixels 100 to 149 this line runs at 99 and 150, just outside the
        // figure, and the selection frame below runs at 97 and 152.
        painter.drawRect(cell.adjusted(-1, -1, 0, 0));
        // m_figureCellPanels runs parallel to m_figureCells, so both must have the same length and
        // order. The null test keeps a cell without a panel from counting as active when no panel
        // is.
        const bool active
            = AppActive().m_pActivePanel && m_figureCellPanels[i] == AppActive().m_pActivePanel;
        painter.setPen(
            active ? ToColor(AppSettings().m_colors[CAppSettings::kImageSelCol]) : backColour);
        painter.drawRect(cell.adjusted(-3, -3, 2, 2));
    }
    for (const auto& view : m_externals) {
        draw(view->m_section.label, Qt::AlignCenter, "EXTERNAL REPORT");
        drawLines(view->m_headerRect, view->m_lineHeight, view->m_radiologistText,
            view->m_reportDateText, view->m_approvedByText, view->m_approvalDateText);
        frame(view->m_sideRect);
    }
}
