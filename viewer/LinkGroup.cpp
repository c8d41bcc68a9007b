/*
 * Keeps linked image panels scrolling together and decides which panels belong together. A group
 * has one member per panel; members follow either by position in space or by a shared image index,
 * and one bridge member in both sub-groups carries a move from one to the other. SetPhase takes a
 * move in: the mover's index is set, the sub-groups place the others, and then the panels show
 * their new images. The list owns the groups and fills them from user links, pending link ids,
 * saved text or an automatic search for overlapping stacks. After changing its groups, code here
 * calls Publish to refresh the bars, except for the plain delete routines, whose callers must do
 * it when needed.
 */
#include "viewer/LinkGroup.h"

#include "base/StateText.h"
#include "data/DcvImage.h"
#include "data/ImageGroupList.h"
#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/ViewerHost.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>

namespace
{

// Size of the colour table and upper bound of the colour numbers. LeastUsedNumber, Renumber and
// ReadState keep numbers below it.
constexpr int kGroupNumbers = 8;
// Of the stacks' ends, less than this share may lie in one-sided runs for them to interleave.
constexpr double kInterleaveShare = 0.4;

// Gives null for an index out of range or an empty tile slot, so callers can pass a position
// without checking it first.
CDcvImage* ImageAt(const CImagePanel* panel, int index)
{
    const std::vector<CImageTile*>& tiles = panel->GetTiles();
    if (index < 0 || index >= static_cast<int>(tiles.size()) || !tiles[index])
        return nullptr;
    return tiles[index]->GetImage();
}

int ImageCount(const CImagePanel* panel)
{
    return static_cast<int>(panel->GetTiles().size());
}

CImageQuad Shifted(const CImageQuad& quad, const CVector3& by)
{
    CImageQuad shifted;
    for (int i = 0; i < 4; ++i)
        shifted.m_corners[i] = quad.m_corners[i].Add(by);
    return shifted;
}

// Visits the image panels of a page set and skips panels of other classes. The visitor returns
// true to stop the walk and false to go on. A null set means the display page set; if there is
// none either, nothing is visited.
template <class Visit> void ForEachMainImagePanel(Visit visit, const CGridPageSet* set = nullptr)
{
    if (!set)
        set = ViewerObjects().DisplayPageSet();
    if (!set)
        return;
    CGridPageSetIterator it;
    it.BeginPanels(set);
    while (it.HasMorePanels()) {
        auto* panel = dynamic_cast<CImagePanel*>(it.NextPanel());
        if (panel && visit(panel))
            return;
    }
}

void OfferLinksToPeers(CImagePanel* panel)
{
    ViewerCollab().NotifyCineLinksChanged(panel);
}

} // namespace

// The low byte of a colour is red and the third byte blue, so 0x0000FF is red and 0xFF8080 light
// blue. A number outside the table gives white.
DWORD LinkGroupColor(int number)
{
    static const DWORD colours[kGroupNumbers] = {
        0xC0C0C0, // silver
        0x0000FF, // red
        0x00FF00, // green
        0xFF8080, // light blue
        0x00FFFF, // yellow
        0xFFFF00, // cyan
        0xFF80FF, // pink
        0x0080FF, // orange
    };
    return number >= 0 && number < kGroupNumbers ? colours[number] : 0xFFFFFF;
}

std::string GetStackFrameOfReference(CImagePanel* panel)
{
    CDcvImage* first = panel ? ImageAt(panel, 0) : nullptr;
    return first ? first->GetFrameOfReference() : std::string();
}

// Decides whether a panel can be linked by position. Its images must all have a valid plane in the
// first image's frame of reference, at least one must lie in a different plane from the first, and
// splitting them must yield a single group. AddPanel falls back to linking by index when this
// fails.
bool IsLinkableStack(CImagePanel* panel)
{
    if (!panel || ImageCount(panel) == 0)
        return false;
    std::vector<CDcvImage*> images;
    CImagePlane first;
    first.SetFromImageWithFrame(ImageAt(panel, 0));
    if (first.IsInvalid())
        return false;
    bool anotherPlane = false;
    for (int i = 0; i < ImageCount(panel); ++i) {
        CDcvImage* image = ImageAt(panel, i);
        CImagePlane plane;
        plane.SetFromImageWithFrame(image);
        if (plane.IsInvalid() || plane.m_frameOfReference != first.m_frameOfReference)
            return false;
        anotherPlane = anotherPlane || !plane.SamePlane(first);
        images.push_back(image);
    }
    if (!anotherPlane)
        return false; // a time series of one slice is not a stack
    CImageGroupList groups;
    return SplitImagesIntoGroups(images, groups) == 1 && groups.size() == 1;
}

// ---- Members ----

void CLinkMember::ClampIndex(int value)
{
    // Limits the index to the panel's tiles: with 10 tiles, -3 becomes 0 and 15 becomes 9. A panel
    // without tiles gives -1, which ShowCurrent takes as nothing to show.
    m_current = std::min(std::max(value, 0), ImageCount(m_pPanel) - 1);
}

