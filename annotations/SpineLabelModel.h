// The spine-label model of a study.
// Least interface until the annotation tools are built: what the study model needs.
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
