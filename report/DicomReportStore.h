// The application's store of reports found in DICOM objects (structured reports and the
// program's private dictation documents), one record per Study Instance UID; emptied when a
// study closes.
// Least interface until reporting is built: a record only counts the documents handed to it;
// their contents are read once the report cards exist.
#pragma once

#include <map>
#include <string>

class DcmItem;

class CDicomReportStore
{
public:
    struct CStudyReports {
        int srDocuments = 0;
        int dictationDocuments = 0;
    };

    void AddSrDocument(const std::string& studyUid, DcmItem* dataset);
    void AddDictationDocument(const std::string& studyUid, DcmItem* dataset);
    void Clear() { m_studies.clear(); }

    // The record of a study; null when none of its documents came.
    const CStudyReports* Find(const std::string& studyUid) const;

private:
    std::map<std::string, CStudyReports> m_studies;
};
