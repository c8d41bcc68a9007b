// Runs of consecutive images of a series that share plane orientation and spacing.
#pragma once

#include <vector>

class CDcvImage;

using CImageGroupList = std::vector<std::vector<CDcvImage*>>;

// Divides the images into runs; 0 when nothing is divided (one run or none).
int SplitImagesIntoGroups(const std::vector<CDcvImage*>& images, CImageGroupList& runs);
