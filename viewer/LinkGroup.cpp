#include "viewer/LinkGroup.h"

#include "viewer/ImagePanel.h"

#include <algorithm>

CLinkGroup::~CLinkGroup()
{
    for (CImagePanel* member : m_members)
        member->AttachCineLinkGroup(nullptr);
}

void CLinkGroup::AddMember(CImagePanel* panel)
{
    if (!panel || std::find(m_members.begin(), m_members.end(), panel) != m_members.end())
        return;
    m_members.push_back(panel);
    panel->AttachCineLinkGroup(this);
}

void CLinkGroup::RemoveMember(CImagePanel* panel)
{
    auto it = std::find(m_members.begin(), m_members.end(), panel);
    if (it == m_members.end())
        return;
    m_members.erase(it);
    panel->AttachCineLinkGroup(nullptr);
    if (m_members.empty())
        CLinkGroupList::Instance().Discard(this); // deletes the group
}

void CLinkGroup::ReplaceMember(CImagePanel* old, CImagePanel* replacement)
{
    auto it = std::find(m_members.begin(), m_members.end(), old);
    if (it == m_members.end() || !replacement)
        return;
    *it = replacement;
    old->AttachCineLinkGroup(nullptr);
    replacement->AttachCineLinkGroup(this);
}

void CLinkGroup::Merge(CLinkGroup* other)
{
    if (!other || other == this)
        return;
    const std::vector<CImagePanel*> moving = other->m_members;
    for (CImagePanel* panel : moving) {
        other->RemoveMember(panel); // the last one deletes the other group
        AddMember(panel);
    }
}

void CLinkGroup::Start()
{
    m_running = TRUE;
    RepaintMembers();
}

void CLinkGroup::Stop()
{
    m_running = FALSE;
    for (CImagePanel* member : m_members)
        member->StopCineThread();
    RepaintMembers();
}

void CLinkGroup::SetPhase(CImagePanel* member, int index, BOOL activate, BOOL send, BOOL paint)
{
    if (!member)
        return;
    // Each member shows the same step from its own current image.
    const int step = index - member->GetCurrentIndex();
    m_inPhase = TRUE;
    member->ShowFrame(index, activate, send, paint);
    for (CImagePanel* other : m_members)
        if (other != member)
            other->ShowFrame(other->GetCurrentIndex() + step, FALSE, send, paint);
    m_inPhase = FALSE;
}

void CLinkGroup::SetSpeed(int speed, BOOL send, BOOL linked)
{
    for (CImagePanel* member : m_members)
        member->ApplyCineSpeed(speed, send, linked);
}

void CLinkGroup::SetMode(int mode, int direction, BOOL send, BOOL linked)
{
    for (CImagePanel* member : m_members)
        member->ApplyCineMode(mode, direction, send, linked);
}

void CLinkGroup::RepaintMembers()
{
    for (CImagePanel* member : m_members)
        member->InvalidateTileViews();
}

CLinkGroupList::~CLinkGroupList()
{
    for (CLinkGroup* group : m_groups)
        delete group;
}

CLinkGroupList& CLinkGroupList::Instance()
{
    static CLinkGroupList list;
    return list;
}

CLinkGroup* CLinkGroupList::CreateGroup(CImagePanel* first)
{
    auto* group = new CLinkGroup(m_nextNumber++);
    m_groups.push_back(group);
    group->AddMember(first);
    return group;
}

CLinkGroup* CLinkGroupList::FindByNumber(int number) const
{
    for (CLinkGroup* group : m_groups)
        if (group->GetNumber() == number)
            return group;
    return nullptr;
}

CLinkGroup* CLinkGroupList::AddToGroupByKey(int key, CImagePanel* panel)
{
    if (key == 0 || !panel)
        return nullptr;
    auto it = m_byKey.find(key);
    if (it != m_byKey.end()
        && std::find(m_groups.begin(), m_groups.end(), it->second) != m_groups.end()) {
        panel->SetCineLinkGroup(it->second);
        return it->second;
    }
    panel->SetCineLinkGroup(nullptr);
    CLinkGroup* group = CreateGroup(panel);
    m_byKey[key] = group;
    return group;
}

void CLinkGroupList::Discard(CLinkGroup* group)
{
    auto it = std::find(m_groups.begin(), m_groups.end(), group);
    if (it == m_groups.end())
        return;
    m_groups.erase(it);
    for (auto k = m_byKey.begin(); k != m_byKey.end();)
        k = k->second == group ? m_byKey.erase(k) : std::next(k);
    delete group;
}

int CLinkGroupList::KeyOf(const CImagePanel* panel)
{
    CLinkGroup* group = panel ? panel->GetCineLinkGroup() : nullptr;
    return group ? group->GetNumber() : 0;
}
