#pragma once

// What the bar test files share.

#include "frames/DialogBar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dialog_bars_test
{

// Lays the bar out at its own size and paints it, as on screen; no two shown controls overlap
// and each lies within the bar.
inline void ExpectNoOverlaps(CT3DialogBar* bar, const std::string& what)
{
    bar->resize(bar->sizeHint());
    bar->grab();
    std::vector<QRect> rects;
    for (const QPointer<QWidget>& item : bar->GetItems())
        if (item && item->isVisibleTo(bar))
            rects.push_back(item->geometry());
    ASSERT_FALSE(rects.empty()) << what;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        EXPECT_TRUE(bar->rect().contains(rects[i])) << what << " " << i;
        for (std::size_t j = i + 1; j < rects.size(); ++j)
            EXPECT_FALSE(rects[i].intersects(rects[j])) << what << " " << i << " " << j;
    }
}

} // namespace dialog_bars_test
