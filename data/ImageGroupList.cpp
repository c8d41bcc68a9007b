/*
 * Cuts an ordered list of images into groups that belong together by attributes and geometry. The
 * list is first cut into runs of equal attributes, then by whether an image has a valid plane.
 * Within the valid blocks, doubled positions are pulled apart into two lists, and the slices are
 * followed one by one as parallel or turning stacks. A last pass cuts the results again around
 * multi-frame objects. Nothing is sorted, so the caller's order decides the result. The groups
 * hold the caller's image pointers, and nothing here frees them.
 */
#include "data/ImageGroupList.h"

#include "base/Vector3.h"
#include "data/DcvImage.h"
#include "data/ImagePlane.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace
{

constexpr unsigned kImageTypeTag = 0x00080008;

// What must stay equal within a group before geometry is looked at.
struct CImageGroupKey {
    bool hasGeometry = false;
    std::string frameOfReference;
    bool hasImageType = false;
    int imageTypeClass = 2; // 1 localizer, 0 projection, 2 other

    explicit CImageGroupKey(CDcvImage* image)
    {
        hasGeometry = image->HasPatientGeometry();
        if (hasGeometry)
            frameOfReference = image->GetFrameOfReference();
        std::string type;
        hasImageType = image->GetAttributeText(kImageTypeTag, type);
        if (hasImageType) {
            std::transform(type.begin(), type.end(), type.begin(),
                [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // A type that names both counts as a localizer, because that word is looked for first.
            if (type.find("localizer") != std::string::npos)
                imageTypeClass = 1;
            else if (type.find("projection") != std::string::npos)
                imageTypeClass = 0;
        }
    }

    bool operator==(const CImageGroupKey& other) const
    {
        // An attribute that both images lack counts as equal; one that only one of them has makes
        // the keys differ.
        return hasGeometry == other.hasGeometry
            && (!hasGeometry || frameOfReference == other.frameOfReference)
            && hasImageType == other.hasImageType
            && (!hasImageType || imageTypeClass == other.imageTypeClass);
    }
};

CImagePlane PlaneOf(CDcvImage* image)
{
    CImagePlane plane;
    plane.SetFromImage(image);
    return plane;
}

// Running bounds of three vector components: the vectors seen must stay within a tolerance of
// each other in every component.
class CComponentRange
{
public:
    explicit CComponentRange(double tolerance)
        : m_tolerance(tolerance)
    {
    }
    void Start(const CVector3& v)
    {
        m_min = v;
        m_max = v;
    }
    // Compares with all vectors since Start, not just the last, so slow drift is caught: with
    // tolerance 0.1, x values 0, 0.06, 0.12 fail at the third. The bounds widen even when the
    // vector is refused, so a range must not be used further after a false result.
    bool Accept(const CVector3& v)
    {
        m_min = { std::min(m_min.x, v.x), std::min(m_min.y, v.y), std::min(m_min.z, v.z) };
        m_max = { std::max(m_max.x, v.x), std::max(m_max.y, v.y), std::max(m_max.z, v.z) };
        return m_max.x - m_min.x <= m_tolerance && m_max.y - m_min.y <= m_tolerance
            && m_max.z - m_min.z <= m_tolerance;
    }

private:
    double m_tolerance;
    CVector3 m_min;
    CVector3 m_max;
};

} // namespace

// One kind of stack followed image by image: parallel slices moving one way along their
// normal, or slices turning about a common axis along their row or column direction.
class CStackTracker
{
public:
    enum Kind { kParallel, kRadialAboutRows, kRadialAboutColumns };

    // The range watches the normal in a parallel stack and the shared axis direction in a radial
    // one, which is given the looser bound.
    explicit CStackTracker(Kind kind)
        : m_kind(kind)
        , m_range(kind == kParallel ? 0.1 : 0.15)
    {
    }

    // Sets the reference values from the first two slices. Next may be called only after this
    // returned true, as a refusal can leave the radius, step or axis point unset.
    bool Start(const CImagePlane& c, const CImagePlane& d)
    {
        m_columns = c.m_columns;
        m_rows = c.m_rows;
        if (d.m_columns != m_columns || d.m_rows != m_rows)
            return false;
        return m_kind == kParallel ? StartParallel(c, d) : StartRadial(c, d);
    }

    bool Next(const CImagePlane& e)
    {
        if (e.m_columns != m_columns || e.m_rows != m_rows)
            return false;
        return m_kind == kParallel ? NextParallel(e) : NextRadial(e);
    }

private:
    bool StartParallel(const CImagePlane& c, const CImagePlane& d)
    {
        m_range.Start(c.m_normal);
        if (!m_range.Accept(d.m_normal))
            return false;
        m_step = d.m_position.Subtract(c.m_position);
        m_lastPosition = d.m_position;
        m_lastNormal = d.m_normal;
        return true;
    }

    // The slices may be unevenly spaced, but must not turn back. With normals (0,0,1) and z
    // positions 0, 5, 10, 5, the last step gives a = 1 and b = -1, and the negative product ends
    // the stack.
    bool NextParallel(const CImagePlane& e)
    {
        if (!m_range.Accept(e.m_normal))
            return false;
        const CVector3 step = e.m_position.Subtract(m_lastPosition);
        if (!step.Equals(CVector3())) {
            CVector3 previous = m_step;
            previous.Normalize();
            CVector3 next = step;
            next.Normalize();
            const double a = previous.Dot(m_lastNormal);
            const double b = next.Dot(e.m_normal);
            if (a * b < 0)
                return false;
            // A repeated position keeps the direction the stack had before it.
            m_step = step;
        }
        m_lastPosition = e.m_position;
        m_lastNormal = e.m_normal;
        return true;
    }

    const CVector3& Axis(const CImagePlane& p) const
    {
        return m_kind == kRadialAboutRows ? p.m_rowDirection : p.m_columnDirection;
    }
    const CVector3& Across(const CImagePlane& p) const
    {
        return m_kind == kRadialAboutRows ? p.m_columnDirection : p.m_rowDirection;
    }

    // A distance from the axis that matches the first pair's radius.
    bool RadiusMatches(double distance) const
    {
        // Small radii get a fixed limit instead of a percentage. The two rules meet at the
        // threshold, where 1.15 times the radius is 3. A radius of 100 accepts distances between
        // 85 and 115.
        if (m_radius < 3 / 1.15)
            return distance < 3;
        return std::fabs(distance - m_radius) < 0.15 * m_radius;
    }

    // Finds the turning axis from two slices: the lines through their positions should nearly meet
    // on it. For positions (-5,0,0) and (0,-5,0) with across directions (1,0,0) and (0,1,0), t and
    // u are both 5, the gap m is 0, the radius 5 and the axis point (0,0,0).
    bool StartRadial(const CImagePlane& c, const CImagePlane& d)
    {
        m_range.Start(Axis(c));
        if (!m_range.Accept(Axis(d)))
            return false;
        // The closest points of the lines through both positions along their across directions.
        const CVector3& u1 = Across(c);
        const CVector3& u2 = Across(d);
        const CVector3 q = c.m_position.Subtract(d.m_position);
        const double A = u1.Dot(u1);
        const double B = u1.Dot(u2);
        const double C = u2.Dot(u2);
        const double D = u1.Dot(q);
        const double E = u2.Dot(q);
        const double G = B * B / A - C;
        const double L = B * D / A - E;
        // G is zero when the two across directions are parallel; the division below would then
        // have no usable result.
        if (IsNearZero(G))
            return false; // parallel lines
        const double u = L / G;
        const double t = (B * u - D) / A;
        const CVector3 s = u1.Scale(t);
        const CVector3 w = u2.Scale(u);
        const double m = q.Add(s).Subtract(w).Length();
        // Must be set before RadiusMatches, which compares the second slice's distance with it.
        m_radius = s.Length();
        if (!RadiusMatches(w.Length()))
            return false;
        // Limits how far a slice's line may pass from the axis: 15 at radius 100, but 3 at radius
        // 10, where 15 percent would be only 1.5.
        m_tolerance = std::max(0.15 * m_radius, 3.0);
        if (m > m_tolerance)
            return false;
        m_axisPoint = c.m_position.Add(s);
        return true;
    }

    bool NextRadial(const CImagePlane& e)
    {
        if (!m_range.Accept(Axis(e)))
            return false;
        const CVector3& across = Across(e);
        // Projects the axis point onto this slice's across line; dividing by the squared length
        // makes it work for directions that are not of unit length.
        const double along = m_axisPoint.Subtract(e.m_position).Dot(across) / across.Dot(across);
        const CVector3 foot = e.m_position.Add(across.Scale(along));
        const double x = foot.Subtract(e.m_position).Length();
        const double m = m_axisPoint.Subtract(foot).Length();
        return RadiusMatches(x) && m <= m_tolerance;
    }

    Kind m_kind;
    CComponentRange m_range;
    int m_columns = 0;
    int m_rows = 0;
    // Parallel stacks.
    CVector3 m_lastPosition;
    CVector3 m_lastNormal;
    // The last step that changed the position, or the first pair's step until then.
    CVector3 m_step;
    // Radial stacks.
    double m_radius = 0;
    double m_tolerance = 0;
    // Taken from the first pair and not updated, so later slices are measured against the same
    // axis.
    CVector3 m_axisPoint;
};

// Greedy walk: each group takes slices for as long as at least one kind of stack still fits. Every
// image lands in exactly one group, in list order, which SplitPairedImages relies on. Parallel
// slices at z 0, 5, 10, 5, 0 give the groups 0, 5, 10 and 5, 0.
void SplitIntoStacks(const std::vector<CDcvImage*>& images, CImageGroupList& out)
{
    std::vector<CImagePlane> planes;
    planes.reserve(images.size());
    for (CDcvImage* image : images)
        planes.push_back(PlaneOf(image));

    size_t i = 0;
    while (i < images.size()) {
        CImageGroup group;
        group.images.push_back(images[i]);
        if (i + 1 == images.size()) {
            out.push_back(std::move(group));
            break;
        }
        // New trackers for every group, since they carry the state of the slices seen.
        CStackTracker trackers[3] = { CStackTracker(CStackTracker::kParallel),
            CStackTracker(CStackTracker::kRadialAboutRows),
            CStackTracker(CStackTracker::kRadialAboutColumns) };
        bool holds[3];
        for (int k = 0; k < 3; ++k)
            holds[k] = trackers[k].Start(planes[i], planes[i + 1]);
        // Only the first image is closed off alone; the second may still start a stack with the
        // third.
        if (!holds[0] && !holds[1] && !holds[2]) {
            out.push_back(std::move(group));
            ++i;
            continue;
        }
        group.images.push_back(images[i + 1]);
        size_t next = i + 2;
        for (; next < images.size(); ++next) {
            bool nextHolds[3];
            // A kind that failed once stays out, and its tracker is not called again.
            for (int k = 0; k < 3; ++k)
                nextHolds[k] = holds[k] && trackers[k].Next(planes[next]);
            if (!nextHolds[0] && !nextHolds[1] && !nextHolds[2])
                break;
            // Copied only after the slice was accepted, so the flags set below describe the group
            // without the slice that ended it.
            std::copy(nextHolds, nextHolds + 3, holds);
            group.images.push_back(images[next]);
        }
        group.parallel = holds[0];
        group.radialAboutRows = holds[1];
        group.radialAboutColumns = holds[2];
        out.push_back(std::move(group));
        i = next;
    }
}

// Separates series that hold two images at each position, such as A A B B C C, into two stacks A B
// C with the same flags.
void SplitPairedImages(const std::vector<CDcvImage*>& block, CImageGroupList& out)
{
    struct Walked {
        bool pairs = false;
        std::vector<CDcvImage*> first; // the singles, or the first image of every pair
        std::vector<CDcvImage*> second;
    };
    std::vector<CImagePlane> planes;
    planes.reserve(block.size());
    for (CDcvImage* image : block)
        planes.push_back(PlaneOf(image));

    std::vector<Walked> walked;
    // Opens a new entry only when the kind changes, so entries of singles and of pairs alternate.
    auto current = [&](bool pairs) -> Walked& {
        if (walked.empty() || walked.back().pairs != pairs)
            walked.push_back(Walked { pairs, {}, {} });
        return walked.back();
    };
    for (size_t i = 0; i < block.size();) {
        // Exactly two images on one plane make a pair. Of three in a row the first counts as
        // single, and the other two may then pair up.
        const bool single = i + 1 == block.size() || !planes[i + 1].SamePlane(planes[i])
            || (i + 2 < block.size() && planes[i + 2].SamePlane(planes[i]));
        if (single) {
            current(false).first.push_back(block[i]);
            ++i;
        } else {
            Walked& group = current(true);
            group.first.push_back(block[i]);
            group.second.push_back(block[i + 1]);
            i += 2;
        }
    }

    // A lone pair is a repeated position inside a stack: it joins the singles around it.
    std::vector<Walked> merged;
    for (size_t g = 0; g < walked.size(); ++g) {
        Walked& group = walked[g];
        if (!group.pairs || group.first.size() != 1) {
            merged.push_back(std::move(group));
            continue;
        }
        Walked singles;
        if (!merged.empty() && !merged.back().pairs) {
            singles = std::move(merged.back());
            merged.pop_back();
        }
        singles.first.push_back(group.first[0]);
        singles.first.push_back(group.second[0]);
        // The singles after the pair are taken in here and skipped by the loop, so the run stays
        // whole and in order.
        if (g + 1 < walked.size() && !walked[g + 1].pairs) {
            ++g;
            singles.first.insert(
                singles.first.end(), walked[g].first.begin(), walked[g].first.end());
        }
        merged.push_back(std::move(singles));
    }

    for (const Walked& group : merged) {
        if (!group.pairs) {
            SplitIntoStacks(group.first, out);
            continue;
        }
        CImageGroupList stacks;
        SplitIntoStacks(group.first, stacks);
        size_t taken = 0;
        for (CImageGroup& stack : stacks) {
            // Copied before the stack is moved away, to carry over its flags. The second images
            // are not tracked themselves; they are cut at the same places, which works because
            // both lists have equal length.
            CImageGroup seconds = stack;
            seconds.images.assign(
                group.second.begin() + taken, group.second.begin() + taken + stack.images.size());
            taken += stack.images.size();
            out.push_back(std::move(stack));
            out.push_back(std::move(seconds));
        }
    }
}

void SplitByGeometry(const std::vector<CDcvImage*>& run, CImageGroupList& out)
{
    size_t start = 0;
    while (start < run.size()) {
        const bool valid = !PlaneOf(run[start]).IsInvalid();
        size_t end = start + 1;
        while (end < run.size() && !PlaneOf(run[end]).IsInvalid() == valid)
            ++end;
        std::vector<CDcvImage*> block(run.begin() + start, run.begin() + end);
        // Images without a valid plane cannot be followed as a stack, so their whole block stays
        // one group.
        if (valid)
            SplitPairedImages(block, out);
        else
            out.push_back(CImageGroup { std::move(block) });
        start = end;
    }
}

void SplitMultiFrameObjects(const CImageGroupList& groups, CImageGroupList& out)
{
    for (const CImageGroup& group : groups) {
        CImageGroup piece = group;
        piece.images.clear();
        CDcvImage* previous = nullptr;
        for (CDcvImage* image : group.images) {
            // Cuts when a multi-frame image is followed by a single-frame one, and before a
            // multi-frame image of another object. Frames of one object stay together, and
            // neighbouring single-frame images are not cut here.
            const bool cut = previous
                && ((previous->GetFrameCount() > 1 && image->GetFrameCount() <= 1)
                    || (image->GetFrameCount() > 1
                        && image->GetSopInstanceUid() != previous->GetSopInstanceUid()));
            if (cut) {
                // Pushed as a copy, because the next piece needs the same stack flags.
                out.push_back(piece);
                piece.images.clear();
            }
            piece.images.push_back(image);
            previous = image;
        }
        if (!piece.images.empty())
            out.push_back(std::move(piece));
    }
}

// Appends to groups without clearing it, and returns 1 even for an empty list.
int SplitImagesIntoGroups(const std::vector<CDcvImage*>& images, CImageGroupList& groups)
{
    CImageGroupList byGeometry;
    size_t start = 0;
    while (start < images.size()) {
        if (!images[start]) {
            ++start;
            continue;
        }
        const CImageGroupKey key(images[start]);
        size_t end = start + 1;
        // A null entry also ends the run, so equal images on either side of it land in different
        // groups.
        while (end < images.size() && images[end] && CImageGroupKey(images[end]) == key)
            ++end;
        SplitByGeometry(
            std::vector<CDcvImage*>(images.begin() + start, images.begin() + end), byGeometry);
        start = end;
    }
    SplitMultiFrameObjects(byGeometry, groups);
    return 1;
}
