// A report section's editor.
#include "report/EditReport.h"

#include "app/AppDialogs.h"
#include "app/AppLayouts.h"
#include "base/StateText.h"
#include "collab/CollabManager.h"
#include "collab/CollabReportChannel.h"
#include "frames/CmdUI.h"
#include "report/InterpretationView.h"
#include "report/ReportPanel.h"

#include <QApplication>
#include <QClipboard>
#include <QTextDocumentFragment>
#include <QColorDialog>
#include <QFontDialog>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextCursor>

#include <cstring>

namespace
{

// Indexed by the kSection constants 0 to 6, so the order here must follow theirs.
const char* const kSectionNames[] = { "", "reportnote", "observation", "impression",
    "observnote", "interpretation", "interpnote" };

// The clipboard names rich text under one of these.
const char* const kRtfFormats[] = { "text/rtf", "application/rtf", "text/richtext",
    "application/x-qt-windows-mime;value=\"Rich Text Format\"", "Rich Text Format" };

// Gives the first listed name that the data offers, so the list's order is the order of
// preference. An empty string means no rich text.
QString RtfFormatOf(const QMimeData* source)
{
    if (!source)
        return QString();
    for (const char* name : kRtfFormats)
        if (source->hasFormat(QString::fromLatin1(name)))
            return QString::fromLatin1(name);
    return QString();
}

// The wait cursor while a format is applied.
class CWaitCursor
{
public:
    // Qt stacks override cursors, so each set needs its restore; the destructor gives it on every
    // way out of the scope.
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

CEditReport::CEditReport(QWidget* parent)
    : CRichEditCtrlEx(parent)
{
    setAcceptRichText(true);
    m_leftIndent = 0;
    m_bulletIndent = 200;
    SetEventMask(ENM_CHANGE | ENM_SCROLL | ENM_SELCHANGE);
    // The flag must start equal to the control's real state, because SetEditable does nothing when
    // the two already agree.
    m_editable = IsReadOnlyState() ? FALSE : TRUE;
    m_richAllowed = TRUE;
    MarkFormatsStale();
    connect(this, &QTextEdit::selectionChanged, this, [this] { MarkFormatsStale(); });
    // Moving the caret without a selection also changes which format applies, and selectionChanged
    // alone would miss that.
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] { MarkFormatsStale(); });
    // Sends the number of the text block at the top of the visible area rather than a pixel
    // offset. Editors without a section stay silent, as they have no field name to send.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (CCollabManager* collab = GetCollabManager(); collab && m_kind != kSectionNone)
            collab->GetReportChannel()->SendEditScrollPos(
                GetFieldName(), cursorForPosition(QPoint(0, 0)).blockNumber());
    });
    hide();
}

void CEditReport::SetKind(int kind, CInterpretationView* owner)
{
    m_pOwner = owner;
    // Without its block an addendum falls back to kSectionNone, which leaves it with an empty
    // field name and no scroll messages.
    m_kind = kind == kSectionAddendum && !owner ? kSectionNone : kind;
}

void CEditReport::SetEditable(BOOL editable)
{
    // BOOL is an integer, so any non-zero value is made TRUE first; otherwise 2 and TRUE would
    // count as a change.
    editable = editable ? TRUE : FALSE;
    if (editable == m_editable)
        return;
    m_editable = editable;
    SetReadOnlyState(!editable);
}

void CEditReport::SetMargins(int left, int right)
{
    // Paragraph indents are in twips, 20 to the point: a margin of 10 points becomes 200. The mask
    // limits the call to the two indents, so alignment, bullets and tab stops stay.
    const long newLeft = left * 20L;
    m_leftIndent += newLeft - m_leftIndent;
    PARAFORMAT2 format;
    format.dwMask = PFM_STARTINDENT | PFM_RIGHTINDENT;
    format.dxStartIndent = newLeft;
    format.dxRightIndent = right * 20L;
    SetParaFormat(format);
}

void CEditReport::SetTabStops(int spacing)
{
    PARAFORMAT2 format;
    format.dwMask = PFM_TABSTOPS;
    if (spacing != 0) {
        format.cTabCount = MAX_TAB_STOPS;
        // With a spacing of 720 the stops are 0, 720, 1440 and so on up to 31 x 720 = 22320.
        for (int i = 0; i < MAX_TAB_STOPS; ++i)
            format.rgxTabs[i] = static_cast<LONG>(i) * spacing;
    }
    SetParaFormat(format);
}

