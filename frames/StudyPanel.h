// The view that lists studies with their series thumbnails: the least of it that the study
// model tells until the panels are built.
#pragma once

#include <vector>

class CDcvGroup;

class CStudyPanel
{
public:
    void Refresh(int reset, int position)
    {
        (void)position;
        if (reset)
            ++m_resets;
        ++m_refreshes;
    }
    // Adds (or updates) the item of a group, after the item of another group or at the end.
    void AddStudy(CDcvGroup* group, CDcvGroup* after)
    {
        m_added.push_back(group);
        m_after.push_back(after);
    }

    int m_refreshes = 0;
    int m_resets = 0;
    std::vector<CDcvGroup*> m_added;
    std::vector<CDcvGroup*> m_after;
};
