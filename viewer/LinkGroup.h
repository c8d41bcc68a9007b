// A cine link group: image panels that play as one film. Only the panel whose loop was started
// runs a cine thread; every frame it shows steps the other members to the same index.
#pragma once

#include "platform/WinTypes.h"

#include <map>
#include <vector>

class CImagePanel;

class CLinkGroup
{
public:
    explicit CLinkGroup(int number)
        : m_number(number)
    {
    }
    ~CLinkGroup(); // members forget the group

    int GetNumber() const { return m_number; }
    const std::vector<CImagePanel*>& GetMembers() const { return m_members; }
    CImagePanel* FirstMember() const { return m_members.empty() ? nullptr : m_members.front(); }
    void AddMember(CImagePanel* panel);
    void RemoveMember(CImagePanel* panel);
    void ReplaceMember(CImagePanel* old, CImagePanel* replacement);
    // Moves the other group's members here.
    void Merge(CLinkGroup* other);

    BOOL IsRunning() const { return m_running; }
    void Start();
    void Stop();
    void SetPhase(CImagePanel* member, int index, BOOL activate, BOOL send, BOOL paint);
    void SetSpeed(int speed, BOOL send, BOOL linked);
    void SetMode(int mode, int direction, BOOL send, BOOL linked);
    void RepaintMembers();

private:
    int m_number;
    BOOL m_running = FALSE;
    BOOL m_inPhase = FALSE;
    std::vector<CImagePanel*> m_members;
};

// The application's cine link groups, numbered from 1. Empty groups are deleted.
class CLinkGroupList
{
public:
    ~CLinkGroupList();
    static CLinkGroupList& Instance();
    CLinkGroup* CreateGroup(CImagePanel* first);
    CLinkGroup* FindByNumber(int number) const;
    // The group of a key read from a layout text: panels read with the same key join it.
    CLinkGroup* AddToGroupByKey(int key, CImagePanel* panel);
    // Forgets an empty group (called by the group when its last member leaves).
    void Discard(CLinkGroup* group);
    // The key a panel's group is written with: its number, 0 without a group.
    static int KeyOf(const CImagePanel* panel);
    int GetCount() const { return int(m_groups.size()); }

private:
    std::vector<CLinkGroup*> m_groups;
    std::map<int, CLinkGroup*> m_byKey;
    int m_nextNumber = 1;
};
