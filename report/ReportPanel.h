// The report card panel: the least of it that panel place names need, its figures' image
// panels in item order. The card itself comes with the reporting cards.
#pragma once

#include <algorithm>
#include <vector>

class CQBPanel;

class CReportPanel
{
public:
    // The position (from 0) of the figure item whose image panel is the panel; -1 when none.
    int FindFigureItemIndex(const CQBPanel* panel) const
    {
        auto it = std::find(m_figurePanels.begin(), m_figurePanels.end(), panel);
        return it == m_figurePanels.end() || !panel
            ? -1
            : static_cast<int>(it - m_figurePanels.begin());
    }
    // The image panel of the n-th figure item; null out of range.
    CQBPanel* GetFigureItemPanel(int n) const
    {
        return n < 0 || static_cast<std::size_t>(n) >= m_figurePanels.size()
            ? nullptr
            : m_figurePanels[static_cast<std::size_t>(n)];
    }

    std::vector<CQBPanel*> m_figurePanels;
};
