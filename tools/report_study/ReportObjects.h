// DICOM objects that carry a study's report: SR documents in the workstation's own layout
// (the report or an addendum, with the private results and interpretation items), SR
// documents of another source, and the private dictation object with its recorded sounds.
// Made with the toolkit for the tests and the report study.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class DcmFileFormat;

struct CObjectIdentity {
    std::string study;
    std::string series;
    std::string instance;
    int seriesNumber = 1;
    std::optional<std::string> instanceNumber; // as written, e.g. "10"
    std::string patientName = "Doe^Jane";
    std::string patientId = "QB-REPORT";
};

// One report or addendum of our own.
struct CInterpretationSr {
    CObjectIdentity id;
    std::string typeId = "REPORT"; // "REPORT" makes the report, anything else an addendum
    std::string statusId = "APPROVED";
    std::optional<std::string> status; // QBStatus
    std::optional<std::string> lastDate;
    std::optional<std::string> lastTime;
    std::string finding;
    std::string impression; // report only
    std::optional<std::string> author;
    std::optional<std::string> figure;
    std::optional<std::string> dictationUid;
    std::string contentDate = "20260301";
    std::string contentTime = "101500";
    std::optional<std::string> verifier; // with verifyDateTime: a verifying observer
    std::string verifyDateTime = "20260302113000";
    bool withResults = true;
    bool withInterpretation = true;
    const char* sopClass = nullptr; // Basic Text SR when null
};

// A report of another source: an observer and a list of content items under the root.
struct CForeignSr {
    CObjectIdentity id;
    std::string observer;    // Person Observer Name in the root's observation context
    std::string observation; // the root's Observation DateTime, empty for none
    bool separate = true;    // continuity of the root
    std::string finding;     // a TEXT item "Finding" when set
    std::string imageClass;  // an IMAGE item when set
    std::string imageInstance;
    std::string diameter; // a NUM item in mm when set
};

struct CDictationSound {
    std::optional<std::string> uid;
    std::vector<std::uint8_t> wave;
};

std::unique_ptr<DcmFileFormat> MakeInterpretationSr(const CInterpretationSr& sr);
std::unique_ptr<DcmFileFormat> MakeForeignSr(const CForeignSr& sr);
std::unique_ptr<DcmFileFormat> MakeDictationObject(
    const CObjectIdentity& id, const std::vector<CDictationSound>& sounds);
// A mono 16-bit PCM wave at 8000 Hz: a tone of the given length.
std::vector<std::uint8_t> MakeToneWave(int milliseconds);
// Writes the object in explicit little endian; false when it could not be written.
bool SaveReportObject(DcmFileFormat& file, const std::string& path);
