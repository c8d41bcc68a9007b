// The studies of a folder of DICOM files: every readable object, grouped by study and
// ordered by series and instance number.
#pragma once

#include <map>
#include <string>
#include <vector>

struct StandinObject {
    std::string path;
    std::string sopInstanceUid;
    std::string seriesInstanceUid;
    int seriesNumber = 0;
    int instanceNumber = 0;
    int rows = 0;
    int columns = 0;
    int samplesPerPixel = 1;
    int bitsAllocated = 0;
    int frames = 1;
};

struct StandinStudy {
    std::string studyInstanceUid;
    std::vector<StandinObject> objects;
};

class StandinStudyFolder
{
public:
    // Reads every file below the folder; files that are no DICOM objects are skipped.
    explicit StandinStudyFolder(const std::string& folder);

    const std::vector<StandinStudy>& Studies() const { return m_studies; }
    const StandinStudy* FindStudy(const std::string& uid) const;
    const StandinObject* FindObject(const std::string& sopInstanceUid) const;

private:
    std::vector<StandinStudy> m_studies;
    std::map<std::string, std::pair<size_t, size_t>> m_objects; // uid -> study, object
};
