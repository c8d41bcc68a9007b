// A structured report from another source: any SR document the workstation did not write,
// shown read-only as an external report whose text is its content tree written out.
#pragma once

#include <memory>
#include <string>

class CReportTextWriter;
class DSRDocument;
class DcmItem;

class CExternalSrReport
{
public:
    CExternalSrReport();
    ~CExternalSrReport();
    CExternalSrReport(const CExternalSrReport&) = delete;
    CExternalSrReport& operator=(const CExternalSrReport&) = delete;

    // Reads the dataset leniently (unknown relationship types, relationships outside the
    // document class's constraints); throws HVException when the toolkit refuses it.
    void Read(DcmItem& dataset);

    // The lines of external report k under "ext<k>_".
    void WriteLines(CReportTextWriter& out, int k);
    // The document's content as text: the root's children in the root's continuity mode.
    std::string GetDocumentText();

private:
    void AppendDocumentText(std::string& text);
    void AppendLevelText(std::string& text, bool separate);

    std::string m_name;
    std::unique_ptr<DSRDocument> m_pDocument;
};
