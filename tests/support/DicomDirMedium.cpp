/*
 * Builds small DICOM files in a folder and has dcmmkdir index them, so that reading code meets a
 * real DICOMDIR with real files behind it. MakeMedium goes first: it writes one file for each
 * entry and then runs the tool over the same names. PatchDicomDir changes the DICOMDIR that run
 * left behind, so it needs a finished medium. File ids keep the backslashes of DICOM and become
 * paths with slashes only when the disk or the tool needs them.
 */
#include "support/DicomDirMedium.h"

#include "platform/Process.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace
{

// Fills one data set, either a report or a tiny image, and saves it. False means that saving
// failed; a folder that can't be made throws instead.
bool WriteFile(const fs::path& path, const MediumFile& f)
{
    DcmFileFormat file;
    DcmDataset* data = file.getDataset();
    const std::string series = f.seriesUid.empty() ? f.studyUid + ".1" : f.seriesUid;
    const std::string instance
        = series + "." + std::to_string(std::hash<std::string> {}(f.fileId) % 100000);
    data->putAndInsertString(DCM_SOPInstanceUID, instance.c_str());
    data->putAndInsertString(DCM_StudyInstanceUID, f.studyUid.c_str());
    data->putAndInsertString(DCM_SeriesInstanceUID, series.c_str());
    data->putAndInsertString(DCM_PatientName, f.patientName.c_str());
    data->putAndInsertString(DCM_PatientID, f.patientId.c_str());
    data->putAndInsertString(DCM_StudyDate, f.studyDate.c_str());
    data->putAndInsertString(DCM_StudyTime, f.studyTime.c_str());
    data->putAndInsertString(DCM_AccessionNumber, f.accession.c_str());
    data->putAndInsertString(DCM_StudyDescription, f.description.c_str());
    data->putAndInsertString(DCM_StudyID, "1");
    data->putAndInsertString(DCM_SeriesNumber, "1");
    data->putAndInsertString(DCM_InstanceNumber, "1");
    if (f.report) {
        data->putAndInsertString(DCM_SOPClassUID, UID_BasicTextSRStorage);
        data->putAndInsertString(DCM_Modality, "SR");
        data->putAndInsertString(DCM_ContentDate, f.studyDate.c_str());
        data->putAndInsertString(DCM_ContentTime, f.studyTime.c_str());
        data->putAndInsertString(DCM_CompletionFlag, "COMPLETE");
        data->putAndInsertString(DCM_VerificationFlag, "UNVERIFIED");
        data->putAndInsertString(DCM_ValueType, "CONTAINER");
        data->putAndInsertString(DCM_ContinuityOfContent, "SEPARATE");
        // Stays null when the sequence item can't be made, hence the check before use.
        DcmItem* code = nullptr;
        data->findOrCreateSequenceItem(DCM_ConceptNameCodeSequence, code);
        if (code) {
            code->putAndInsertString(DCM_CodeValue, "11528-7");
            code->putAndInsertString(DCM_CodingSchemeDesignator, "LN");
            code->putAndInsertString(DCM_CodeMeaning, "Radiology Report");
        }
    } else {
        data->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
        data->putAndInsertString(DCM_Modality, f.modality.c_str());
        data->putAndInsertUint16(DCM_Rows, 2);
        data->putAndInsertUint16(DCM_Columns, 2);
        data->putAndInsertUint16(DCM_BitsAllocated, 8);
        data->putAndInsertUint16(DCM_BitsStored, 8);
        // The top bit of an 8-bit sample, counted from 0.
        data->putAndInsertUint16(DCM_HighBit, 7);
        data->putAndInsertUint16(DCM_SamplesPerPixel, 1);
        data->putAndInsertUint16(DCM_PixelRepresentation, 0);
        data->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
        // Must match the tags above: 2 rows x 2 columns x 1 sample of 8 bits make 4 bytes.
        const Uint8 pixels[4] = { 0, 64, 128, 255 };
        data->putAndInsertUint8Array(DCM_PixelData, pixels, 4);
    }
    fs::create_directories(path.parent_path());
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

} // namespace

// "S1\S01O0001" gives folder/S1/S01O0001.
fs::path MediumPath(const fs::path& folder, const std::string& fileId)
{
    std::string relative = fileId;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return folder / relative;
}

// Stops at the first file that can't be saved, before the tool runs. Success needs both exit code
// 0 and a DICOMDIR on disk.
bool MakeMedium(const fs::path& folder, const std::vector<MediumFile>& files)
{
    fs::create_directories(folder);
    std::vector<std::string> arguments { "--recurse", "--invent", "--output-file", "DICOMDIR" };
    for (const MediumFile& f : files) {
        if (!WriteFile(MediumPath(folder, f.fileId), f))
            return false;
        // The tool gets names relative to the medium's folder, as with its output file, not full
        // paths.
        std::string relative = f.fileId;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        arguments.push_back(relative);
    }
    // Fork and exec as the workstation starts programs: the thread checker follows it.
    return RunProcess("dcmmkdir", arguments, folder.string()) == 0
        && fs::exists(folder / "DICOMDIR");
}

std::string PlaceProgramLink(const fs::path& folder)
{
    const fs::path link = folder / "quorbex";
    std::error_code error;
    // An existing link must go first, as create_symlink does not replace one.
    fs::remove(link, error);
    fs::create_symlink(fs::read_symlink("/proc/self/exe"), link, error);
    return link.string();
}

bool PatchDicomDir(const fs::path& folder, const std::string& from, const std::string& to)
{
    // "CT" may become "MR", but a longer or shorter text would shift everything behind it.
    if (from.size() != to.size())
        return false;
    const fs::path path = folder / "DICOMDIR";
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Only the first match is replaced; a text that isn't there gives false and leaves the file
    // untouched.
    const auto at = bytes.find(from);
    if (at == std::string::npos)
        return false;
    bytes.replace(at, from.size(), to);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}
