/*
 * Keeps the images of one series in an ordered list, together with the views that show them, and
 * hands the new order to the views' panels after a sort or a reversal. Images enter through
 * AddImage, which finds their place by number and identifier, or at either end of the list;
 * m_inFilingOrder records whether the list still follows that filing order. Entries can be null,
 * so code that reads them must expect gaps. The application's image list lock guards the list and
 * m_viewLock the views. DeleteContents takes everything down and waits until images and views are
 * gone.
 */
#include "data/DcvGroup.h"

#include "base/LockHolder.h"
#include "base/TextCompare.h"
#include "base/TextEncoding.h"
#include "data/DcvImage.h"
#include "data/DcvLocks.h"
#include "data/DcvStudy.h"
#include "data/DicomImageLoader.h"
#include "data/StudyHost.h"
#include "server/ServerHost.h"

#include <algorithm>
#include <cmath>

namespace
{

// For normals of length 1 the dot product is the cosine of the angle between them, so this allows
// for rounding only: planes at 89.9 degrees give about 0.0017 and do not count as perpendicular.
constexpr double kPerpendicularLimit = 1.1920928955078125e-7; // 2^-23

// Series and instance numbers: hexadecimal digits of the text when the file has one.
int NumberFrom(const std::string& text, int fallback)
{
    // Decimal digits read as hexadecimal keep their order: "9" gives 9 and "10" gives 16. The
    // fallback is used as it is.
    return text.empty() ? fallback : static_cast<int>(ParseHexNumber(text.c_str()));
}

// True when image a files after image b in a group.
bool FilesAfter(const CDcvImage* e, int instance, const std::string& sop, int load, int frame,
    const std::string& id)
{
    // The first key that differs decides. An image equal in every key does not file after the new
    // one, so the new image goes behind its equals.
    if (e->GetInstanceNumber() != instance)
        return e->GetInstanceNumber() > instance;
    // The frames of one object share its UID: equal texts need no comparison letter by letter.
    const std::string& eSop = e->GetSopInstanceUid();
    int bySop = eSop == sop ? 0 : CompareNoCase(eSop, sop);
    if (bySop != 0)
        return bySop > 0;
    if (e->GetLoadNumber() != load)
        return e->GetLoadNumber() > load;
    if (e->GetFrameNumber() != frame)
        return e->GetFrameNumber() > frame;
    const std::string& eId = e->GetBaseID();
    return eId != id && CompareNoCase(eId, id) > 0;
}

// True when image i lies "above" image p: greater z, then y, then x.
bool LiesAbove(const CDcvImage* i, const CDcvImage* p)
{
    const double* a = i->GetPosition();
    const double* b = p->GetPosition();
    if (a[2] != b[2])
        return a[2] > b[2];
    if (a[1] != b[1])
        return a[1] > b[1];
    // The comparison is strict: of two images at the same position neither lies above the other,
    // which lets SortByPosition keep their order.
    return a[0] > b[0];
}

} // namespace

CDcvGroup::CDcvGroup() = default;

// Blocks until the other holders have released their images and the views have been removed. A
// caller that keeps its own reference on an image until the destructor returns would never get
// past it.
CDcvGroup::~CDcvGroup()
{
    DeleteContents();
}

BOOL CDcvGroup::Init(CDcvStudy* study, const std::string& seriesUid,
    const std::string& seriesDateTime, const std::string& contentDateTime,
    const std::string& description)
{
    m_pStudy = study;
    m_seriesUid = seriesUid;
    m_seriesDateTime = seriesDateTime;
    m_contentDateTime = contentDateTime;
    m_description = description;
    return TRUE;
}

void CDcvGroup::SetSeriesNumber(const char* text, int number, int ordinal)
{
    m_seriesNumber = number;
    m_ordinal = ordinal;
    m_seriesNumberText = text ? text : std::to_string(number);
}