// Entry point for the member the user moved. The index is clamped first because the sub-groups
// read the mover's current image to place the others, so they follow where it really stopped and
// not where it was asked to go.
void CLinkMember::SetIndex(int value)
{
    ClampIndex(value);
    if (m_pSpatial)
        m_pSpatial->OnSpatialMove(this);
    if (m_pIndex)
        m_pIndex->OnIndexMove(this);
}

// Called by the index sub-group on its followers. A shared index of 12 with an offset of 5 puts
// this member at 7. It passes the move on to the spatial sub-group but not back to the index one,
// which is already handing it out and would be entered again without end.
void CLinkMember::SetIndexFromShared(int shared)
{
    ClampIndex(shared - m_indexOffset);
    if (m_pSpatial)
        m_pSpatial->OnSpatialMove(this);
}

// Gives the current image's corners in the sub-group's common space, that is, with the member's
// offset added. SeekNearest takes the same offset off again.
CImageQuad CLinkMember::GetImageQuad() const
{
    CImageQuad quad;
    quad.SetFromImage(ImageAt(m_pPanel, m_current));
    return Shifted(quad, m_offset);
}

// Finds the image nearest to a position given in the sub-group's common space and makes it
// current. On equal distances the earlier image wins; a panel without tiles ends at -1. It changes
// the index without showing it, so ShowCurrent has to follow.
void CLinkMember::SeekNearest(const CImageQuad& reference)
{
    // Moves the reference back into the member's own space, which saves shifting each image. A
    // reference at 50 along an axis with an offset of 20 is looked for at 30.
    const CImageQuad shifted = Shifted(reference, m_offset.Scale(-1));
    int best = -1;
    double nearest = DBL_MAX;
    for (int i = 0; i < ImageCount(m_pPanel); ++i) {
        CImageQuad quad;
        quad.SetFromImage(ImageAt(m_pPanel, i));
        const double distance = QuadDistance(shifted, quad);
        if (best < 0 || distance < nearest) {
            best = i;
            nearest = distance;
        }
    }
    m_current = best;
    // Only the index sub-group is told, since the spatial one is the caller or is just taking this
    // member in. For the bridge member this is the step that carries a move in space over to the
    // members linked by index.
    if (m_pIndex)
        m_pIndex->OnIndexMove(this);
}

void CLinkMember::ShowCurrent(BOOL activate, BOOL send, BOOL paint)
{
    if (m_pPanel && m_current >= 0)
        m_pPanel->ShowFrame(m_current, activate, send, paint);
}

// ---- Sub-groups ----

bool CLinkSubGroup::Contains(const CLinkMember* member) const
{
    return std::find(m_members.begin(), m_members.end(), member) != m_members.end();
}

// Takes a member in by position, or returns false so that the caller links it by index. A member
// sharing a frame of reference with an earlier one takes over its offset and jumps to the nearest
// image. One from another space keeps its image and gets a new offset. The first member sets the
// reference.
bool CLinkSubGroup::AddSpatial(CLinkMember* member)
{
    CImagePanel* panel = member->m_pPanel;
    if (!panel || ImageCount(panel) == 0 || !IsLinkableStack(panel))
        return false;
    member->m_frameOfReference = GetStackFrameOfReference(panel);
    const CLinkMember* sameSpace = nullptr;
    // An empty frame of reference says nothing about a shared space, so two members without one
    // are not matched to each other.
    if (!member->m_frameOfReference.empty())
        for (const CLinkMember* other : m_members)
            if (other->m_frameOfReference == member->m_frameOfReference) {
                sameSpace = other;
                break;
            }
    if (sameSpace) {
        member->m_offset = sameSpace->m_offset;
        member->SeekNearest(m_reference);
        member->ShowCurrent(TRUE, TRUE, FALSE);
    } else if (!m_members.empty()) {
        // Another space: line the member's current image up with the reference.
        CImageQuad current;
        current.SetFromImage(ImageAt(panel, member->m_current));
        // The offset is the way from the member's first corner to the reference's. With the
        // reference at 100 and the member at 30 it is 70, so from then on the two images count as
        // the same place without the panel having moved.
        member->m_offset = m_reference.m_corners[0].Subtract(current.m_corners[0]);
    } else {
        // The offset must be zero before the reference is taken, because GetImageQuad adds it.
        member->m_offset = CVector3();
        m_reference = member->GetImageQuad();
    }
    m_members.push_back(member);
    member->m_pSpatial = this;
    return true;
}

// Joining moves no panel: the offset absorbs the difference. With a shared index of 10 and the
// member at image 4 the offset is 6, so a later shared index of 15 takes it to 9. The first member
// gives the shared index its start value.
void CLinkSubGroup::AddByIndex(CLinkMember* member)
{
    if (!m_members.empty()) {
        member->m_indexOffset = m_sharedIndex - member->m_current;
    } else {
        member->m_indexOffset = 0;
        m_sharedIndex = member->m_current;
    }
    m_members.push_back(member);
    member->m_pIndex = this;
}

