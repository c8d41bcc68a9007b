#include "report/DicomReportStore.h"

void CDicomReportStore::AddSrDocument(const std::string& studyUid, DcmItem*)
{
    ++m_studies[studyUid].srDocuments;
}

void CDicomReportStore::AddDictationDocument(const std::string& studyUid, DcmItem*)
{
    ++m_studies[studyUid].dictationDocuments;
}

const CDicomReportStore::CStudyReports* CDicomReportStore::Find(const std::string& studyUid) const
{
    auto it = m_studies.find(studyUid);
    return it == m_studies.end() ? nullptr : &it->second;
}
