// The report panel's conversions of report texts through its hidden rich edit control.
#include "report/ReportPanel.h"

#include "report/RichEditCtrlEx.h"
#include "report/RtfConverter.h"

CRichEditCtrlEx* CReportPanel::GetConverterControl()
{
    if (!m_pConverterControl) {
        m_pConverterControl = new CRichEditCtrlEx(this);
        m_pConverterControl->hide();
    }
    return m_pConverterControl;
}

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