// Takes the mover's position as the new reference and lets the others search for it. The mover is
// left out because it is already in place. Moves pass between the two sub-groups through the
// bridge; with two bridges they would call each other endlessly, so a group must have at most one.
void CLinkSubGroup::OnSpatialMove(CLinkMember* mover)
{
    m_reference = mover->GetImageQuad();
    for (CLinkMember* member : m_members)
        if (member != mover)
            member->SeekNearest(m_reference);
}

// The index counterpart of OnSpatialMove. The shared index is read back from the mover after
// clamping, so asking for an image past its end does not push the others further than the mover
// went.
void CLinkSubGroup::OnIndexMove(CLinkMember* mover)
{
    m_sharedIndex = mover->GetSharedIndex();
    for (CLinkMember* member : m_members)
        if (member != mover)
            member->SetIndexFromShared(m_sharedIndex);
}

// The back pointer is cleared together with the list entry and left alone when the member is not
// in this list. SetIndex relies on the two agreeing.
void CLinkSubGroup::RemoveSpatialMember(CLinkMember* member)
{
    auto it = std::find(m_members.begin(), m_members.end(), member);
    if (it == m_members.end())
        return;
    m_members.erase(it);
    member->m_pSpatial = nullptr;
}

void CLinkSubGroup::RemoveIndexMember(CLinkMember* member)
{
    auto it = std::find(m_members.begin(), m_members.end(), member);
    if (it == m_members.end())
        return;
    m_members.erase(it);
    member->m_pIndex = nullptr;
}

// ---- Groups ----

CLinkGroup::~CLinkGroup()
{
    // Detaches only panels that still point to this group; one already attached to another keeps
    // its new link. The panels are used here, so they must still exist when a group is deleted.
    for (const std::unique_ptr<CLinkMember>& member : m_members)
        if (member->m_pPanel && member->m_pPanel->GetCineLinkGroup() == this)
            member->m_pPanel->AttachCineLinkGroup(nullptr);
}

// The position in the list, which changes as groups before it go away. It is not the colour
// number. It is -1 for a group without a list or no longer in it.
int CLinkGroup::GetNumber() const
{
    return m_pList ? m_pList->IndexOf(this) : -1;
}

std::vector<CImagePanel*> CLinkGroup::GetMembers() const
{
    std::vector<CImagePanel*> panels;
    for (const std::unique_ptr<CLinkMember>& member : m_members)
        panels.push_back(member->m_pPanel);
    return panels;
}

CImagePanel* CLinkGroup::FirstMember() const
{
    return m_members.empty() ? nullptr : m_members.front()->m_pPanel;
}

CLinkMember* CLinkGroup::FindMember(const CImagePanel* panel) const
{
    for (const std::unique_ptr<CLinkMember>& member : m_members)
        if (member->m_pPanel == panel)
            return member.get();
    return nullptr;
}

bool CLinkGroup::IsBridge(const CLinkMember* member) const
{
    return m_spatial.Contains(member) && m_index.Contains(member);
}

// Links a panel, by position if its images form a stack and by index otherwise. A null panel or
// one already in this group is ignored.
void CLinkGroup::AddPanel(CImagePanel* panel)
{
    if (!panel || FindMember(panel))
        return;
    auto member = std::make_unique<CLinkMember>();
    // A group runs on one cine thread. If it is already running, the newcomer's own thread is
    // stopped; if not, the newcomer's thread sets the whole group running.
    if (panel->IsCineThreadRunning()) {
        if (m_running)
            panel->StopCineThread();
        else
            m_running = TRUE;
    }
    member->m_pPanel = panel;
    member->m_current = panel->GetCurrentIndex();
    // Noted before the panel is added: if both sub-groups already had members, a bridge exists and
    // a second one must not be made.
    const bool bothBefore = !m_spatial.m_members.empty() && !m_index.m_members.empty();
    if (!m_spatial.AddSpatial(member.get()))
        m_index.AddByIndex(member.get());
    // The first spatial member also follows by index: through it the index-matched members
    // and the stacks move each other.
    if (!bothBefore && !m_spatial.m_members.empty() && !m_index.m_members.empty())
        m_index.AddByIndex(m_spatial.m_members.front());
    // Moving the pointer does not move the member itself, so the raw pointers the sub-groups
    // already hold stay valid.
    m_members.push_back(std::move(member));
    panel->AttachCineLinkGroup(this);
    // If the thread is the newcomer's, the whole group has just started running and all panels are
    // invalidated. Otherwise only the new panel changed.
    if (m_running) {
        if (panel->IsCineThreadRunning())
            InvalidatePanels();
        else
            panel->InvalidateTileViews();
    }
}