CDcvImage* CDcvGroup::AddImage(const char* id, int loadNumber, int frameNumber, int fullPixelMode,
    int thumbPixelMode, const CImageRecord* record, BOOL frameStarted)
{
    if (!record)
        return nullptr;
    const CImageRecord& r = *record;
    CDcvImage* image = new CDcvImage;
    int series = NumberFrom(r.seriesNumberText, r.seriesNumber);
    int instance = NumberFrom(r.instanceNumberText, r.instanceNumber);
    image->SetNumbers(r.seriesNumberText.empty() ? nullptr : r.seriesNumberText.c_str(), series,
        r.instanceNumberText.empty() ? nullptr : r.instanceNumberText.c_str(), instance, loadNumber,
        frameNumber);
    const std::string identifier = id ? std::string(id) : std::to_string(loadNumber);
    image->SetBaseID(identifier);

    // Held until the method returns, so that finding the place and inserting are one step for
    // other threads. UpdatePrioritiesOf takes the same lock again below, so it must allow nested
    // locking by one thread.
    CAppLockHolder lock(StudyHost().ImageListLock());
    // The image goes before the first image that files after it.
    auto filesAfter = [&](const CDcvImage* e) {
        return e && FilesAfter(e, instance, r.sopInstanceUid, loadNumber, frameNumber, identifier);
    };
    if (m_images.empty())
        m_inFilingOrder = true;
    auto at = m_images.end();
    if (m_inFilingOrder) {
        // In filing order the images that file after it are the last ones: for images filed in
        // order, none. Gaps (nulls) just before them stay before the new image.
        while (at != m_images.begin() && (!*(at - 1) || filesAfter(*(at - 1))))
            --at;
        // With images 1, gap, 3 and a new image 2, the loop above stops just behind 1; this one
        // steps over the gap, which gives 1, gap, 2, 3.
        while (at != m_images.end() && !*at)
            ++at;
    } else {
        // After a sort, a reversal or an insertion at either end the tail proves nothing about the
        // rest, so the search runs from the front.
        at = std::find_if(m_images.begin(), m_images.end(), filesAfter);
    }
    const bool first = at == m_images.begin();
    // Read before the insertion, which invalidates the iterator.
    CDcvImage* displaced = first && at != m_images.end() ? *at : nullptr;
    m_images.insert(at, image);
    image->LoadFromRecord(
        this, identifier.c_str(), fullPixelMode, thumbPixelMode, record, frameStarted);
    // Filing moves no panel's images and changes no image's holders: only the new image and
    // the one it took the front from can have a new priority.
    UpdatePrioritiesOf({ image, displaced });
    if (m_pStudy)
        m_pStudy->AddUid(r.sopInstanceUid);
    return image;
}

void CDcvGroup::RemoveImage(CDcvImage* image, BOOL unlink)
{
    {
        CAppLockHolder lock(StudyHost().ImageListLock());
        auto it = std::find(m_images.begin(), m_images.end(), image);
        if (!image || it == m_images.end())
            return;
        // Unlinking closes the hole and shifts the later indexes down by one; otherwise a null
        // entry keeps every index as it was. In that case the front is null after removing the
        // first image, and the priority update passes over it. The image itself is not released
        // here.
        const bool wasFirst = it == m_images.begin();
        if (unlink)
            m_images.erase(it);
        else
            *it = nullptr;
        // Only an image that moved up to the front gets another priority.
        UpdatePrioritiesOf({ wasFirst && !m_images.empty() ? m_images.front() : nullptr });
    }
}

std::shared_ptr<const CDcvImageTexts> CDcvGroup::ShareTexts(CDcvImageTexts texts)
{
    std::lock_guard<std::mutex> guard(m_textsLock);
    // Only the latest texts are remembered, so sharing works for runs of equal images: texts A, A,
    // B, A make three objects. The objects are const because several images can point to the same
    // one.
    if (!m_lastTexts || !(*m_lastTexts == texts))
        m_lastTexts = std::make_shared<const CDcvImageTexts>(std::move(texts));
    return m_lastTexts;
}

