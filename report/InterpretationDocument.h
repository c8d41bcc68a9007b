// A report or addendum kept in an SR document of the program's own layout: the toolkit's SR
// document read from a dataset copy, plus the private results and interpretation items the
// workstation writes beside the content tree.
#pragma once

#include "report/DicomReportStore.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmsr/dsrdoc.h"

#include <optional>
#include <string>

class CReportTextWriter;

class CInterpretationDocument : public DSRDocument, public CDicomReportObject
{
public:
    enum EKind { kReport = 1, kAddendum = 2 };

    explicit CInterpretationDocument(const DcmItem& dataset);

    // Throws HVException when the dataset is no interpretation document of ours.
    void Read() override;

    int GetKind() const { return m_kind; }
    // The Instance Number as a whole number; nothing when it is absent or no number.
    std::optional<long> GetInstanceNumber() const { return m_instanceNumber; }
    // QBStatus as a number, 0 when absent or no number.
    long GetStatus() const;
    const std::optional<std::string>& GetLastModifiedDate() const { return m_lastDate; }
    const std::optional<std::string>& GetLastModifiedTime() const { return m_lastTime; }

    // The document's lines under "int<key>_"; the dictation address names the study.
    void WriteLines(CReportTextWriter& out, long key, const std::string& studyUid);

private:
    // The string values of the items that carry the impression and the finding.
    void FindConceptItems(std::string& impression, std::string& finding);

    DcmItem* m_pResults = nullptr;        // in the dataset copy
    DcmItem* m_pInterpretation = nullptr; // in the dataset copy
    int m_kind = kAddendum;
    std::optional<long> m_instanceNumber;
    std::optional<std::string> m_status;
    std::optional<std::string> m_lastDate;
    std::optional<std::string> m_lastTime;
};