void CLinkGroup::RemovePanel(CImagePanel* panel)
{
    auto it = std::find_if(m_members.begin(), m_members.end(),
        [panel](const std::unique_ptr<CLinkMember>& m) { return m->m_pPanel == panel; });
    if (it == m_members.end())
        return;
    // The member leaves the owning list but is kept alive here until both sub-groups have dropped
    // their raw pointers to it.
    std::unique_ptr<CLinkMember> member = std::move(*it);
    m_members.erase(it);
    // Has to be asked before the removals below, since it looks the member up in both sub-groups.
    const bool bridge = IsBridge(member.get());
    m_spatial.RemoveSpatialMember(member.get());
    m_index.RemoveIndexMember(member.get());
    panel->AttachCineLinkGroup(nullptr);
    member.reset();
    // Without a new bridge the two remaining sub-groups would no longer move each other, so the
    // first spatial member takes the role.
    if (bridge && !m_spatial.m_members.empty() && !m_index.m_members.empty())
        m_index.AddByIndex(m_spatial.m_members.front());
    // The panel that owned the cine thread takes the run with it, and the rest of the group counts
    // as stopped. If another panel drives the cine, just the removed panel needs repainting.
    if (panel->IsCineThreadRunning()) {
        m_running = FALSE;
        InvalidatePanels();
    } else if (m_running) {
        panel->InvalidateTileViews();
    }
    OfferLinksToPeers(panel);
}

// The member stays and only its panel changes, so its index, offsets and sub-groups are kept.
// Nothing happens if the old panel is not a member or the replacement already is.
void CLinkGroup::ReplacePanel(CImagePanel* old, CImagePanel* replacement)
{
    CLinkMember* member = FindMember(old);
    if (!member || !replacement || FindMember(replacement))
        return;
    member->m_pPanel = replacement;
    old->AttachCineLinkGroup(nullptr);
    replacement->AttachCineLinkGroup(this);
}

// Takes over the other group's panels and deletes it, so the caller must not use that pointer
// afterwards.
void CLinkGroup::Absorb(CLinkGroup* other)
{
    if (!other || other == this)
        return;
    // Copied first because the members vanish with the group. Deleting it also detaches its
    // panels, and AddPanel then links them here with fresh offsets.
    const std::vector<CImagePanel*> panels = other->GetMembers();
    if (m_pList)
        m_pList->RemoveGroup(other);
    delete other;
    for (CImagePanel* panel : panels)
        AddPanel(panel);
}

// Moves the group to follow one panel. All indices are settled first and the panels shown
// afterwards, so none is shown at a half-way position. The m_inPhase flag makes a call that
// arrives during this work return at once, which keeps showing a frame from starting another
// round.
void CLinkGroup::SetPhase(CImagePanel* panel, int index, BOOL activate, BOOL send, BOOL paint)
{
    CLinkMember* mover = FindMember(panel);
    if (!mover || m_inPhase)
        return;
    m_inPhase = TRUE;
    mover->SetIndex(index);
    // Only the panel that moved is activated.
    for (const std::unique_ptr<CLinkMember>& member : m_members)
        member->ShowCurrent(member.get() == mover ? activate : FALSE, send, paint);
    m_inPhase = FALSE;
}

// Repeats the first member's current index through SetPhase, which brings the others in line with
// it. An empty group does nothing.
void CLinkGroup::Sync()
{
    if (CImagePanel* first = FirstMember())
        SetPhase(first, first->GetCurrentIndex(), TRUE, TRUE, FALSE);
}

// Sets the flag and repaints but starts no thread; the thread belongs to a panel.
void CLinkGroup::StartCine()
{
    m_running = TRUE;
    InvalidatePanels();
}

void CLinkGroup::Stop()
{
    m_running = FALSE;
    for (const std::unique_ptr<CLinkMember>& member : m_members)
        member->m_pPanel->StopCineThread();
    InvalidatePanels();
}

void CLinkGroup::SetCineMode(int mode, int direction, BOOL send, BOOL linked)
{
    for (const std::unique_ptr<CLinkMember>& member : m_members)
        member->m_pPanel->ApplyCineMode(mode, direction, send, linked);
}

void CLinkGroup::SetSpeed(int speed, BOOL send, BOOL linked)
{
    for (const std::unique_ptr<CLinkMember>& member : m_members)
        member->m_pPanel->ApplyCineSpeed(speed, send, linked);
}

void CLinkGroup::InvalidatePanels()
{
    for (const std::unique_ptr<CLinkMember>& member : m_members)
        member->m_pPanel->InvalidateTileViews();
}

// Writes the colour number, the member count and, for each member, its panel's link id followed by
// two flags: linked by position, then by index. A '1' is followed by the offset, a '0' by nothing.
// ReadState must follow the same order. Link ids have to be assigned before saving.
void CLinkGroup::WriteState(std::string& text) const
{
    AppendIntToken(text, 0); // version
    AppendIntToken(text, m_number);
    AppendIntToken(text, static_cast<int>(m_members.size()));
    for (const std::unique_ptr<CLinkMember>& member : m_members) {
        AppendIntToken(text, member->m_pPanel->GetSpatialLinkId());
        if (member->m_pSpatial) {
            AppendStateChar(text, '1');
            AppendStringToken(text, member->m_offset.Format());
        } else {
            AppendStateChar(text, '0');
        }
        if (member->m_pIndex) {
            AppendStateChar(text, '1');
            AppendIntToken(text, member->m_indexOffset);
        } else {
            AppendStateChar(text, '0');
        }
    }
}