void CDcvGroup::AddImageAtHead(CDcvImage* image)
{
    if (image && std::find(m_images.begin(), m_images.end(), image) == m_images.end()) {
        m_images.insert(m_images.begin(), image);
        // An image placed by hand need not fit the filing order, so AddImage must stop relying on
        // the tail of the list.
        m_inFilingOrder = false;
    }
}

void CDcvGroup::AddImageAtTail(CDcvImage* image)
{
    if (image && std::find(m_images.begin(), m_images.end(), image) == m_images.end()) {
        m_images.push_back(image);
        m_inFilingOrder = false;
    }
}

void CDcvGroup::UnlinkImage(CDcvImage* image)
{
    // Removing an entry leaves the others in their order, so m_inFilingOrder stays valid. Unlike
    // RemoveImage, this updates no priorities.
    auto it = std::find(m_images.begin(), m_images.end(), image);
    if (it != m_images.end())
        m_images.erase(it);
}

std::vector<CDcvImage*> CDcvGroup::GetImages() const
{
    CAppLockHolder lock(StudyHost().ImageListLock());
    // The caller gets a snapshot: it can contain nulls, does not follow later changes and holds no
    // references on the images.
    return m_images;
}

int CDcvGroup::GetImageCount() const
{
    CAppLockHolder lock(StudyHost().ImageListLock());
    return static_cast<int>(m_images.size());
}

CDcvImage* CDcvGroup::GetImage(int index) const
{
    CAppLockHolder lock(StudyHost().ImageListLock());
    // Null means either an index out of range or a gap.
    return index >= 0 && index < static_cast<int>(m_images.size()) ? m_images[index] : nullptr;
}

int CDcvGroup::IndexOfImage(const CDcvImage* image) const
{
    CAppLockHolder lock(StudyHost().ImageListLock());
    auto it = std::find(m_images.begin(), m_images.end(), image);
    return it == m_images.end() ? -1 : static_cast<int>(it - m_images.begin());
}

BOOL CDcvGroup::ComesBefore(const CDcvImage* earlier, const CDcvImage* later) const
{
    if (!earlier || !later || earlier == later)
        return FALSE;
    CAppLockHolder lock(StudyHost().ImageListLock());
    // Searching from the back, the later image must turn up first: in A, B, C the pair A, C meets
    // C and then A, which gives TRUE. If the later image is not in the list, the answer is FALSE.
    bool laterSeen = false;
    for (auto it = m_images.rbegin(); it != m_images.rend(); ++it) {
        if (*it == later)
            laterSeen = true;
        else if (*it == earlier)
            return laterSeen ? TRUE : FALSE;
    }
    return FALSE;
}

CDcvImage* CDcvGroup::GetImageAtOffset(int offset) const
{
    CImagePanel* panel = nullptr;
    {
        // The view lock is given up before the panel is asked and the image list is locked, so the
        // two locks are not nested here.
        std::lock_guard<std::mutex> guard(m_viewLock);
        if (m_views.empty())
            return nullptr;
        panel = m_views.front().panel;
    }
    CAppLockHolder lock(StudyHost().ImageListLock());
    if (m_images.empty())
        return nullptr;
    // The first view's panel sets the starting point; without a panel it is index 0. With 10
    // images, index 8 and offset 5, the sum 13 is clamped to 9.
    long index = static_cast<long>(panel ? TileViews().PanelCurrentIndex(panel) : 0) + offset;
    index = std::clamp<long>(index, 0, static_cast<long>(m_images.size()) - 1);
    return m_images[index];
}

namespace
{

// An image without tiles and without pending requests has no priority to give: it is passed
// over, so that filing or closing a series of thousands of images, which comes here once per
// image, does not grow with the square of the series.
template <class Images> void UpdateHeldPriorities(const Images& images)
{
    CAppLockHolder lock(StudyHost().ImageListLock());
    std::vector<CDcvImage*> ranked;
    {
        // The image lock covers only the collecting and is released before UpdatePriority runs;
        // the list lock stays held throughout.
        CAppLockHolder imageLock(StudyHost().DcvImageLock());
        for (CDcvImage* image : images)
            if (image && image->HasPriorityHolders())
                ranked.push_back(image);
    }
    // Leaving before the first HoldSchedulers call keeps the two calls paired.
    if (ranked.empty())
        return;
    JobHost().HoldSchedulers(0);
    for (CDcvImage* image : ranked)
        image->UpdatePriority(FALSE);
    JobHost().HoldSchedulers(1);
}

} // namespace

