/*
 * Reads a folder tree of DICOM files once, in the constructor, into studies with their objects in
 * order, and then answers lookups by UID from memory. Files are first gathered under their study
 * UID, then sorted, and indexed last, because the index stores positions that a later sort or
 * insertion would make wrong. Both lookups return pointers into the stored studies, or null for an
 * unknown UID.
 */
#include "tools/standin_server/StudyFolder.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <algorithm>
#include <filesystem>

namespace
{

std::string Text(DcmDataset* ds, const DcmTagKey& tag)
{
    OFString value;
    if (ds->findAndGetOFString(tag, value).good())
        return value.c_str();
    return {};
}

int Number(DcmDataset* ds, const DcmTagKey& tag)
{
    // Absent, non-numeric and out-of-range text all give 0, so callers cannot tell them from a
    // real 0.
    const std::string text = Text(ds, tag);
    try {
        return text.empty() ? 0 : std::stoi(text);
    } catch (...) {
        return 0;
    }
}

} // namespace

StandinStudyFolder::StandinStudyFolder(const std::string& folder)
{
    std::map<std::string, StandinStudy> byUid;
    std::error_code error;
    // An unreadable folder gives no studies; an error while advancing ends the walk but keeps what
    // was already gathered.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file())
            continue;
        DcmFileFormat file;
        // Attributes only: the pixel data stay on disk.
        if (file.loadFile(it->path().c_str(), EXS_Unknown, EGL_noChange, 4096).bad())
            continue;
        DcmDataset* ds = file.getDataset();
        StandinObject object;
        object.path = it->path().string();
        object.sopInstanceUid = Text(ds, DCM_SOPInstanceUID);
        object.seriesInstanceUid = Text(ds, DCM_SeriesInstanceUID);
        object.seriesNumber = Number(ds, DCM_SeriesNumber);
        object.instanceNumber = Number(ds, DCM_InstanceNumber);
        // A missing attribute leaves the object's member at its initial value.
        Uint16 value = 0;
        if (ds->findAndGetUint16(DCM_Rows, value).good())
            object.rows = value;
        if (ds->findAndGetUint16(DCM_Columns, value).good())
            object.columns = value;
        if (ds->findAndGetUint16(DCM_SamplesPerPixel, value).good())
            object.samplesPerPixel = value;
        if (ds->findAndGetUint16(DCM_BitsAllocated, value).good())
            object.bitsAllocated = value;
        // Number gives 0 for a missing frame count, which becomes 1 here.
        object.frames = std::max(1, Number(ds, DCM_NumberOfFrames));
        const std::string study = Text(ds, DCM_StudyInstanceUID);
        if (object.sopInstanceUid.empty() || study.empty())
            continue;
        byUid[study].studyInstanceUid = study;
        byUid[study].objects.push_back(object);
    }
    for (auto& [uid, study] : byUid) {
        // Series 1 instance 9 comes before series 2 instance 1; equal numbers keep the order of
        // the walk.
        std::stable_sort(study.objects.begin(), study.objects.end(),
            [](const StandinObject& a, const StandinObject& b) {
                if (a.seriesNumber != b.seriesNumber)
                    return a.seriesNumber < b.seriesNumber;
                return a.instanceNumber < b.instanceNumber;
            });
        m_studies.push_back(study);
    }
    for (size_t s = 0; s < m_studies.size(); ++s) {
        // When two objects share a UID, the later position wins the index, though both stay in
        // their study's list.
        for (size_t o = 0; o < m_studies[s].objects.size(); ++o)
            m_objects[m_studies[s].objects[o].sopInstanceUid] = { s, o };
    }
}

const StandinStudy* StandinStudyFolder::FindStudy(const std::string& uid) const
{
    for (const StandinStudy& study : m_studies) {
        if (study.studyInstanceUid == uid)
            return &study;
    }
    return nullptr;
}

const StandinObject* StandinStudyFolder::FindObject(const std::string& sopInstanceUid) const
{
    auto it = m_objects.find(sopInstanceUid);
    if (it == m_objects.end())
        return nullptr;
    return &m_studies[it->second.first].objects[it->second.second];
}
