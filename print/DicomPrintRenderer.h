// The print job renderer: one film page of items, with the option text of the print command,
// stored as a print job and sent to the DICOM printer through the spooler. Results: 1 printed,
// 0 failed, 10 abandoned early.
#pragma once

#include "print/DicomPrintSpooler.h"

#include <functional>
#include <string>

class CDicomPrintFolders;
class CDicomPrintItemList;
class DVInterface;

int RenderDicomPrintPage(
    const std::string& arguments, CDicomPrintItemList& page, CDicomPrintFolders& folders);

// The string tokens of the text after the first element; false when a token is empty or the
// text does not read as tokens to its end.
bool SplitTokenArguments(const std::string& text, const char* first, CArgVector& vector);

// The spooler's option vector (element 0 "dcmprtsv") for the interface's current printer and the
// job identifier the toolkit named its job files with; empty when any of them is missing.
CArgVector BuildSpoolerArguments(
    DVInterface& dvi, const std::string& jobIdentifier, const std::string& configPath);

// Tests put a scripted renderer in place of the real one (an empty one restores it).
using DicomPageRenderer
    = std::function<int(const std::string&, CDicomPrintItemList&, CDicomPrintFolders&)>;
void SetDicomPageRenderer(DicomPageRenderer renderer);
