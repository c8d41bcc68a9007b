// The spine-label model of a study: the least of it that the study model needs until the
// annotations are built.
#pragma once

#include <vector>

class CSpineLabelModel
{
public:
    // Deletes every label (and the annotations that show them).
    void RemoveAll(int notify)
    {
        (void)notify;
        m_labelCount = 0;
    }
    int m_labelCount = 0;
};
