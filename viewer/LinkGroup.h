// Link groups: image panels that scroll and play cine as one. Members whose series lie in a
// common 3-D space are matched by position (the image nearest in space), the others by image
// index with a fixed offset. Groups carry a number 0 to 7 for their colour and are listed on the
// link bars by their position in the application's list.
#pragma once

#include "base/Vector3.h"
#include "data/ImagePlane.h"
#include "platform/WinTypes.h"

#include <memory>
#include <string>
#include <vector>

class CGridPageSet;
class CImagePanel;
class CLinkGroup;
class CLinkGroupList;
class CLinkSubGroup;

// The colour (0x00BBGGRR) of a group number; white for numbers outside 0 to 7.
DWORD LinkGroupColor(int number);

// The Frame of Reference UID of the panel's first image; empty without an image.
std::string GetStackFrameOfReference(CImagePanel* panel);
// The panel's images form one stack of valid planes in one frame of reference, not all in one
// plane: it can be matched by position.
bool IsLinkableStack(CImagePanel* panel);

// One panel in a group.
class CLinkMember
{
public:
    // current index := value cut to the panel's images.
    void ClampIndex(int value);
    // Moves to the index; the sub-groups the member is in follow.
    void SetIndex(int value);
    void SetIndexFromShared(int shared);
    int GetSharedIndex() const { return m_current + m_indexOffset; }
    // The current image's corners in the group's common space.
    CImageQuad GetImageQuad() const;
    // The image nearest to the reference (the first on ties).
    void SeekNearest(const CImageQuad& reference);
    void ShowCurrent(BOOL activate, BOOL send, BOOL paint);

    CLinkSubGroup* m_pSpatial = nullptr;
    CVector3 m_offset;
    std::string m_frameOfReference;
    CLinkSubGroup* m_pIndex = nullptr;
    int m_indexOffset = 0;
    int m_current = 0;
    CImagePanel* m_pPanel = nullptr;
};

// The members matched one way: by position (with the reference corners) or by index (with the
// shared index).
class CLinkSubGroup
{
public:
    // False when the member's panel is not a linkable stack.
    bool AddSpatial(CLinkMember* member);
    void AddByIndex(CLinkMember* member);
    void OnSpatialMove(CLinkMember* mover);
    void OnIndexMove(CLinkMember* mover);
    void RemoveSpatialMember(CLinkMember* member);
    void RemoveIndexMember(CLinkMember* member);
    bool Contains(const CLinkMember* member) const;

    std::vector<CLinkMember*> m_members;
    CImageQuad m_reference;
    int m_sharedIndex = 0;
};

// One image of a stack while stacks are compared: its corners, which of two compared stacks it
// belongs to (0 or 1) and its position among the stack's images with a valid plane.
struct CStackQuad {
    CImageQuad quad;
    int stack = 0;
    int position = 0;
};

// A panel's stack while stacks are linked automatically.
class CLinkStackCandidate
{
public:
    void SetFromPanel(CImagePanel* panel);

    CImagePanel* m_pPanel = nullptr;
    std::vector<CStackQuad> m_quads;
};

// The two stacks interleave in space (tried once more with the second stack reversed).
bool StacksOverlap(const CLinkStackCandidate& a, const CLinkStackCandidate& b);
// Merges two lists of quads into one chain, each step taking the nearer head.
std::vector<CStackQuad> MergeStacksByDistance(std::vector<CStackQuad> a, std::vector<CStackQuad> b);
bool StacksInterleave(const std::vector<CStackQuad>& chain);

class CLinkGroup
{
public:
    CLinkGroup(CLinkGroupList* list, int number)
        : m_pList(list)
        , m_number(number)
    {
    }
    ~CLinkGroup(); // the members' panels leave the group
    CLinkGroup(const CLinkGroup&) = delete;
    CLinkGroup& operator=(const CLinkGroup&) = delete;

    void AddPanel(CImagePanel* panel);
    void RemovePanel(CImagePanel* panel);
    void ReplacePanel(CImagePanel* old, CImagePanel* replacement);
    // Takes the other group's panels; the other group is deleted.
    void Absorb(CLinkGroup* other);

    // The panel shows the index and every other member the matching image.
    void SetPhase(CImagePanel* panel, int index, BOOL activate, BOOL send, BOOL paint);
    void Sync();

    void StartCine();
    BOOL IsRunning() const { return m_running; }
    void Stop();
    void SetCineMode(int mode, int direction, BOOL send, BOOL linked);
    void SetSpeed(int speed, BOOL send, BOOL linked);
    void InvalidatePanels();

