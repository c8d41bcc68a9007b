// Fuzz entry for the layout learner's clusters text from the profile: a text that reads must
// write back as itself, every rule made from it must parse, and a new observation must keep
// the set within its bound. The seed corpus replays through the same code as a test.
#pragma once

#include "app/LayoutLearner.h"
#include "viewer/LayoutRules.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace fuzz
{

// 0 when the text was read, -1 when it was refused; stops the process on a fault.
inline int ReadLayoutClusters(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CLayoutClusterSet set;
    if (!set.Parse(text)) {
        if (!set.GetClusters().empty())
            std::abort();
        return -1;
    }
    const std::string written = set.Format();
    CLayoutClusterSet again;
    if (!again.Parse(written) || again.Format() != written)
        std::abort();
    int number = 0;
    for (CLayoutCluster* root : set.GetRoots()) {
        std::unique_ptr<CLayoutRule> rule(CLayoutLearner::MakeRule(*root, ++number));
        if (rule && !rule->IsValid())
            std::abort();
    }
    if (!set.GetClusters().empty()) {
        auto observation = std::make_unique<CLayoutCluster>(*set.GetClusters().front());
        observation->m_children.clear();
        observation->m_parents.clear();
        observation->SetFeature(2, "7");
        BOOL rootsChanged = FALSE;
        set.Add(std::move(observation), rootsChanged);
        if (set.GetClusters().size() > CLayoutClusterSet::kMaxClusters)
            std::abort();
    }
    return 0;
}

} // namespace fuzz
