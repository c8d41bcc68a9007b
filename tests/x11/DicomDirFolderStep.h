// A user's CD copied into a folder: CT slices of three patients and four studies under folders
// and names in lower case, with a DICOMDIR made by the toolkit's dcmmkdir in two runs (the
// second appends a patient), so that its file ids name the files in upper case and with
// backslashes. And the step that opens such a folder in the running program through
// File > "Open Dicom directory ..." (Ctrl+D) by hand, as the whole road and its own test take it.
#pragma once

#include "X11Screen.h"
#include "XTestInput.h"

#include <cstdint>
#include <filesystem>

namespace x11test
{

// The studies' count, one row each in the "CD contents" card; the last row (the appended
// patient's study) holds two series, every other study one.
constexpr int kMediumStudies = 4;

// Writes the medium into the folder; false when a file or a dcmmkdir run fails.
bool WriteDicomDirMedium(const std::filesystem::path& folder);

// Ctrl+D on the frame and the folder typed into the folder dialog once it takes the keys.
void ChooseFolderWithCtrlD(CX11Screen& screen, CXTestInput& input, std::uint32_t frame,
    const std::filesystem::path& folder);

// The medium written into the folder (which must not hold one yet), then Ctrl+D on the frame
// and the folder typed into the folder dialog: the "CD contents" card shows a
// row per study, found by the patient names' link blue in the card's grab, and a click on the
// last row's name opens that study: the card goes and the frame's strip shows its two series.
// Fails the running test (gtest assertions) when a step is not seen.
void OpenDicomDirFolder(CX11Screen& screen, CXTestInput& input, std::uint32_t frame,
    const std::filesystem::path& folder);

} // namespace x11test
