// The report study the build makes: one image, the report and two addenda in the
// workstation's own SR layout (arriving in the Instance Number order 10, 2, 1), a report of
// another source and a dictation object. The end-to-end tests check what the program reads.
#pragma once

namespace ReportStudy
{

constexpr const char* kStudyUid = "1.2.826.0.1.3680043.2.93.902.1";
constexpr const char* kImageUid = "1.2.826.0.1.3680043.2.93.902.1.1.1";
constexpr const char* kDictationUid = "1.2.826.0.1.3680043.2.93.902.1.6.1.5";
constexpr const char* kFinding = "Lungs are clear.";
constexpr const char* kImpression = "No acute disease.";
constexpr const char* kSecondAddendum = "Second look: unchanged.";
constexpr const char* kTenthAddendum = "Tenth note, see dictation.";
constexpr const char* kForeignFinding = "Outside read: small nodule.";
// A name with a line break and a key of the report text in it.
constexpr const char* kForeignObserver = "Evil^Eve\r\nstatus=100";
constexpr int kDictationMs = 500;

} // namespace ReportStudy