std::string CEditReport::GetFieldName() const
{
    std::string text;
    // A kind outside 0 to 6 uses entry 0, the empty name.
    AppendStateString(text, kSectionNames[m_kind >= 0 && m_kind <= 6 ? m_kind : 0]);
    if (m_kind == kSectionAddendum || m_kind == kSectionAddendumNote) {
        const auto* panel = m_pOwner ? m_pOwner->GetPanel() : nullptr;
        ULONG position = 0;
        if (panel) {
            const auto& blocks = panel->GetInterpretationViews();
            auto it = std::find_if(blocks.begin(), blocks.end(),
                [this](const auto& block) { return block.get() == m_pOwner; });
            // The name of an addendum section carries its block's place in the panel, counted from
            // 0, so the third block has position 2. It is worked out on each call because adding
            // or removing blocks shifts it. Without a panel it stays 0.
            position = static_cast<ULONG>(it - blocks.begin());
        }
        AppendStateNumber(text, position);
    }
    return text;
}

BOOL CEditReport::IsModified() const { return document()->isModified() ? TRUE : FALSE; }

void CEditReport::SetModified(BOOL modified) { document()->setModified(modified != FALSE); }

void CEditReport::Paste()
{
    if (isReadOnly())
        return;
    if (const QMimeData* data = QApplication::clipboard()->mimeData())
        insertFromMimeData(data);
}

bool CEditReport::canInsertFromMimeData(const QMimeData* source) const
{
    return !RtfFormatOf(source).isEmpty() || (source && source->hasText());
}

// Rich text wins over plain text when the source offers both. Paste ends here too, so the
// read-only test and the limits hold for every source that Qt hands over.
void CEditReport::insertFromMimeData(const QMimeData* source)
{
    if (!source || isReadOnly())
        return;
    const QString rtfFormat = RtfFormatOf(source);
    if (!rtfFormat.isEmpty()) {
        const QByteArray bytes = source->data(rtfFormat);
        // A scratch control parses the RTF, so its text can be measured, or stripped of
        // formatting, before anything touches this document.
        CRichEditCtrlEx reader;
        reader.SetStreamedText(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (m_richAllowed) {
            // Formatted text that does not fit is refused whole, whereas InsertPlain cuts. With a
            // limit of 100 and 90 characters present, 20 formatted ones add nothing, but 20 plain
            // ones add their first 10.
            if (GetTextLength() + reader.GetTextLength() > m_textLimit)
                return;
            textCursor().insertFragment(QTextDocumentFragment(reader.document()));
        } else {
            InsertPlain(reader.GetStreamedText(SF_TEXT));
        }
        return;
    }
    if (source->hasText())
        InsertPlain(source->text().toStdString());
}

void CEditReport::InsertPlain(const std::string& text)
{
    QString plain = QString::fromStdString(text);
    // Done before measuring, so that a line break counts as one character.
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    long room = m_textLimit - GetTextLength();
    long selected = 0;
    long start = 0;
    GetSel(start, selected);
    // GetSel puts the end of the selection in "selected". The insertion replaces the selection, so
    // its length counts as room: limit 100, 95 characters present and 10 selected leave 5 + 10 =
    // 15.
    room += selected - start;
    if (room <= 0)
        return;
    if (plain.size() > room)
        plain.truncate(static_cast<int>(room));
    textCursor().insertText(plain);
}

void CEditReport::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // The navigation keys carry no text, so they are named here to need control of the session
    // just as typing does. Without control the key is swallowed.
    const bool guarded = key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Left
        || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down
        || key == Qt::Key_Delete;
    if ((guarded || !event->text().isEmpty()) && !AppLayouts().CheckCollaborationControl())
        return;
    // Caught before the base class, so the shortcut takes the same path as the Paste command.
    if (event->matches(QKeySequence::Paste)) {
        Paste();
        return;
    }
    // A typed character beyond the section's limit is refused.
    if (!event->text().isEmpty() && event->text().at(0).isPrint() && !textCursor().hasSelection()
        && GetTextLength() >= m_textLimit)
        return;
    CRichEditCtrlEx::keyPressEvent(event);
}