// Builds a group from the text of WriteState, moving the cursor on as it reads. Any malformed part
// or unusable panel gives null, and the half-built group is then destroyed, which detaches the
// panels it had taken.
std::unique_ptr<CLinkGroup> CLinkGroup::ReadState(
    CLinkGroupList* list, const char*& cursor, const CGridPageSet* set)
{
    int version = -1;
    int number = -1;
    int count = -1;
    if (!ParseIntToken(cursor, version) || version != 0 || !ParseIntToken(cursor, number)
        || number < 0 || !ParseIntToken(cursor, count) || count < 0)
        return nullptr;
    // A number past the colour table is pulled to its last entry, so 12 becomes 7.
    auto group = std::make_unique<CLinkGroup>(list, std::min(number, kGroupNumbers - 1));
    for (int i = 0; i < count; ++i) {
        int linkId = 0;
        char flag = 0;
        if (!ParseIntToken(cursor, linkId))
            return nullptr;
        CImagePanel* panel = FindImagePanelByLinkId(linkId, set);
        // A panel named twice, or already in a group, makes the text unusable.
        if (!panel || panel->GetCineLinkGroup())
            return nullptr;
        if (!ReadCharToken(cursor, flag) || (flag != '0' && flag != '1'))
            return nullptr;
        // The offset is read to check it and to bring the cursor to the next flag, even though its
        // value is dropped.
        if (flag == '1') {
            std::string offset;
            CVector3 stored;
            if (!ParseStringToken(cursor, offset) || !stored.Parse(offset))
                return nullptr;
        }
        if (!ReadCharToken(cursor, flag) || (flag != '0' && flag != '1'))
            return nullptr;
        int indexOffset = 0;
        if (flag == '1' && !ParseIntToken(cursor, indexOffset))
            return nullptr;
        // The stored offsets are not used: adding the panel computes them afresh.
        group->AddPanel(panel);
    }
    return group;
}

// Names panels by place name and not by link id, as the saved state does. The sub-groups and
// offsets are left out.
std::string CLinkGroup::FormatPeerState() const
{
    std::string text;
    AppendIntToken(text, 1);
    AppendIntToken(text, m_number);
    for (const std::unique_ptr<CLinkMember>& member : m_members)
        AppendStringToken(text, member->m_pPanel->GetPlaceName());
    return text;
}

// One overlapping stack is enough, so a group can grow as a chain whose outer stacks do not
// overlap each other.
bool CLinkGroup::OverlapsStack(const CLinkStackCandidate& candidate) const
{
    for (const std::unique_ptr<CLinkStackCandidate>& own : m_candidates)
        if (StacksOverlap(*own, candidate))
            return true;
    return false;
}

void CLinkGroup::AddCandidate(std::unique_ptr<CLinkStackCandidate> candidate)
{
    m_candidates.push_back(std::move(candidate));
}

void CLinkGroup::TakeCandidates(CLinkGroup* other)
{
    for (std::unique_ptr<CLinkStackCandidate>& candidate : other->m_candidates)
        m_candidates.push_back(std::move(candidate));
    // The moved entries are null now and OverlapsStack would dereference them, so they must not
    // stay in the other group.
    other->m_candidates.clear();
}

// Last step of the automatic linking: turns the collected candidates into members if there are at
// least two, and returns false when the group stays empty so that the list can delete it. Panels
// keep their current image here; the SyncAll at the end of LinkImageStacks lines them up.
bool CLinkGroup::FinishStackLink()
{
    m_running = FALSE;
    if (m_candidates.size() >= 2) {
        for (const std::unique_ptr<CLinkStackCandidate>& candidate : m_candidates) {
            CImagePanel* panel = candidate->m_pPanel;
            if (!panel || FindMember(panel))
                continue;
            auto member = std::make_unique<CLinkMember>();
            member->m_pPanel = panel;
            member->m_current = panel->GetCurrentIndex();
            member->m_frameOfReference = GetStackFrameOfReference(panel);
            // The first member supplies the reference position, as in AddSpatial.
            if (m_spatial.m_members.empty())
                m_spatial.m_reference = member->GetImageQuad();
            m_spatial.m_members.push_back(member.get());
            member->m_pSpatial = &m_spatial;
            m_members.push_back(std::move(member));
            panel->AttachCineLinkGroup(this);
        }
    }
    m_candidates.clear();
    return !m_members.empty();
}

// ---- Stacks ----

void CLinkStackCandidate::SetFromPanel(CImagePanel* panel)
{
    // Images without a valid plane are left out and the positions count the remaining ones. If the
    // second of three images is invalid, the third gets position 1.
    m_pPanel = panel;
    m_quads.clear();
    for (int i = 0; panel && i < ImageCount(panel); ++i) {
        CDcvImage* image = ImageAt(panel, i);
        CImagePlane plane;
        plane.SetFromImageWithFrame(image);
        if (plane.IsInvalid())
            continue;
        CStackQuad quad;
        quad.quad.SetFromPlane(plane);
        quad.position = static_cast<int>(m_quads.size());
        m_quads.push_back(quad);
    }
}

