// Two 400 x 200 images in one series of a study that has no document.
#pragma once

#include "../data/DcvTestRecords.h"

#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"

#include <string>
#include <vector>

namespace tiletest
{

// For prefix "a" the images are named "a1" and "a2", at positions -5 and -10. Both records carry
// the same series UID and series number.
inline std::vector<CDcvImage*> AttachWideImages(CDcvStudy& study, const std::string& key,
    const std::string& seriesUid, const std::string& prefix)
{
    dcvtest::EnsureLocks();
    study.Attach(nullptr, key);
    std::vector<CDcvImage*> images;
    for (int i = 1; i <= 2; ++i) {
        CImageRecord r = dcvtest::Slice(seriesUid, "1", i, -i * 5.0);
        // The size goes in before the record is handed on, since both calls below take the same
        // record.
        r.columns = 400;
        r.rows = 200;
        CDcvGroup* group = study.FindOrAddGroup(&r);
        images.push_back(
            group->AddImage((prefix + std::to_string(i)).c_str(), i, 1, 0, 0, &r, FALSE));
    }
    return images;
}

} // namespace tiletest
