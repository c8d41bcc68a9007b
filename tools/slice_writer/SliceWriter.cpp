/*
 * Builds small synthetic DICOM images in memory and saves them uncompressed. For a single slice
 * the caller fills the dataset with identity and pixel format, adds the samples and then saves;
 * tags put in between add to or replace the first ones. The multi-frame writer goes through the
 * same fill and save, but swaps the 12-bit format for 8 bits and draws its own frames.
 */
#include "tools/slice_writer/SliceWriter.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <algorithm>

// Describes unsigned 12-bit samples in 16-bit words, so stored values must lie in 0 to 4095. Pixel
// data and rescale values are left to the caller.
void FillSyntheticSlice(DcmDataset* ds, const CSyntheticSlice& slice)
{
    const std::string series = slice.SeriesUid();
    ds->putAndInsertString(DCM_SOPClassUID, slice.sopClass ? slice.sopClass : UID_CTImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, slice.InstanceUid().c_str());
    ds->putAndInsertString(DCM_StudyInstanceUID, slice.study.c_str());
    ds->putAndInsertString(DCM_SeriesInstanceUID, series.c_str());
    ds->putAndInsertString(DCM_SeriesNumber, std::to_string(slice.series).c_str());
    ds->putAndInsertString(DCM_InstanceNumber, std::to_string(slice.instance).c_str());
    ds->putAndInsertString(DCM_Modality, slice.modality);
    // A null name leaves the attribute out altogether instead of writing an empty one.
    if (slice.patientName)
        ds->putAndInsertString(DCM_PatientName, slice.patientName);
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(slice.rows));
    ds->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(slice.columns));
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
}

void PutSyntheticPixels(DcmDataset* ds, const std::vector<std::uint16_t>& samples)
{
    // The length counts 16-bit samples, not bytes: a 64 by 64 slice passes 4096.
    ds->putAndInsertUint16Array(
        DCM_PixelData, samples.data(), static_cast<unsigned long>(samples.size()));
}

bool SaveSyntheticSlice(DcmFileFormat& file, const std::string& path)
{
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

// Needs at least one frame and row and two columns, since the disc's path takes a remainder by
// columns / 2.
bool WriteMultiFrameObject(
    const std::string& path, const std::string& studyUid, int frames, int rows, int columns)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    CSyntheticSlice identity;
    identity.study = studyUid;
    identity.modality = "XA";
    identity.sopClass = UID_XRayAngiographicImageStorage;
    identity.patientName = nullptr;
    identity.rows = rows;
    identity.columns = columns;
    FillSyntheticSlice(ds, identity);
    // Has to follow FillSyntheticSlice, whose 12-bit values these replace; the high bit stays one
    // below the bits stored.
    ds->putAndInsertUint16(DCM_BitsAllocated, 8);
    ds->putAndInsertUint16(DCM_BitsStored, 8);
    ds->putAndInsertUint16(DCM_HighBit, 7);
    ds->putAndInsertString(DCM_NumberOfFrames, std::to_string(frames).c_str());
    const size_t frameBytes = size_t(rows) * size_t(columns);
    std::vector<Uint8> pixels(frameBytes * size_t(frames));
    // A bright disc that moves across a noisy background from frame to frame.
    unsigned noise = 11u;
    for (int f = 0; f < frames; ++f) {
        Uint8* frame = pixels.data() + frameBytes * size_t(f);
        // With 64 columns the centre starts at 16 and moves 7 per frame: frame 4 has it at 44, and
        // frame 5 wraps to 19.
        const int cx = columns / 4 + (f * 7) % (columns / 2);
        const int cy = rows / 2;
        const int radius = std::max(2, std::min(rows, columns) / 8);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < columns; ++x) {
                // The fixed seed and unsigned wrap-around give the same grain on every run; it
                // runs on across frames, so their backgrounds differ.
                noise = noise * 1103515245u + 12345u;
                const int dx = x - cx;
                const int dy = y - cy;
                const bool inside = dx * dx + dy * dy < radius * radius;
                // The noise adds 0 to 15, so the disc reaches at most 215 and the background 55,
                // both within a byte.
                frame[size_t(y) * size_t(columns) + size_t(x)]
                    = Uint8((inside ? 200 : 40) + int((noise >> 16) % 16));
            }
        }
    }
    if (ds->putAndInsertUint8Array(DCM_PixelData, pixels.data(), Uint32(pixels.size())).bad())
        return false;
    pixels = {};
    return SaveSyntheticSlice(file, path);
}