void CEditReport::wheelEvent(QWheelEvent* event)
{
    // Wheel scrolling moves the scroll bar, whose handler sends the position to the session, so it
    // needs control as well.
    if (!AppLayouts().CheckCollaborationControl())
        return;
    CRichEditCtrlEx::wheelEvent(event);
}

void CEditReport::focusInEvent(QFocusEvent* event)
{
    // The base class goes first, so that whoever receives the signal finds the focus change
    // already handled.
    CRichEditCtrlEx::focusInEvent(event);
    emit FocusEntered(this);
}

void CEditReport::focusOutEvent(QFocusEvent* event)
{
    CRichEditCtrlEx::focusOutEvent(event);
    emit FocusLeft(this);
}

// ---- Formatting ----

void CEditReport::RefreshCharCache()
{
    // One read serves all the commands and button updates until the selection moves or a format is
    // applied.
    if (!m_charStale)
        return;
    GetSelectionCharFormat(m_charCache);
    m_charStale = FALSE;
}

void CEditReport::RefreshParaCache()
{
    if (!m_paraStale)
        return;
    GetParaFormat(m_paraCache);
    m_paraStale = FALSE;
}

void CEditReport::ApplyCharCache()
{
    CWaitCursor wait;
    SetSelectionCharFormat(m_charCache);
    // The cache now holds a mask narrowed to what was just applied, so it no longer describes the
    // selection and must be read again.
    m_charStale = TRUE;
}

void CEditReport::ApplyParaCache()
{
    CWaitCursor wait;
    // Unlike the character path, this one gives the editor the focus before the format is applied.
    setFocus();
    SetParaFormat(m_paraCache);
    m_paraStale = TRUE;
}

// A mask bit read from the selection means that the property is the same throughout. For a partly
// bold selection the bit is missing, so the first call makes it all bold; the next finds it
// uniform and the XOR turns bold off.
void CEditReport::ToggleCharEffect(DWORD mask, DWORD effect)
{
    if (!m_richAllowed)
        return;
    RefreshCharCache();
    // A selection uniform in the property toggles it; a mixed one gets it.
    if ((m_charCache.dwMask & mask) == mask)
        m_charCache.dwEffects ^= effect;
    else
        m_charCache.dwEffects |= effect;
    // Narrowed to the one property, or the other effects in the cache would be spread over a mixed
    // selection.
    m_charCache.dwMask = mask;
    ApplyCharCache();
}

void CEditReport::SetParagraphAlign(WORD alignment)
{
    if (!m_richAllowed)
        return;
    RefreshParaCache();
    m_paraCache.dwMask = PFM_ALIGNMENT;
    m_paraCache.wAlignment = alignment;
    ApplyParaCache();
}

void CEditReport::ToggleBullet()
{
    if (!m_richAllowed)
        return;
    RefreshParaCache();
    if ((m_paraCache.dwMask & PFM_NUMBERING) && m_paraCache.wNumbering == PFN_BULLET) {
        m_paraCache.wNumbering = 0;
        m_paraCache.dxOffset = 0;
        // The offset is cleared together with the bullet, so the text moves back to the indent.
        m_paraCache.dwMask = PFM_NUMBERING | PFM_OFFSET;
    } else {
        m_paraCache.wNumbering = PFN_BULLET;
        m_paraCache.dwMask = PFM_NUMBERING;
        // An offset the paragraph already has is kept; only a zero one gets the default of 200
        // twips, 10 points.
        if (m_paraCache.dxOffset == 0) {
            m_paraCache.dxOffset = m_bulletIndent;
            m_paraCache.dwMask |= PFM_OFFSET;
        }
    }
    ApplyParaCache();
}

