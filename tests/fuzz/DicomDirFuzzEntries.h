// The DICOMDIR reader's fuzz entry: the bytes as the DICOMDIR of a medium that holds three
// image files, read through the program path beside it. The seed corpus replays through it.
#pragma once

#include "data/DicomDirStudies.h"
#include "frames/DicomDirRows.h"
#include "frames/GridListCtrl.h"
#include "tests/fuzz/FuzzScratch.h"

#include "dcmtk/oflog/oflog.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz
{

// The files the seeds name: P1\S01O0001 and P1\S02O0001 of one patient, P2\S01O0001 of another.
inline const std::filesystem::path& DicomDirMedium()
{
    static const std::filesystem::path folder = [] {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        const auto root = ScratchPath("dicomdir");
        for (const char* id : { "P1/S01O0001", "P1/S02O0001", "P2/S01O0001" }) {
            std::filesystem::create_directories((root / id).parent_path());
            std::ofstream(root / id) << "x";
        }
        return root;
    }();
    return folder;
}

// The number of studies listed.
inline int LoadDicomDirBytes(const uint8_t* data, size_t size)
{
    const std::filesystem::path& folder = DicomDirMedium();
    {
        std::ofstream out(folder / "DICOMDIR", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CGridRowList rows;
    LoadDicomDirStudies(rows, (folder / "quorbex").string());
    return rows.GetRowCount();
}

} // namespace fuzz
