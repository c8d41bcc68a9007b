/*
 * Numbers the image panels of a page set and keeps groups of those numbers, which it writes to and
 * reads from integer tokens. Numbers are worked out afresh by walking the set, so they hold only
 * while its panels and their order stay the same.
 */
#include "viewer/SmartLinkList.h"

#include "base/StateText.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/PageCell.h"
#include "viewer/QBPanel.h"

#include <algorithm>

namespace
{

// A layout text is outside input: keep what it may make us hold small.
constexpr int kMaxGroups = 256;
constexpr int kMaxMembers = 1024;

// Other panel types use up no number: image, text, image gives 1 and 2. A visitor that returns
// true ends the walk.
template <class Visit> void ForEachImagePanel(const CGridPageSet& set, Visit visit)
{
    int number = 0;
    CGridPageSetIterator it;
    it.BeginPanels(&set);
    while (it.HasMorePanels()) {
        CQBPanel* panel = it.NextPanel();
        if (panel->GetTypeName() == "image" && visit(panel, ++number))
            return;
    }
}

} // namespace

void CSmartLinkList::NumberPanels(const CGridPageSet& set)
{
    int count = 0;
    ForEachImagePanel(set, [&count](CQBPanel*, int number) {
        count = number;
        return false;
    });
    m_panelCount = count;
}

int CSmartLinkList::FindNumber(const CGridPageSet& set, const CQBPanel* panel)
{
    int found = 0;
    ForEachImagePanel(set, [&](CQBPanel* p, int number) {
        if (p != panel)
            return false;
        found = number;
        return true;
    });
    return found;
}

// Null for a number that no image panel has, which a parsed group may contain, as ParseState does
// not compare members with the panel count.
CQBPanel* CSmartLinkList::FindPanel(const CGridPageSet& set, int number)
{
    CQBPanel* found = nullptr;
    ForEachImagePanel(set, [&](CQBPanel* p, int n) {
        if (n != number)
            return false;
        found = p;
        return true;
    });
    return found;
}

// Applies the same limits as ParseState, so that an accepted group can be read back.
BOOL CSmartLinkList::AddGroup(const Group& group)
{
    if (group.size() < 2 || group.size() > static_cast<std::size_t>(kMaxMembers)
        || m_groups.size() >= static_cast<std::size_t>(kMaxGroups))
        return FALSE;
    if (std::any_of(group.begin(), group.end(), [](int n) { return n < 1; }))
        return FALSE;
    m_groups.push_back(group);
    return TRUE;
}

// Groups {1, 3} and {2, 4, 5} give the numbers 2, 2, 1, 3, 3, 2, 4, 5.
std::string CSmartLinkList::FormatState() const
{
    std::string text;
    AppendIntToken(text, static_cast<int>(m_groups.size()));
    for (const Group& group : m_groups) {
        AppendIntToken(text, static_cast<int>(group.size()));
        for (int member : group)
            AppendIntToken(text, member);
    }
    return text;
}

BOOL CSmartLinkList::ParseState(const std::string& text)
{
    Clear();
    const char* cursor = text.c_str();
    int count = 0;
    if (!ParseIntToken(cursor, count) || count < 0 || count > kMaxGroups)
        return FALSE;
    // Collected apart from m_groups, so a failure halfway leaves the list empty, not partly
    // filled.
    std::vector<Group> groups;
    for (int g = 0; g < count; ++g) {
        int size = 0;
        if (!ParseIntToken(cursor, size) || size < 2 || size > kMaxMembers)
            return FALSE;
        Group group;
        for (int m = 0; m < size; ++m) {
            int member = 0;
            if (!ParseIntToken(cursor, member) || member < 1)
                return FALSE;
            group.push_back(member);
        }
        groups.push_back(std::move(group));
    }
    m_groups = std::move(groups);
    return TRUE;
}
