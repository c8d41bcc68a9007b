// A 16x16 grey image of one series of a study, for tests that serve a study of their own.
#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Series "<study>.1", the instance's grey level 20 times its number.
inline void WriteImage(const std::string& path, const std::string& study, int instance)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    const std::string series = study + ".1";
    ds->putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.7");
    ds->putAndInsertString(DCM_SOPInstanceUID, (series + "." + std::to_string(instance)).c_str());
    ds->putAndInsertString(DCM_StudyInstanceUID, study.c_str());
    ds->putAndInsertString(DCM_SeriesInstanceUID, series.c_str());
    ds->putAndInsertString(DCM_SeriesNumber, "1");
    ds->putAndInsertString(DCM_InstanceNumber, std::to_string(instance).c_str());
    ds->putAndInsertString(DCM_Modality, "OT");
    ds->putAndInsertString(DCM_PatientName, "Doe^Jane");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_Rows, 16);
    ds->putAndInsertUint16(DCM_Columns, 16);
    ds->putAndInsertUint16(DCM_BitsAllocated, 8);
    ds->putAndInsertUint16(DCM_BitsStored, 8);
    ds->putAndInsertUint16(DCM_HighBit, 7);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    // One byte for each of the 16 x 16 pixels. The grey level fits a byte up to instance 12 (240);
    // 13 gives 260, which the cast wraps to 4.
    std::vector<Uint8> pixels(256, static_cast<Uint8>(instance * 20));
    ds->putAndInsertUint8Array(DCM_PixelData, pixels.data(), pixels.size());
    // A failed assertion returns from this function only, so a caller that must stop has to check
    // for the fatal failure itself.
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}
