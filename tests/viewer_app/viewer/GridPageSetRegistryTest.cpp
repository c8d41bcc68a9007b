// The application's registry of page sets.
#include "app/AppViewer.h"
#include "viewer/GridPageSet.h"

#include <gtest/gtest.h>

TEST(CGridPageSet, ASetLeavesTheApplicationsRegistryWhenFreed)
{
    // The application's registry holds no set that was freed: a set leaves when it goes.
    CGridPageSetList& registry = AppViewer().GetPageSetList();
    const int before = registry.GetCount();
    {
        CGridPageSet set;
        registry.AddTail(&set);
        registry.AddTail(&set);
        EXPECT_EQ(registry.GetCount(), before + 1);
        EXPECT_EQ(registry.GetAt(before), &set);
    }
    EXPECT_EQ(registry.GetCount(), before);
}