void CDcvGroup::UpdatePriorities()
{
    UpdateHeldPriorities(m_images);
}

void CDcvGroup::UpdatePrioritiesOf(std::initializer_list<CDcvImage*> images)
{
    UpdateHeldPriorities(images);
}

void CDcvGroup::UpdateValueRange()
{
    // Start values that any image replaces; a group without images keeps the inverted range. The
    // lower limit is written as a subtraction because 2147483648 does not fit a 32-bit literal.
    LONG lo = 2147483647;
    LONG hi = -2147483647 - 1;
    CAppLockHolder lock(StudyHost().ImageListLock());
    for (CDcvImage* image : m_images) {
        if (!image)
            continue;
        lo = std::min<LONG>(lo, image->GetValueMin());
        hi = std::max<LONG>(hi, image->GetValueMax());
    }
    m_valueMin = lo;
    m_valueMax = hi;
}

void CDcvGroup::FindLocalizers()
{
    std::vector<CDcvImage*> candidates;
    {
        CAppLockHolder lock(StudyHost().ImageListLock());
        const int count = static_cast<int>(m_images.size());
        if (count <= 3 || !m_images.front())
            return;
        CDcvImage* first = m_images.front();
        double normal[3];
        // If the first image already shows localizer lines, the unbroken run of such images at the
        // front is taken. Otherwise only the first image can qualify, by standing perpendicular to
        // enough others.
        if (first->ShowsLocalizerLines()) {
            for (CDcvImage* image : m_images) {
                if (!image || !image->ShowsLocalizerLines())
                    break;
                candidates.push_back(image);
            }
        } else if (first->GetPlaneNormal(normal)) {
            const std::string reference = first->GetFrameOfReference();
            int perpendicular = 0;
            for (CDcvImage* image : m_images) {
                double other[3];
                // Normals can be compared only within one frame of reference. The first image goes
                // through the loop too, but it is parallel to itself and so is not counted.
                if (!image || image->GetFrameOfReference() != reference
                    || !image->GetPlaneNormal(other))
                    continue;
                double dot = normal[0] * other[0] + normal[1] * other[1] + normal[2] * other[2];
                if (std::fabs(dot) < kPerpendicularLimit)
                    ++perpendicular;
            }
            if (perpendicular > 2) {
                first->SetShowLocalizerLines(TRUE);
                candidates.push_back(first);
            }
        }
        // At least three entries must stay behind: of 10, up to 7 are moved, while 8 leave the
        // group as it is.
        if (candidates.empty() || static_cast<int>(candidates.size()) >= count - 2)
            return;
    }
    // The study is called after the block has ended, when this method no longer holds the list
    // lock.
    if (m_pStudy)
        m_pStudy->MoveImagesToNewGroup(this, candidates, FALSE);
}

void CDcvGroup::SortByPosition()
{
    {
        CAppLockHolder lock(StudyHost().ImageListLock());
        std::vector<CDcvImage*> placed;
        for (CDcvImage* image : m_images) {
            // Insertion sort with the highest position first: z values 10, 30, 20 become 10, then
            // 30, 10, then 30, 20, 10. An image that lies above none of those placed goes to the
            // end, as does a gap.
            auto at = placed.end();
            for (auto it = placed.begin(); it != placed.end(); ++it) {
                if (image && *it && LiesAbove(image, *it)) {
                    at = it;
                    break;
                }
            }
            placed.insert(at, image);
        }
        m_images = placed;
        m_inFilingOrder = false;
    }
    ReorderViews();
}

