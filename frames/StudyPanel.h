// The view that lists studies with their series thumbnails: the least of it that the study
// model tells until the panels are built.
#pragma once

#include "platform/WinTypes.h"

#include <string>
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

    // The layout manager card's panel is "monitorpanel", the master frame's strip "thumbpanel".
    std::string GetPlaceName() const { return m_isThumbPanel ? "thumbpanel" : "monitorpanel"; }
    BOOL m_isThumbPanel = FALSE;

    int m_refreshes = 0;
    int m_resets = 0;
    std::vector<CDcvGroup*> m_added;
    std::vector<CDcvGroup*> m_after;
};
