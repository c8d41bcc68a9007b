// The rich edit control every report editor is built on, and the hidden control the report
// panel converts texts with: a text edit over a document whose characters carry the formats of
// the report texts (face, size, colour, effects, offset; paragraph indents, alignment, tabs and
// bullets). Positions count characters of the plain text, where CR ends a paragraph and VT
// breaks a line.
#pragma once

#include "report/FormatSpan.h"
#include "report/RtfConverter.h"

#include <QTextEdit>

#include <string>
#include <vector>

class QTextBlock;
class QTextCharFormat;

// Stream formats.
constexpr int SF_TEXT = 1;
constexpr int SF_RTF = 2;
// Event mask bit: change notices.
constexpr DWORD ENM_CHANGE = 0x1;

class CRichEditCtrlEx : public QTextEdit
{
    Q_OBJECT

public:
    // Sets the default formats as the window creation does.
    explicit CRichEditCtrlEx(QWidget* parent = nullptr);
    ~CRichEditCtrlEx() override;

    // Replaces the whole contents: RTF when the text begins with "{\rtf", else plain text.
    // Sends no change notice and leaves the control unmodified. An undoable replacement is one
    // step that the user's undo takes back; otherwise the undo history goes with the old text.
    void SetStreamedText(const std::string& text, bool undoable = false);
    // The whole contents as SF_TEXT (paragraphs and line breaks end in CR LF) or SF_RTF.
    std::string GetStreamedText(int format);
    // Read-only with the button-face background, or editable with the default one.
    void SetReadOnlyState(BOOL readOnly);
    BOOL IsReadOnlyState() const { return m_readOnly; }

    // Selection; end -1 means the end of the text.
    void SetSel(long start, long end);
    void GetSel(long& start, long& end) const;
    // The selected characters, paragraphs ending in CR and line breaks as VT.
    std::string GetSelText() const;
    // The characters from start to end (-1: the end of the text), as the selection gives them.
    std::string GetTextRange(long start, long end) const;
    long GetTextLength() const;
    // Deletes the selection.
    void Clear();

    DWORD GetEventMask() const { return m_eventMask; }
    DWORD SetEventMask(DWORD mask);

    // Character formats: the returned mask holds the properties uniform over the selection.
    DWORD GetDefaultCharFormat(CHARFORMAT& format) const;
    BOOL SetDefaultCharFormat(const CHARFORMAT& format);
    DWORD GetSelectionCharFormat(CHARFORMAT& format) const;
    BOOL SetSelectionCharFormat(const CHARFORMAT& format);
    // Paragraph formats of the paragraphs the selection touches.
    DWORD GetParaFormat(PARAFORMAT2& format) const;
    BOOL SetParaFormat(const PARAFORMAT2& format);

    // The contents as paragraphs of runs, and back.
    CRichTextDocument GetRichText() const;
    void SetRichText(const CRichTextDocument& document, bool undoable = false);

    // The longest uniformly formatted runs (masks CFM_ALL and PFM_ALL), one after the other.
    struct Run {
        long start;
        long end;
        CHARFORMAT charFormat;
        PARAFORMAT2 paraFormat;
    };
    std::vector<Run> GetUniformRuns() const;

    // Formats of the document's characters as records, and records as document formats.
    CHARFORMAT CharFormatOf(const QTextCharFormat& format) const;
    static QTextCharFormat ToTextCharFormat(const CHARFORMAT& format);
    PARAFORMAT2 ParaFormatOf(const QTextBlock& block) const;

signals:
    // A change of the text while the event mask holds ENM_CHANGE.
    void ContentChanged();

private:
    void SetBlockFormats(const QTextBlock& block, const PARAFORMAT2& format);
    void ApplyCharFormat(long start, long end, const CHARFORMAT& format);

    std::string m_streamBuffer;
    CHARFORMAT m_defaultCharFormat;
    PARAFORMAT2 m_defaultParaFormat;
    BOOL m_readOnly = FALSE;
    DWORD m_eventMask = 0;
};
