#include "tools/slice_writer/SliceWriter.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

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
    ds->putAndInsertUint16Array(
        DCM_PixelData, samples.data(), static_cast<unsigned long>(samples.size()));
}

bool SaveSyntheticSlice(DcmFileFormat& file, const std::string& path)
{
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}
