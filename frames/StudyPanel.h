// The view that lists studies with their series thumbnails (the layout manager's study panel,
// the thumbnail card and further study views).
// Least interface until the study panels are built: what the study model and the application's
// controller tell it.
#pragma once

#include "platform/WinTypes.h"
#include "viewer/CardPanel.h"

#include <string>
#include <vector>

class CDcvGroup;
class CDcvImage;
class CImageTile;
class CQBPanel;

class CStudyPanel : public CCardPanel
{
public:
    CStudyPanel() : CCardPanel(kCardStudies, ' ') { }

    void Refresh(int reset, int position)
    {
        (void)reset;
        (void)position;
        ++m_refreshes;
    }
    // Adds (or updates) the item of a group, after the item of another group or at the end.
    void AddStudy(CDcvGroup* group, CDcvGroup* after)
    {
        m_added.push_back(group);
        m_after.push_back(after);
    }
    // The items of the images are repainted, all in one region.
    void InvalidateImages(const std::vector<CDcvImage*>&) { }
    void SetActivePanel(CQBPanel* panel) { m_pActivePanel = panel; }
    void SetHotItem(CImageTile*) { }
    void Clear()
    {
        m_added.clear();
        m_after.clear();
    }
    // The most series that one study of the panel shows.
    int GetMaxSeriesCount() const { return m_maxSeriesCount; }

    // The layout manager card's panel is "monitorpanel", the master frame's strip "thumbpanel".
    std::string GetPlaceName() const { return m_isThumbPanel ? "thumbpanel" : "monitorpanel"; }
    BOOL m_isThumbPanel = FALSE;

    int m_refreshes = 0;
    int m_maxSeriesCount = 0;
    std::vector<CDcvGroup*> m_added;
    std::vector<CDcvGroup*> m_after;
    CQBPanel* m_pActivePanel = nullptr;
};

// The thumbnail strip of the master frame's splitter.
class CThumbPanel : public CStudyPanel
{
public:
    // The width of whole thumbnail columns nearest to the width asked for.
    int SnapWidth(int width) const { return width; }
};