// Joins two stacks into one chain by going to the nearer next quad each time, keeping the order
// within each stack. With slices at 0, 10, 20 and 5, 15, 25 along one axis, the chain alternates
// between the stacks. StacksInterleave then judges how well they mix.
std::vector<CStackQuad> MergeStacksByDistance(std::vector<CStackQuad> a, std::vector<CStackQuad> b)
{
    std::vector<CStackQuad> chain;
    chain.reserve(a.size() + b.size());
    // The quads of one list that lie before the other list's head go first, in order.
    auto leadIn = [&chain](std::vector<CStackQuad>& from, const CStackQuad& head) {
        // Finds the quad nearest to the other list's head and moves those before it to the chain.
        // If the first one is nearest, nothing moves.
        size_t nearest = 0;
        double best = DBL_MAX;
        for (size_t i = 0; i < from.size(); ++i) {
            const double distance = QuadDistance(head.quad, from[i].quad);
            if (distance < best) {
                best = distance;
                nearest = i;
            }
        }
        chain.insert(chain.end(), from.begin(), from.begin() + nearest);
        from.erase(from.begin(), from.begin() + nearest);
    };
    if (!a.empty() && !b.empty())
        leadIn(b, a.front());
    // Only one list can have a lead-in, so the second is tried when the first attempt moved
    // nothing.
    if (chain.empty() && !b.empty() && !a.empty())
        leadIn(a, b.front());
    size_t ia = 0;
    size_t ib = 0;
    // The loop below reads the end of the chain, so the chain needs a first element when neither
    // list had a lead-in.
    if (chain.empty()) {
        if (!a.empty())
            chain.push_back(a[ia++]);
        else if (!b.empty())
            chain.push_back(b[ib++]);
    }
    while (ia < a.size() && ib < b.size()) {
        const CStackQuad& last = chain.back();
        // Both next quads are measured from the chain's end, and the nearer one goes in. Equal
        // distances take the one from b.
        if (QuadDistance(last.quad, b[ib].quad) > QuadDistance(last.quad, a[ia].quad))
            chain.push_back(a[ia++]);
        else
            chain.push_back(b[ib++]);
    }
    // The loop ends when one list has run out, so at most one of these two lines adds anything.
    chain.insert(chain.end(), a.begin() + ia, a.end());
    chain.insert(chain.end(), b.begin() + ib, b.end());
    return chain;
}

// Measures how much of each stack lies in the unmixed runs at the two ends of the chain. For a b a
// b a b each stack has 1 of 3 there, about 0.33 and below the limit, so they interleave. For a a a
// b b b both shares are 1 and they do not. The stack tags index the arrays and must be 0 or 1.
bool StacksInterleave(const std::vector<CStackQuad>& chain)
{
    int count[2] = { 0, 0 };
    for (const CStackQuad& quad : chain)
        ++count[quad.stack];
    if (count[0] == 0 || count[1] == 0)
        return false;
    int ends[2] = { 0, 0 };
    size_t head = 0;
    while (head < chain.size() && chain[head].stack == chain.front().stack)
        ++ends[chain[head++].stack];
    size_t tail = chain.size();
    // Stopping at head keeps a quad from being counted in both runs. The two ends may belong to
    // the same stack: in a a b b a a all of a lies at the ends but none of b, which counts as
    // interleaving.
    while (tail > head && chain[tail - 1].stack == chain.back().stack)
        ++ends[chain[--tail].stack];
    return double(ends[0]) / count[0] < kInterleaveShare
        || double(ends[1]) / count[1] < kInterleaveShare;
}

// The merge depends on the order within each stack, so b is tried a second time reversed; two
// stacks of the same region may be sorted in opposite directions.
bool StacksOverlap(const CLinkStackCandidate& a, const CLinkStackCandidate& b)
{
    auto tagged = [](const CLinkStackCandidate& candidate, int stack) {
        std::vector<CStackQuad> quads = candidate.m_quads;
        for (CStackQuad& quad : quads)
            quad.stack = stack;
        return quads;
    };
    if (StacksInterleave(MergeStacksByDistance(tagged(a, 0), tagged(b, 1))))
        return true;
    std::vector<CStackQuad> reversed = tagged(b, 1);
    std::reverse(reversed.begin(), reversed.end());
    return StacksInterleave(MergeStacksByDistance(tagged(a, 0), std::move(reversed)));
}

// ---- The list ----

CLinkGroupList& CLinkGroupList::Instance()
{
    static CLinkGroupList list;
    return list;
}

CLinkGroupList::~CLinkGroupList()
{
    for (CLinkGroup* group : m_groups)
        delete group;
}

// The colour is chosen before the group enters the list, so the new group is not counted among the
// users of a colour.
CLinkGroup* CLinkGroupList::NewGroup(CImagePanel* panel)
{
    auto* group = new CLinkGroup(this, LeastUsedNumber());
    m_groups.push_back(group);
    group->AddPanel(panel);
    Publish();
    return group;
}