    // The position in the list (the bars show it plus 1); -1 outside the list.
    int GetNumber() const;
    // The number 0 to 7 that gives the colour and icon.
    int GetColorNumber() const { return m_number; }
    void SetColorNumber(int number) { m_number = number; }
    std::vector<CImagePanel*> GetMembers() const;
    CImagePanel* FirstMember() const;
    CLinkMember* FindMember(const CImagePanel* panel) const;
    const CLinkSubGroup& GetSpatial() const { return m_spatial; }
    const CLinkSubGroup& GetIndexed() const { return m_index; }

    void WriteState(std::string& text) const;
    // A group read from the cursor, its panels added; null (and nothing kept) on any fault.
    static std::unique_ptr<CLinkGroup> ReadState(
        CLinkGroupList* list, const char*& cursor, const CGridPageSet* set);
    std::string FormatPeerState() const;

    // The application's groups made again from the stacks the main frames show.
    static void Rebuild();

    // While stacks are linked automatically.
    bool OverlapsStack(const CLinkStackCandidate& candidate) const;
    void AddCandidate(std::unique_ptr<CLinkStackCandidate> candidate);
    void TakeCandidates(CLinkGroup* other);
    size_t GetCandidateCount() const { return m_candidates.size(); }
    // The candidates' panels become members matched by position; true when it got members.
    bool FinishStackLink();

private:
    bool IsBridge(const CLinkMember* member) const;

    CLinkGroupList* m_pList;
    CLinkSubGroup m_spatial;
    CLinkSubGroup m_index;
    std::vector<std::unique_ptr<CLinkMember>> m_members;
    BOOL m_running = FALSE;
    BOOL m_inPhase = FALSE;
    int m_number;
    std::vector<std::unique_ptr<CLinkStackCandidate>> m_candidates;
};

// What a link bar shows of one group.
struct CLinkBarEntry {
    DWORD colour = 0;
    char text[40] = {};
};

// The application's link groups.
class CLinkGroupList
{
public:
    static CLinkGroupList& Instance();
    CLinkGroupList() = default;
    ~CLinkGroupList();
    CLinkGroupList(const CLinkGroupList&) = delete;
    CLinkGroupList& operator=(const CLinkGroupList&) = delete;

    // A new group of the least used number holding the panel.
    CLinkGroup* NewGroup(CImagePanel* panel);
    // The panel joins the first group, or a new one; nothing when it has a group.
    void AddView(CImagePanel* panel);
    // Takes the group out of the list without deleting it.
    void RemoveGroup(CLinkGroup* group);
    CLinkGroup* GetGroup(int position) const;
    int IndexOf(const CLinkGroup* group) const;
    int GetCount() const { return static_cast<int>(m_groups.size()); }
    void DeleteAll();
    void Clear();
    int LeastUsedNumber() const;
    void Renumber();
    void Publish();
    void SyncAll();
    const std::vector<CLinkBarEntry>& GetBarEntries() const { return m_barEntries; }

    // Older page states name a link id per panel; the groups are made once they are all read.
    void AddPending(int linkId, CImagePanel* panel);
    void CreateGroupsFromPending();
    void DropPending() { m_pending.clear(); }
    // A panel that goes away leaves the pending entries.
    void ForgetPending(CImagePanel* panel);

    std::string WriteState() const;
    // Replaces the groups; false (and no group) when fewer groups were read than counted. Link
    // ids name the panels of the set (the main pages when none is given).
    BOOL ReadState(const std::string& text, const CGridPageSet* set = nullptr);
    std::string FormatPeerState() const;

    // Groups every panel of the main pages with the stacks that interleave with its own.
    void LinkImageStacks();

    // The key a panel state names its group by: its position plus 1, 0 without a group.
    static int KeyOf(const CImagePanel* panel);

private:
    struct Pending {
        int linkId;
        std::vector<CImagePanel*> panels;
    };
    void DeleteGroup(CLinkGroup* group);

    std::vector<CLinkGroup*> m_groups;
    std::vector<Pending> m_pending;
    std::vector<CLinkBarEntry> m_barEntries;
};

// Gives the image panels of the main pages (or of the set) link ids 0, 1, 2, ... in page and
// cell order.
void NumberImagePanelsForLinks(const CGridPageSet* set = nullptr);
CImagePanel* FindImagePanelByLinkId(int linkId, const CGridPageSet* set = nullptr);
