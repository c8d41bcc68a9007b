// Cutting an ordered list of images into groups that each form one geometric stack: a scout
// among axial slices, two echoes stored alternately, a change of orientation or several
// multi-frame objects each end up in groups of their own. The image order is kept: a group is a
// run of the input, or every second image of a run for alternating images.
#pragma once

#include <vector>

class CDcvImage;

struct CImageGroup {
    std::vector<CDcvImage*> images;
    // Which kinds of stack still held when the last image was added.
    bool parallel = false;
    bool radialAboutRows = false;
    bool radialAboutColumns = false;
};

using CImageGroupList = std::vector<CImageGroup>;

// Appends the groups in order; always 1.
int SplitImagesIntoGroups(const std::vector<CDcvImage*>& images, CImageGroupList& groups);

// The steps, each appending to its output.
void SplitByGeometry(const std::vector<CDcvImage*>& run, CImageGroupList& out);
void SplitPairedImages(const std::vector<CDcvImage*>& block, CImageGroupList& out);
void SplitIntoStacks(const std::vector<CDcvImage*>& images, CImageGroupList& out);
void SplitMultiFrameObjects(const CImageGroupList& groups, CImageGroupList& out);