void CEditReport::ChooseFont()
{
    if (!m_richAllowed)
        return;
    RefreshCharCache();
    QFont font(QString::fromLatin1(m_charCache.szFaceName));
    // Heights are in twips as well: 240 is 12 points. Without a positive height the dialog starts
    // from the font's default size.
    if (m_charCache.yHeight > 0)
        font.setPointSizeF(m_charCache.yHeight / 20.0);
    font.setBold((m_charCache.dwEffects & CFE_BOLD) != 0);
    font.setItalic((m_charCache.dwEffects & CFE_ITALIC) != 0);
    font.setUnderline((m_charCache.dwEffects & CFE_UNDERLINE) != 0);
    font.setStrikeOut((m_charCache.dwEffects & CFE_STRIKEOUT) != 0);
    QFontDialog dialog(font, this);
    if (AppDialogs().DoModalDialog(&dialog, this) != QDialog::Accepted)
        return;
    const QFont chosen = dialog.selectedFont();
    const QByteArray face = chosen.family().toLatin1();
    m_charCache.SetFace(face.constData(), static_cast<std::size_t>(face.size()));
    // Adding 0.5 rounds to the nearest twip instead of cutting: 10.5 points give 210.
    m_charCache.yHeight = static_cast<LONG>(chosen.pointSizeF() * 20.0 + 0.5);
    m_charCache.dwEffects = (chosen.bold() ? CFE_BOLD : 0) | (chosen.italic() ? CFE_ITALIC : 0)
        | (chosen.underline() ? CFE_UNDERLINE : 0) | (chosen.strikeOut() ? CFE_STRIKEOUT : 0);
    // All effects are in the mask, so the ones left unticked in the dialog are switched off and
    // not merely left alone.
    m_charCache.dwMask = CFM_FACE | CFM_SIZE | CFM_ALLEFFECTS;
    ApplyCharCache();
}

void CEditReport::ChooseColor()
{
    if (!m_richAllowed)
        return;
    RefreshCharCache();
    const COLORREF old = m_charCache.crTextColor;
    // A COLORREF keeps red in the lowest byte, then green, then blue, so it is taken apart here
    // and put together again below: red 255, green 128, blue 0 is 0x0080FF.
    QColorDialog dialog(QColor(old & 0xFF, (old >> 8) & 0xFF, (old >> 16) & 0xFF), this);
    if (AppDialogs().DoModalDialog(&dialog, this) != QDialog::Accepted)
        return;
    const QColor colour = dialog.currentColor();
    m_charCache.dwMask = CFM_COLOR;
    // In the rich edit format an automatic-colour bit among the effects would override
    // crTextColor.
    m_charCache.dwEffects = 0;
    m_charCache.crTextColor = static_cast<COLORREF>(colour.red())
        | (static_cast<COLORREF>(colour.green()) << 8) | (static_cast<COLORREF>(colour.blue()) << 16);
    ApplyCharCache();
}

void CEditReport::SetCharFormat(const CHARFORMAT& format)
{
    if (!m_richAllowed)
        return;
    // The caller's mask goes in unchanged and decides which properties are applied.
    m_charCache = format;
    ApplyCharCache();
}

CHARFORMAT CEditReport::GetCharFormat()
{
    // Reads the selection even when the cache is fresh, and refreshes the cache on the way.
    GetSelectionCharFormat(m_charCache);
    m_charStale = FALSE;
    return m_charCache;
}

const PARAFORMAT2& CEditReport::GetParaCache()
{
    // The reference is to the member itself, so later refreshes and format commands change what
    // the caller sees.
    RefreshParaCache();
    return m_paraCache;
}

void CEditReport::UpdateCharEffectUI(CCmdUI* ui, DWORD mask, DWORD effect)
{
    ui->Enable(m_editable && m_richAllowed);
    RefreshCharCache();
    if ((m_charCache.dwMask & mask) != mask)
        ui->SetCheck(2);
    else
        ui->SetCheck((m_charCache.dwEffects & effect) ? 1 : 0);
}

void CEditReport::UpdateParagraphAlignUI(CCmdUI* ui, WORD alignment)
{
    ui->Enable(m_editable && m_richAllowed);
    RefreshParaCache();
    if (!(m_paraCache.dwMask & PFM_ALIGNMENT))
        ui->SetCheck(2);
    else
        ui->SetCheck(m_paraCache.wAlignment == alignment ? 1 : 0);
}

void CEditReport::UpdateBulletUI(CCmdUI* ui)
{
    ui->Enable(m_editable && m_richAllowed);
    RefreshParaCache();
    // PFN_BULLET is 1, so the low bit serves as the check state: 1 for bullets, 0 for no
    // numbering. Mixed paragraphs give 2.
    ui->SetCheck((m_paraCache.dwMask & PFM_NUMBERING) ? (m_paraCache.wNumbering & 1) : 2);
}

void CEditReport::UpdateFormatUI(CCmdUI* ui) { ui->Enable(m_editable && m_richAllowed); }

void CEditReport::UpdateEditableUI(CCmdUI* ui) { ui->Enable(m_editable); }