// Joins the first group if there is one and starts a new group otherwise. A panel that already
// belongs to a group stays there.
void CLinkGroupList::AddView(CImagePanel* panel)
{
    if (!panel || panel->GetCineLinkGroup())
        return;
    if (!m_groups.empty())
        m_groups.front()->AddPanel(panel);
    else
        NewGroup(panel);
    OfferLinksToPeers(panel);
}

// Takes the group out of the list without deleting it, so ownership passes to the caller. Absorb
// uses it this way; DeleteGroup is the one that also deletes.
void CLinkGroupList::RemoveGroup(CLinkGroup* group)
{
    auto it = std::find(m_groups.begin(), m_groups.end(), group);
    if (it == m_groups.end())
        return;
    m_groups.erase(it);
    Publish();
}

CLinkGroup* CLinkGroupList::GetGroup(int position) const
{
    return position >= 0 && position < GetCount() ? m_groups[static_cast<size_t>(position)]
                                                  : nullptr;
}

int CLinkGroupList::IndexOf(const CLinkGroup* group) const
{
    auto it = std::find(m_groups.begin(), m_groups.end(), group);
    return it == m_groups.end() ? -1 : static_cast<int>(it - m_groups.begin());
}

// Leaves the bars as they are, so that a caller deleting several groups can publish once at the
// end.
void CLinkGroupList::DeleteGroup(CLinkGroup* group)
{
    auto it = std::find(m_groups.begin(), m_groups.end(), group);
    if (it != m_groups.end())
        m_groups.erase(it);
    delete group;
}

void CLinkGroupList::DeleteAll()
{
    // The list is emptied before the groups are destroyed, so code reached while panels are being
    // detached finds no half-deleted group in it.
    std::vector<CLinkGroup*> groups;
    groups.swap(m_groups);
    for (CLinkGroup* group : groups)
        delete group;
}

void CLinkGroupList::Clear()
{
    m_pending.clear();
    DeleteAll();
}

// On a tie the lowest number wins: with 0 and 1 in use the result is 2, and with all eight used
// once it is 0 again.
int CLinkGroupList::LeastUsedNumber() const
{
    int used[kGroupNumbers] = {};
    for (const CLinkGroup* group : m_groups)
        if (group->GetColorNumber() >= 0 && group->GetColorNumber() < kGroupNumbers)
            ++used[group->GetColorNumber()];
    return static_cast<int>(std::min_element(used, used + kGroupNumbers) - used);
}

// Colours follow the list position and repeat after eight, so the ninth group has the first colour
// again.
void CLinkGroupList::Renumber()
{
    for (size_t i = 0; i < m_groups.size(); ++i)
        m_groups[i]->SetColorNumber(static_cast<int>(i % kGroupNumbers));
}

// Rebuilds the entries and has the bars refreshed, in that order. Labels come from the position,
// so "Link 2" becomes "Link 1" once the group before it is gone.
void CLinkGroupList::Publish()
{
    std::vector<CLinkBarEntry> entries;
    for (size_t i = 0; i < m_groups.size(); ++i) {
        CLinkBarEntry entry;
        entry.colour = LinkGroupColor(m_groups[i]->GetColorNumber());
        std::snprintf(entry.text, sizeof entry.text, "Link %d", static_cast<int>(i + 1));
        entries.push_back(entry);
    }
    m_barEntries.swap(entries);
    ViewerFrames().SetLinkGroupsOnBars();
}

void CLinkGroupList::SyncAll()
{
    for (CLinkGroup* group : m_groups)
        group->Sync();
}

// Collects panels that carry the same link id until CreateGroupsFromPending turns each id into a
// group.
void CLinkGroupList::AddPending(int linkId, CImagePanel* panel)
{
    if (!panel)
        return;
    for (Pending& entry : m_pending)
        if (entry.linkId == linkId) {
            entry.panels.push_back(panel);
            return;
        }
    m_pending.push_back(Pending { linkId, { panel } });
}

// The pending lists hold plain pointers that CreateGroupsFromPending will use, so a panel must be
// taken out here before it is destroyed.
void CLinkGroupList::ForgetPending(CImagePanel* panel)
{
    for (Pending& entry : m_pending)
        entry.panels.erase(
            std::remove(entry.panels.begin(), entry.panels.end(), panel), entry.panels.end());
}

void CLinkGroupList::CreateGroupsFromPending()
{
    std::vector<Pending> pending;
    pending.swap(m_pending);
    for (const Pending& entry : pending) {
        auto* group = new CLinkGroup(this, 0);
        m_groups.push_back(group);
        for (CImagePanel* panel : entry.panels) {
            // A panel can belong to one group at a time. Leaving the old one properly also repairs
            // that group's bridge and running state.
            if (CLinkGroup* old = panel->GetCineLinkGroup())
                old->RemovePanel(panel);
            group->AddPanel(panel);
        }
    }
    Renumber();
    Publish();
}

