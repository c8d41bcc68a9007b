// The print job renderer: one film page of items, with the option text of the print command,
// printed on a DICOM printer. Results: 1 printed, 0 failed, 10 abandoned early.
#pragma once

#include <functional>
#include <string>

class CDicomPrintFolders;
class CDicomPrintItemList;

// Set by the spooler when it has shown the printer connection message itself.
extern bool DicomPrintErrorShown;

// Least interface until the DICOM print engine is built: a page goes to the renderer installed
// with SetDicomPageRenderer (the tests' scripted one); without one nothing prints and the page
// fails (0).
int RenderDicomPrintPage(
    const std::string& arguments, CDicomPrintItemList& page, CDicomPrintFolders& folders);

using DicomPageRenderer
    = std::function<int(const std::string&, CDicomPrintItemList&, CDicomPrintFolders&)>;
void SetDicomPageRenderer(DicomPageRenderer renderer);
