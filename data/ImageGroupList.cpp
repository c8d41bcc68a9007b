#include "data/ImageGroupList.h"

#include "data/DcvImage.h"

#include <cmath>

namespace
{

constexpr double kDirectionTolerance = 1e-3;
constexpr double kSpacingTolerance = 1e-2; // mm

bool SameOrientation(const CDcvImage* a, const CDcvImage* b)
{
    for (int i = 0; i < 6; ++i)
        if (std::fabs(a->GetOrientation()[i] - b->GetOrientation()[i]) > kDirectionTolerance)
            return false;
    return true;
}

double Distance(const CDcvImage* a, const CDcvImage* b)
{
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
        double d = a->GetPosition()[i] - b->GetPosition()[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

} // namespace

int SplitImagesIntoGroups(const std::vector<CDcvImage*>& images, CImageGroupList& runs)
{
    runs.clear();
    double spacing = -1;
    for (size_t i = 0; i < images.size(); ++i) {
        CDcvImage* image = images[i];
        if (!image)
            continue;
        bool startRun = runs.empty();
        if (!startRun) {
            CDcvImage* previous = runs.back().back();
            double step = Distance(previous, image);
            if (!SameOrientation(previous, image))
                startRun = true;
            else if (runs.back().size() >= 2 && std::fabs(step - spacing) > kSpacingTolerance)
                startRun = true;
            else
                spacing = step;
        }
        if (startRun) {
            runs.emplace_back();
            spacing = -1;
        }
        runs.back().push_back(image);
    }
    return runs.size() > 1 ? 1 : 0;
}