std::string CLinkGroupList::WriteState() const
{
    std::string text;
    AppendIntToken(text, GetCount());
    for (const CLinkGroup* group : m_groups)
        group->WriteState(text);
    return text;
}

// Replaces all groups with those in the text, or ends with none if any part fails. The page set
// given must be the one whose panels carry the saved link ids.
BOOL CLinkGroupList::ReadState(const std::string& text, const CGridPageSet* set)
{
    // Has to come first: CLinkGroup::ReadState refuses a panel that is still in a group.
    DeleteAll();
    const char* cursor = text.c_str();
    int count = 0;
    BOOL ok = ParseIntToken(cursor, count) && count >= 0;
    for (int i = 0; ok && i < count; ++i) {
        std::unique_ptr<CLinkGroup> group = CLinkGroup::ReadState(this, cursor, set);
        if (!group)
            ok = FALSE;
        else
            m_groups.push_back(group.release());
    }
    if (!ok)
        DeleteAll();
    // Runs after a failure too, so the bars lose the entries of the groups deleted above.
    Publish();
    SyncAll();
    return ok;
}

std::string CLinkGroupList::FormatPeerState() const
{
    std::string text;
    for (const CLinkGroup* group : m_groups)
        AppendStringToken(text, group->FormatPeerState());
    return text;
}

// Gives 0 for a panel without a group and otherwise the group's position plus 1, the same number
// its bar label shows.
int CLinkGroupList::KeyOf(const CImagePanel* panel)
{
    CLinkGroup* group = panel ? panel->GetCineLinkGroup() : nullptr;
    return group ? group->GetNumber() + 1 : 0;
}

// Rebuilds the groups of the whole list, not just this one. The existing groups are deleted on the
// way, so pointers to them are invalid afterwards.
void CLinkGroup::Rebuild()
{
    CLinkGroupList::Instance().LinkImageStacks();
}

// Drops all groups and links the stacks that overlap in space. The walk collects candidates in
// provisional groups, and FinishStackLink then makes members of them. Colours, bars and images are
// brought up to date once, at the end.
void CLinkGroupList::LinkImageStacks()
{
    DeleteAll();
    ForEachMainImagePanel([this](CImagePanel* panel) {
        if (panel->IsCineRunning())
            panel->StopCine();
        // Returning false only passes to the next panel. Single images and panels that are not
        // stacks stay unlinked.
        if (ImageCount(panel) <= 1 || !IsLinkableStack(panel))
            return false;
        auto candidate = std::make_unique<CLinkStackCandidate>();
        candidate->SetFromPanel(panel);
        CLinkGroup* target = nullptr;
        // A stack that overlaps several provisional groups ties them together: the first becomes
        // the target and the others are merged into it. If A and B lie apart and C overlaps both,
        // all three end in one group.
        for (size_t i = 0; i < m_groups.size();) {
            CLinkGroup* group = m_groups[i];
            if (!group->OverlapsStack(*candidate)) {
                ++i;
            } else if (!target) {
                target = group;
                ++i;
            } else {
                // The candidates must move over before the group that owns them is deleted. The
                // index stays as it is afterwards, because the next group has slid into this
                // position.
                target->TakeCandidates(group);
                DeleteGroup(group);
            }
        }
        if (!target) {
            target = new CLinkGroup(this, 0);
            m_groups.push_back(target);
        }
        target->AddCandidate(std::move(candidate));
        return false;
    });
    for (size_t i = 0; i < m_groups.size();) {
        // A group that ends up without members, such as one with a lone stack, is deleted, and
        // again the index does not advance.
        if (m_groups[i]->FinishStackLink())
            ++i;
        else
            DeleteGroup(m_groups[i]);
    }
    // Waits until the empty groups are gone, since the provisional groups all carry number 0 and
    // positions have shifted.
    Renumber();
    Publish();
    SyncAll();
    OfferLinksToPeers(nullptr);
}

// Gives the panels ids 0, 1, 2 and so on in walk order. The image view and miniature panels
// belonging to a panel get the same id, so it can be read from whichever is in use. Saving and
// restoring depend on the walk order being the same both times.
void NumberImagePanelsForLinks(const CGridPageSet* set)
{
    int id = 0;
    ForEachMainImagePanel(
        [&id](CImagePanel* panel) {
            for (int kind : { kPanelImageView, kPanelMiniature })
                if (CImagePanel* shown = panel->GetPanelOfKind(kind))
                    shown->SetSpatialLinkId(id);
            panel->SetSpatialLinkId(id);
            ++id;
            return false;
        },
        set);
}

// Returns the first panel in the walk with that id, or null. The ids must have been assigned over
// the same page set before.
CImagePanel* FindImagePanelByLinkId(int linkId, const CGridPageSet* set)
{
    CImagePanel* found = nullptr;
    ForEachMainImagePanel(
        [&](CImagePanel* panel) {
            if (panel->GetSpatialLinkId() != linkId)
                return false;
            found = panel;
            return true;
        },
        set);
    return found;
}
