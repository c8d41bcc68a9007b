// The print card panel.
// Least interface until printing is built: what panel place names and the application's cards
// need, the image panels of its page list in order.
#pragma once

#include "viewer/CardPanel.h"

#include <algorithm>
#include <vector>

class CImagePanel;
class CQBPanel;
class QPainter;

class CPrintPanel : public CCardPanel
{
public:
    CPrintPanel() : CCardPanel(kCardPrint, 'P') { }

    // The position of an image panel in the page list; -1 when absent.
    int FindImagePanelIndex(const CQBPanel* panel) const
    {
        auto it = std::find(m_imagePanels.begin(), m_imagePanels.end(), panel);
        return it == m_imagePanels.end() || !panel ? -1
                                                   : static_cast<int>(it - m_imagePanels.begin());
    }
    // The n-th image panel of the list; null out of range.
    CQBPanel* GetImagePanel(int n) const
    {
        return n < 0 || static_cast<std::size_t>(n) >= m_imagePanels.size()
            ? nullptr
            : m_imagePanels[static_cast<std::size_t>(n)];
    }
    // Least interface until printing is built: the page items draw no localizer lines.
    void DrawLocalizerLines(QPainter*, CImagePanel*) { }
    // The card's controls follow the active panel.
    void UpdateControls() { }
    // Stores the card's settings and lets go of its pages.
    void Close() { m_imagePanels.clear(); }
    // Takes a page's image panel out of the list; the card's pages come with printing.
    void RemoveImagePanel(CQBPanel* panel)
    {
        m_imagePanels.erase(
            std::remove(m_imagePanels.begin(), m_imagePanels.end(), panel), m_imagePanels.end());
    }

    // What Windows printing reads and sets of the page.
    int GetImagePanelCount() const;
    // The current tile of each image panel of the page, in page order.
    void GetCurrentTiles(std::vector<class CImageTile*>& tiles) const;
    // Least interface until the print card's control bar is built: the page's columns and rows
    // are kept here, within 1 to the grid maximum.
    int GetColumns() const { return m_columns; }
    int GetRows() const { return m_rows; }
    void SetColumns(int n) { m_columns = std::clamp(n, 1, GetGridMaximum()); }
    void SetRows(int n) { m_rows = std::clamp(n, 1, GetGridMaximum()); }
    int GetGridMaximum() const { return 8; }

    std::vector<CQBPanel*> m_imagePanels;

private:
    int m_columns = 1;
    int m_rows = 1;
};