void CDcvGroup::ReverseOrder()
{
    {
        CAppLockHolder lock(StudyHost().ImageListLock());
        if (m_images.size() <= 1)
            return;
        std::reverse(m_images.begin(), m_images.end());
        m_inFilingOrder = false;
    }
    ReorderViews();
}

void CDcvGroup::ReorderViews()
{
    // Both lists are copied so that no lock taken here is held during the panel calls. A call that
    // came back to AddView or RemoveView would otherwise block on m_viewLock, which a thread
    // cannot lock twice.
    std::vector<CDcvImage*> images = GetImages();
    std::vector<CGroupView> views;
    {
        std::lock_guard<std::mutex> guard(m_viewLock);
        views = m_views;
    }
    for (const CGroupView& view : views)
        if (view.panel)
            TileViews().RemovePanelImages(view.panel, images);
}

void CDcvGroup::AddView(const CGroupView& view)
{
    std::lock_guard<std::mutex> guard(m_viewLock);
    m_views.push_back(view);
}

void CDcvGroup::RemoveView(const CGroupView& view)
{
    std::lock_guard<std::mutex> guard(m_viewLock);
    for (auto it = m_views.begin(); it != m_views.end(); ++it) {
        // Owner and panel must both match, and one entry goes per call, so a view added twice must
        // be removed twice.
        if (it->owner == view.owner && it->panel == view.panel) {
            m_views.erase(it);
            return;
        }
    }
}

CGroupView* CDcvGroup::FindView(void* owner)
{
    std::lock_guard<std::mutex> guard(m_viewLock);
    for (CGroupView& view : m_views)
        if (view.owner == owner)
            return &view;
    return nullptr;
}

int CDcvGroup::GetViewCount() const
{
    std::lock_guard<std::mutex> guard(m_viewLock);
    return static_cast<int>(m_views.size());
}

void CDcvGroup::SaveScrollPosition()
{
    std::lock_guard<std::mutex> guard(m_viewLock);
    // Without a panel in the first view, an earlier saved position stays in place.
    if (m_views.empty() || !m_views.front().panel)
        return;
    m_savedScroll = TileViews().PanelCurrentIndex(m_views.front().panel);
}

void CDcvGroup::RestoreScrollPosition()
{
    if (m_savedScroll < 0)
        return;
    std::vector<CGroupView> views;
    {
        std::lock_guard<std::mutex> guard(m_viewLock);
        views = m_views;
    }
    for (const CGroupView& view : views)
        if (view.panel)
            TileViews().SetPanelCinePhase(view.panel, m_savedScroll);
    // A negative value means that nothing is saved, so each saved position is restored once at
    // most.
    m_savedScroll = -1;
}

void CDcvGroup::DeleteContents()
{
    // Our reference on every image; an image that reaches 0 clears its own entry.
    std::vector<CDcvImage*> held = GetImages();
    for (CDcvImage* image : held)
        if (image)
            image->Release();

    // Other holders (load tasks, tiles) still hold images: wait for their releases.
    auto anyImage = [this] {
        CAppLockHolder lock(StudyHost().ImageListLock());
        return std::any_of(m_images.begin(), m_images.end(), [](CDcvImage* i) { return i; });
    };
    while (anyImage())
        DcvWaitStep();

    // The check and the clearing happen under one hold of the lock, so no image can slip in
    // between. While waiting the lock is free, because others need it to change the list.
    for (;;) {
        CAppLockHolder lock(StudyHost().ImageListLock());
        if (std::none_of(m_images.begin(), m_images.end(), [](CDcvImage* i) { return i; })) {
            m_images.clear();
            break;
        }
        lock.Unlock();
        DcvWaitStep();
    }

    if (m_pStudy) {
        CAppLockHolder lock(StudyHost().ImageListLock());
        // Checked again under the lock, since the pointer may have changed between the first test
        // and the locking.
        if (m_pStudy)
            m_pStudy->RemoveGroup(this);
    }

    // Each remaining view must be taken out through RemoveView before the teardown can finish.
    while (GetViewCount() > 0)
        DcvWaitStep();

    m_seriesUid.clear();
}
