// Report texts between rich text (RTF), plain text and the report HTML that travels to and from
// the server. A converter lives for one conversion: it loads the text into a rich edit control,
// cuts it into uniformly formatted spans and writes them out again. Conversions run on the
// user-interface thread that owns the control.
#pragma once

#include "report/FormatSpan.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CRichEditCtrlEx;

// A document as the rich edit control streams it: paragraphs of runs of text (UTF-16, line
// breaks as U+2028) with their formats; the paragraph mark has a character format of its own.
struct CRichTextRun {
    std::u16string text;
    CHARFORMAT format;
};
struct CRichTextParagraph {
    std::vector<CRichTextRun> runs;
    PARAFORMAT2 format;
    CHARFORMAT mark;
};
// Never empty: an empty document is one empty paragraph.
using CRichTextDocument = std::vector<CRichTextParagraph>;

class CRtfConverter
{
public:
    // Null when no span tree could be made.
    static std::unique_ptr<CRtfConverter> FromRtf(const std::string& text, CRichEditCtrlEx* control);
    static std::unique_ptr<CRtfConverter> FromHtml(const std::string& html, CRichEditCtrlEx* control);
    virtual ~CRtfConverter();

    // The control's contents as plain text, paragraphs ending in CR LF. After FromHtml the
    // control holds the document only once GetRtf has run.
    std::string GetPlainText();
    // Loads the plain text into the control, applies the spans and streams it out as RTF.
    std::string GetRtf();
    // The report HTML of the spans; groups the tree in place.
    std::string GetHtml();

    const CFormatSpan* GetRoot() const { return m_pRoot.get(); }
    // The characters the spans index: CR ends a paragraph, VT breaks a line.
    const std::string& GetSpanText() const { return m_plainText; }

    // Our own RTF reader and writer, used by the control to stream RTF in and out. The reader
    // starts from the control's default formats; what the writer writes reads back the same.
    static CRichTextDocument ReadRtf(
        std::string_view rtf, const CHARFORMAT& defaultChar, const PARAFORMAT2& defaultPara);
    static std::string WriteRtf(const CRichTextDocument& document);

    // HTML font sizes 1..7 and heights in twips.
    static int HeightToHtmlSize(LONG height);
    static LONG HtmlSizeToHeight(int size);

private:
    explicit CRtfConverter(CRichEditCtrlEx* control) : m_pControl(control) { }

    bool SpansFromRtf(const std::string& text);
    bool SpansFromHtml(const std::string& html);
    std::unique_ptr<CFormatSpan> CreateRootSpan(bool fromDefaults);
    static void GroupSpans(CFormatSpan* node);
    void WriteHtml(const CFormatSpan* root, std::string& out) const;
    void WriteHtmlContent(const CFormatSpan* span, std::string& out) const;
    void ApplySpans(const CFormatSpan* root);

    CRichEditCtrlEx* m_pControl;
    std::unique_ptr<CFormatSpan> m_pRoot;
    std::string m_plainText;
};
