/*
 * Writes a slice's identity and pixel description into a dataset, with values taken from the slice
 * or fixed here. No pixel data goes in, so the caller's must match these rows, columns and 16-bit
 * samples.
 */
#include "support/TestSlice.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcuid.h"

void FillTestSlice(DcmDataset* ds, const CTestSlice& slice)
{
    const std::string series = slice.SeriesUid();
    ds->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    // Instance 7 gets the series UID followed by .7, so two slices of a series differ only if
    // their numbers do.
    ds->putAndInsertString(
        DCM_SOPInstanceUID, (series + "." + std::to_string(slice.instance)).c_str());
    ds->putAndInsertString(DCM_StudyInstanceUID, slice.study.c_str());
    ds->putAndInsertString(DCM_SeriesInstanceUID, series.c_str());
    ds->putAndInsertString(DCM_SeriesNumber, std::to_string(slice.series).c_str());
    ds->putAndInsertString(DCM_InstanceNumber, std::to_string(slice.instance).c_str());
    ds->putAndInsertString(DCM_Modality, slice.modality);
    ds->putAndInsertString(DCM_PatientName, slice.patientName);
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(slice.rows));
    ds->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(slice.columns));
    // The high bit is the stored bits less one, so unsigned samples run from 0 to 4095.
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
}
