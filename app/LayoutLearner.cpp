// The layout learner's lattice of clusters, its profile text and the rules it makes.
#include "app/LayoutLearner.h"

#include "app/AppLayouts.h"
#include "app/AppProfile.h"
#include "base/StateText.h"
#include "viewer/LayoutRules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string_view>

namespace
{

constexpr const char* kRulesSection = "Rules";
constexpr const char* kClustersEntry = "Clusters";
// The sizes must stay ascending and end with 12: SeriesPerMonitorFeature takes the first size that
// is large enough, and MakeCondition takes the entry before a size as its lower bound.
constexpr int kGridSizes[] = { 1, 2, 3, 4, 6, 9, 12 };

// Searched in this order: the first one contained in a text wins.
constexpr const char* kBodyPartKeywords[] = { "thorax", "acetabulum", "sinusitis", "pankrea",
    "headache", "head", "brain", "skull", "eye", "nose", "lobe", "cheek", "chin", "mouth", "throat",
    "neck", "shoulder", "trunk", "spine", "chest", "lung", "liver", "stomach", "abd pel", "abd/pel",
    "abd. pel.", "abd", "pel", "hip", "rib", "bowel", "gastric ulcer", "gastric", "kidney",
    "bladder", "ureter", "echocardiogram", "cardi", "angio", "heart", "pace", "extremity", "arm",
    "elbow", "wrist", "hand", "finger", "leg", "thigh", "knee", "ankle", "foot", "feet", "lumbar",
    "ear", "weakness", "unresponsive", "ob" };

// These numbers index the values and flags of a cluster and are also the order in which Format
// writes them, so reordering them would make stored clusters read wrongly.
enum Feature {
    kBodyPart,
    kModality,
    kStudyNumber,
    kSeriesNumber,
    kStudyType,
    kMonitorNumber,
    kMonitorType,
    kSeriesPerMonitor
};

std::string Lower(std::string text)
{
    // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
    // have.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trimmed(const std::string& text)
{
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t first = 0, last = text.size();
    while (first < last && blank(text[first]))
        ++first;
    while (last > first && blank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// The text must already be in lower case. Matches are plain substrings, so the order of the list
// decides: "headache" stands before "head" and "heart" before "ear", or the shorter word would
// win.
const char* FirstKeyword(const std::string& text)
{
    if (text.empty())
        return nullptr;
    for (const char* keyword : kBodyPartKeywords)
        if (text.find(keyword) != std::string::npos)
            return keyword;
    return nullptr;
}

// A whole positive decimal number of at most nine digits.
bool PositiveNumber(const std::string& text, long& value)
{
    // Nine digits at most, 999999999, fit a 32-bit long. Zero is refused, which lets
    // SeriesPerMonitorFeature divide by the result.
    if (text.empty() || text.size() > 9)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value > 0;
}

bool AllDigits(const std::string& text)
{
    // Unlike PositiveNumber this accepts 0, as it only decides whether a text can stand unquoted
    // in a rule.
    return !text.empty() && text.size() <= 9
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A rule text has no escape inside its quotes: a value with a quote keeps its longest run
// without one, which a "contains" test still finds in the original text. Empty when no run is
// left.
std::string QuoteFreeRun(const std::string& value)
{
    std::string best;
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t end = value.find('"', start);
        if (end == std::string::npos)
            end = value.size();
        // The strict comparison keeps the first of equally long runs. For a"bcd"e the runs are a,
        // bcd and e, and bcd is returned.
        if (end - start > best.size())
            best = value.substr(start, end - start);
        start = end + 1;
    }
    return best;
}

void Link(CLayoutCluster* parent, CLayoutCluster* child)
{
    // Each link is held at both ends, and both lists change together here and in Unlink. A link
    // that exists already is not added again, so a node never lists the same parent twice. The
    // pointers own nothing; the set's list does.
    if (std::find(child->m_parents.begin(), child->m_parents.end(), parent)
        != child->m_parents.end())
        return;
    child->m_parents.push_back(parent);
    parent->m_children.push_back(child);
}

void Unlink(CLayoutCluster* parent, CLayoutCluster* child)
{
    auto& parents = child->m_parents;
    parents.erase(std::remove(parents.begin(), parents.end(), parent), parents.end());
    auto& children = parent->m_children;
    children.erase(std::remove(children.begin(), children.end(), child), children.end());
}

// Pruning marks: m_mark1 the depth, m_mark2 the smallest hits of a root above.
void MarkBelow(CLayoutCluster* node, int distance, int topHits)
{
    // Each child ends with its shortest distance from a root and the fewest hits among the roots
    // above it. A child reached by several ways may be visited again, but each such visit lowers
    // at least one of its two marks, so the walk ends.
    for (CLayoutCluster* child : node->m_children) {
        // A child already as shallow, under a root no better, had its part below marked then.
        if (child->m_mark1 <= distance + 1 && child->m_mark2 <= topHits)
            continue;
        child->m_mark1 = std::min(child->m_mark1, distance + 1);
        child->m_mark2 = std::min(child->m_mark2, topHits);
        MarkBelow(child, distance + 1, topHits);
    }
}

// Parent links read from a text must not run in a circle: the walks would never end.
bool HasCycle(const std::vector<CLayoutCluster*>& list)
{
    // 0 not seen, 1 on the path, 2 done; iterative so a long chain cannot exhaust the stack.
    for (CLayoutCluster* c : list)
        c->m_mark1 = 0;
    // A depth-first walk up the parent links from each node not seen yet. Meeting a node that is
    // still on the current path means a circle; meeting a finished one does not, since two
    // children may share a parent. The walk overwrites m_mark1.
    for (CLayoutCluster* start : list) {
        if (start->m_mark1 != 0)
            continue;
        std::vector<std::pair<CLayoutCluster*, std::size_t>> path { { start, 0 } };
        start->m_mark1 = 1;
        while (!path.empty()) {
            auto& [node, next] = path.back();
            if (next < node->m_parents.size()) {
                // The position is advanced before the push below, because growing the path can
                // move the entry that node and next refer to.
                CLayoutCluster* parent = node->m_parents[next++];
                if (parent->m_mark1 == 1)
                    return true;
                if (parent->m_mark1 == 0) {
                    parent->m_mark1 = 1;
                    path.emplace_back(parent, 0);
                }
            } else {
                node->m_mark1 = 2;
                path.pop_back();
            }
        }
    }
    return false;
}

bool ReadCluster(const char*& cursor, CLayoutCluster& cluster)
{
    // A record is a 'y' with a value or an 'n' for each feature, then the hits, the layout name
    // and the parent positions as one text. On failure the cursor and the cluster may be left
    // halfway through, so the caller has to restore the one and drop the other.
    for (int i = 0; i < CLayoutCluster::kFeatures; ++i) {
        char flag = 0;
        if (!ReadCharToken(cursor, flag))
            return false;
        if (flag == 'y') {
            std::string value;
            if (!ParseStringToken(cursor, value))
                return false;
            cluster.SetFeature(i, value);
        } else if (flag != 'n') {
            return false;
        }
    }
    int hits = 0;
    if (!ParseIntToken(cursor, hits) || !ParseStringToken(cursor, cluster.m_layoutName)
        || !ParseStringToken(cursor, cluster.m_parentIndexText))
        return false;
    // A cluster without a layout could not make a rule, and Prune relies on hits of at least 1 to
    // rank roots below all others.
    if (hits < 1 || hits > CLayoutCluster::kMaxHits || cluster.m_layoutName.empty())
        return false;
    cluster.m_hits = hits;
    return true;
}

} // namespace

// ---- Clusters ----

void CLayoutCluster::SetFeature(int index, const std::string& value)
{
    if (index < 0 || index >= kFeatures)
        return;
    m_values[index] = value;
    m_present[index] = 1;
}

// True when this cluster is as general as the other or more so: each feature it has must be there
// with the same value. {head} covers {head, ct} but not the reverse; a cluster without features
// covers everything, and equal clusters cover each other.
bool CLayoutCluster::Covers(const CLayoutCluster& other) const
{
    for (int i = 0; i < kFeatures; ++i)
        if (m_present[i] && (!other.m_present[i] || other.m_values[i] != m_values[i]))
            return false;
    return true;
}

bool CLayoutCluster::Equals(const CLayoutCluster& other) const
{
    for (int i = 0; i < kFeatures; ++i) {
        if (bool(m_present[i]) != bool(other.m_present[i]))
            return false;
        if (m_present[i] && m_values[i] != other.m_values[i])
            return false;
    }
    return true;
}

// One shared value is enough. Add asks this before it generalises, so that a common cluster has at
// least one feature.
bool CLayoutCluster::Overlaps(const CLayoutCluster& other) const
{
    for (int i = 0; i < kFeatures; ++i)
        if (m_present[i] && other.m_present[i] && m_values[i] == other.m_values[i])
            return true;
    return false;
}

// ---- The set ----

std::vector<CLayoutCluster*> CLayoutClusterSet::GetClusters() const
{
    // A copy of the pointers, so a caller may delete clusters while it goes through the result.
    // The set still owns them, and a pointer is dead once its cluster has been deleted.
    std::vector<CLayoutCluster*> clusters;
    clusters.reserve(m_list.size());
    for (const auto& c : m_list)
        clusters.push_back(c.get());
    return clusters;
}

std::vector<CLayoutCluster*> CLayoutClusterSet::GetRoots() const
{
    // A cluster without parents is not linked below a more general one of its layout; RebuildRules
    // makes its rules from these.
    std::vector<CLayoutCluster*> roots;
    for (const auto& c : m_list)
        if (c->m_parents.empty())
            roots.push_back(c.get());
    return roots;
}

// Links the new cluster below the most specific nodes that cover it. m_mark1 becomes 1 for a
// covering node and 2 for any other, so a node reached twice is judged once. A node that does not
// cover it ends the descent, since nothing below could cover it either. With {head} above {head,
// ct}, a new {head, ct, 2} is linked below {head, ct} alone.
bool CLayoutClusterSet::WalkDown(CLayoutCluster* node, CLayoutCluster* cluster)
{
    if (node->m_mark1 != 0)
        return node->m_mark1 == 1;
    if (!node->Covers(*cluster)) {
        node->m_mark1 = 2;
        return false;
    }
    node->m_mark1 = 1;
    bool taken = false;
    const std::vector<CLayoutCluster*> children = node->m_children;
    for (CLayoutCluster* child : children)
        if (child != cluster && WalkDown(child, cluster))
            taken = true;
    if (!taken)
        Link(node, cluster);
    return true;
}

// The mirror of WalkDown: it climbs from the leaves and links the most general nodes that the new
// cluster covers below it, with the answer kept in m_mark2. With {head} directly above {head, ct,
// 2}, a new {head, ct} takes the lower one as its child, and the direct link from {head} is cut.
bool CLayoutClusterSet::WalkUp(CLayoutCluster* node, CLayoutCluster* cluster)
{
    if (node->m_mark2 != 0)
        return node->m_mark2 == 1;
    if (!cluster->Covers(*node)) {
        node->m_mark2 = 2;
        return false;
    }
    node->m_mark2 = 1;
    bool taken = false;
    // A copy is needed because the Unlink below edits the node's own parent list during the loop.
    const std::vector<CLayoutCluster*> parents = node->m_parents;
    for (CLayoutCluster* parent : parents)
        if (parent != cluster && WalkUp(parent, cluster))
            taken = true;
    if (!taken) {
        // The cluster comes between this one and those of its parents that are above it.
        for (CLayoutCluster* parent : parents)
            if (parent->m_mark1 == 1)
                Unlink(parent, node);
        Link(cluster, node);
    }
    return true;
}

// WalkDown has to run first, because WalkUp reads its m_mark1 to find the parents that are now
// above the cluster. Marks are cleared just for clusters of this layout, and links join clusters
// of one layout only. The marks stay behind on purpose: Add uses them to tell which clusters lie
// above or below the new one.
void CLayoutClusterSet::Insert(CLayoutCluster* cluster)
{
    const std::string& name = cluster->m_layoutName;
    const std::vector<CLayoutCluster*> list = GetClusters();
    for (CLayoutCluster* c : list)
        if (c->m_layoutName == name)
            c->m_mark1 = 0;
    for (CLayoutCluster* c : list)
        if (c != cluster && c->m_layoutName == name && c->m_parents.empty())
            WalkDown(c, cluster);
    for (CLayoutCluster* c : list)
        if (c->m_layoutName == name)
            c->m_mark2 = 0;
    for (CLayoutCluster* c : list)
        if (c != cluster && c->m_layoutName == name && c->m_children.empty())
            WalkUp(c, cluster);
}

void CLayoutClusterSet::Delete(CLayoutCluster* cluster)
{
    const std::vector<CLayoutCluster*> parents = cluster->m_parents;
    const std::vector<CLayoutCluster*> children = cluster->m_children;
    for (CLayoutCluster* child : children) {
        Unlink(cluster, child);
        for (CLayoutCluster* parent : parents) {
            // A child goes to a parent of the deleted cluster unless a parent it still has lies
            // between them. If {head} is above {head, ct} and {head, 2}, and both are above {head,
            // ct, 2}, deleting {head, ct} adds no link, since {head, 2} still leads up to {head}.
            const bool nearer = std::any_of(child->m_parents.begin(), child->m_parents.end(),
                [&](CLayoutCluster* kept) { return parent->Covers(*kept); });
            if (!nearer)
                Link(parent, child);
        }
    }
    for (CLayoutCluster* parent : parents)
        Unlink(parent, cluster);
    // This destroys the cluster, so its links on both sides must be gone by now. The argument may
    // not be used afterwards.
    m_list.erase(std::remove_if(m_list.begin(), m_list.end(),
                     [&](const std::unique_ptr<CLayoutCluster>& c) { return c.get() == cluster; }),
        m_list.end());
}

// Takes one observed study and its layout into the set. Covering clusters of other layouts are
// removed and those of the same layout gain a hit; then a new observation is linked in and
// generalised with its neighbours. An observation equal to a known cluster is freed on return,
// having only counted as a hit. rootsChanged tells the caller whether the rules must be made
// again.
BOOL CLayoutClusterSet::Add(std::unique_ptr<CLayoutCluster> taken, BOOL& rootsChanged)
{
    rootsChanged = FALSE;
    CLayoutCluster* observation = taken.get();
    const std::string& name = observation->m_layoutName;
    bool equal = false;
    for (CLayoutCluster* c : GetClusters()) {
        if (c->m_layoutName != name) {
            // It would apply another layout to this study.
            if (c->Covers(*observation)) {
                if (c->m_parents.empty())
                    rootsChanged = TRUE;
                Delete(c);
            }
            continue;
        }
        if (c->Equals(*observation))
            equal = true;
        if (c->Covers(*observation))
            c->m_hits = std::min(c->m_hits + 1, CLayoutCluster::kMaxHits);
    }
    if (equal)
        return TRUE;
    Insert(observation);
    // Moving the pointer does not move the cluster, so observation and the name referring into it
    // stay valid below.
    m_list.push_back(std::move(taken));
    if (observation->m_parents.empty())
        rootsChanged = TRUE;

    // Generalise with every cluster of the name beside the observation, as its insertion found
    // them (the marks change with each insertion below).
    std::vector<CLayoutCluster*> beside;
    for (CLayoutCluster* c : GetClusters())
        if (c != observation && c->m_layoutName == name && c->m_mark1 != 1 && c->m_mark2 != 1)
            beside.push_back(c);
    for (CLayoutCluster* r : beside) {
        if (!r->Overlaps(*observation))
            continue;
        auto general = std::make_unique<CLayoutCluster>();
        general->m_layoutName = name;
        general->m_hits = std::min(r->m_hits + observation->m_hits, CLayoutCluster::kMaxHits);
        // The common cluster keeps just the values both agree on: {head, ct, 2} and {head, ct, 3}
        // give {head, ct}, with the hits of both added up to the limit.
        for (int i = 0; i < CLayoutCluster::kFeatures; ++i)
            if (r->m_present[i] && observation->m_present[i]
                && r->m_values[i] == observation->m_values[i])
                general->SetFeature(i, r->m_values[i]);
        // The common cluster is dropped when the layout has an equal one already, or when it would
        // cover a cluster of another layout and so claim studies that were seen with that one.
        const bool known = std::any_of(
            m_list.begin(), m_list.end(), [&](const std::unique_ptr<CLayoutCluster>& c) {
                return c->m_layoutName == name ? c->Equals(*general) : general->Covers(*c);
            });
        if (known)
            continue;
        Insert(general.get());
        if (general->m_parents.empty())
            rootsChanged = TRUE;
        // At the front of the list it outlasts later clusters of equal score in the next Prune.
        m_list.insert(m_list.begin(), std::move(general));
    }
    if (m_list.size() > kMaxClusters)
        Prune(rootsChanged);
    return TRUE;
}

void CLayoutClusterSet::Prune(BOOL& rootsChanged)
{
    const int size = int(m_list.size());
    for (const auto& c : m_list) {
        // Start values no lower than any real depth or hit count, so the minimum taken in
        // MarkBelow replaces them.
        c->m_mark1 = size;
        c->m_mark2 = CLayoutCluster::kMaxHits;
    }
    for (const auto& c : m_list)
        if (c->m_parents.empty()) {
            c->m_mark1 = 0;
            c->m_mark2 = c->m_hits;
        }
    for (const auto& c : m_list)
        if (c->m_parents.empty())
            MarkBelow(c.get(), 0, c->m_hits);
    auto score = [](const CLayoutCluster* c) {
        // The highest score goes first. Depth 3 below a root of 7 hits gives 30 + 7 + 50 = 87,
        // depth 2 gives 27, and the root itself gives -7. Roots are therefore deleted after all
        // others, and among them the one with the most hits goes last.
        int s = c->m_mark1 * 10 + c->m_mark2 + (c->m_mark1 >= 3 ? 50 : 0);
        return c->m_parents.empty() ? -s : s;
    };
    // Highest first; of equal scores the later cluster first.
    std::vector<std::unique_ptr<CLayoutCluster>> order;
    order.reserve(m_list.size());
    for (auto c = m_list.rbegin(); c != m_list.rend(); ++c)
        order.push_back(std::move(*c));
    std::stable_sort(order.begin(), order.end(),
        [&](const std::unique_ptr<CLayoutCluster>& a, const std::unique_ptr<CLayoutCluster>& b) {
            return score(a.get()) > score(b.get());
        });
    m_list = std::move(order);
    // The order is fixed before the first deletion; links that Delete changes on the way do not
    // alter it.
    while (m_list.size() > kMaxClusters) {
        CLayoutCluster* head = m_list.front().get();
        if (head->m_parents.empty())
            rootsChanged = TRUE;
        Delete(head);
    }
}

std::string CLayoutClusterSet::Format() const
{
    std::string text;
    AppendIntToken(text, 0);
    // All positions are numbered before any cluster is written, since a parent may stand later in
    // the list than its child. They hold for this text alone, as insertions and Prune reorder the
    // list.
    for (std::size_t i = 0; i < m_list.size(); ++i)
        m_list[i]->m_position = int(i);
    for (const auto& c : m_list) {
        for (int i = 0; i < CLayoutCluster::kFeatures; ++i) {
            if (c->m_present[i]) {
                AppendStateChar(text, 'y');
                AppendStringToken(text, c->m_values[i]);
            } else {
                AppendStateChar(text, 'n');
            }
        }
        AppendIntToken(text, c->m_hits);
        AppendStringToken(text, c->m_layoutName);
        std::string parents;
        for (const CLayoutCluster* p : c->m_parents)
            AppendIntToken(parents, p->m_position);
        AppendStringToken(text, parents);
    }
    return text;
}

// Either the whole text is accepted or the set stays empty: it is cleared first, and the list is
// taken over after the last check. The leading number must be 0, the one Format writes.
BOOL CLayoutClusterSet::Parse(const std::string& text)
{
    Clear();
    const char* cursor = text.c_str();
    int format = -1;
    if (!ParseIntToken(cursor, format) || format != 0)
        return FALSE;
    std::vector<std::unique_ptr<CLayoutCluster>> read;
    for (;;) {
        const char* start = cursor;
        auto cluster = std::make_unique<CLayoutCluster>();
        if (!ReadCluster(cursor, *cluster)) {
            // Back to the start of the record that did not read, so that the test after the loop
            // sees its remains and refuses a damaged text instead of taking it for the end.
            cursor = start;
            break;
        }
        read.push_back(std::move(cluster));
        if (read.size() > kMaxClusters)
            return FALSE;
    }
    if (!IsEmptyText(cursor))
        return FALSE;
    // Every position is checked before anything is linked.
    std::vector<std::vector<CLayoutCluster*>> parents(read.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        const char* p = read[i]->m_parentIndexText.c_str();
        while (!IsEmptyText(p)) {
            int position = -1;
            // A parent position must lie within the list, name another cluster of the same layout
            // and occur once. The insertion walks depend on links staying within one layout.
            if (!ParseIntToken(p, position) || position < 0 || std::size_t(position) >= read.size()
                || std::size_t(position) == i)
                return FALSE;
            CLayoutCluster* parent = read[std::size_t(position)].get();
            if (parent->m_layoutName != read[i]->m_layoutName
                || std::find(parents[i].begin(), parents[i].end(), parent) != parents[i].end())
                return FALSE;
            parents[i].push_back(parent);
        }
    }
    std::vector<CLayoutCluster*> list;
    for (std::size_t i = 0; i < read.size(); ++i) {
        list.push_back(read[i].get());
        for (CLayoutCluster* parent : parents[i])
            Link(parent, read[i].get());
        read[i]->m_parentIndexText.clear();
    }
    if (HasCycle(list))
        return FALSE;
    m_list = std::move(read);
    return TRUE;
}

// ---- The learner ----

void SetLayoutLearningEnabled(BOOL enabled)
{
    AppProfile().WriteProfileInt(kRulesSection, "HangingProtocolLearning", enabled ? 1 : 0);
}

// A null table stands for the shared one, which ExtractFeatures looks up each time.
CLayoutLearner::CLayoutLearner(const CRuleVariableTable* variables)
    : m_pVariables(variables)
{
}

CLayoutLearner& CLayoutLearner::Instance()
{
    static CLayoutLearner learner;
    return learner;
}

std::string CLayoutLearner::BodyPartFeature(
    const std::string& bodyPart, const std::string& description)
{
    // The description is searched before the body part. "CT Head" with part "CHEST" gives "head";
    // "Routine" with "CHEST" gives "chest". When neither holds a keyword the whole description is
    // used, or the part if the description is empty.
    const std::string part = Lower(Trimmed(bodyPart));
    const std::string text = Lower(Trimmed(description));
    if (const char* keyword = FirstKeyword(text))
        return keyword;
    if (const char* keyword = FirstKeyword(part))
        return keyword;
    return !text.empty() ? text : part;
}

std::string CLayoutLearner::SeriesPerMonitorFeature(
    const std::string& series, const std::string& monitors)
{
    long s = 0, m = 0;
    if (!PositiveNumber(series, s) || !PositiveNumber(monitors, m))
        return std::string();
    // Rounds up to the next grid size: 7 series on 2 monitors are 3.5 each and give 4. More than
    // 12 each still gives 12. A count that is no positive number gives an empty text, and the
    // feature is then left out.
    const double perMonitor = double(s) / double(m);
    int size = 12;
    for (int g : kGridSizes)
        if (perMonitor <= g) {
            size = g;
            break;
        }
    return std::to_string(size);
}

BOOL CLayoutLearner::ExtractFeatures(CLayoutCluster& cluster)
{
    const CRuleVariableTable& table = m_pVariables ? *m_pVariables : CRuleVariableTable::Instance();
    const CRuleFacts& facts = table.GetFacts();
    if (!facts.HasDocument())
        return FALSE;
    // Old features are cleared so that a variable without a value leaves its feature absent.
    // Values are later compared letter by letter, so a change in how they are formed here would
    // keep new observations from matching stored clusters.
    for (int i = 0; i < CLayoutCluster::kFeatures; ++i) {
        cluster.m_present[i] = 0;
        cluster.m_values[i].clear();
    }
    // A feature counts only when its variable gives a value.
    auto read = [&](const char* name, std::string& value) {
        const CRuleVariable* variable = table.Find(name);
        value.clear();
        return variable && variable->Evaluate(facts, {}, value) == kRuleTrue;
    };
    std::string value, bodyPart, description;
    const bool hasPart = read("bodypart", bodyPart);
    const bool hasDescription = read("studydescription", description);
    const std::string part
        = BodyPartFeature(hasPart ? bodyPart : std::string(), hasDescription ? description : "");
    if (!part.empty())
        cluster.SetFeature(kBodyPart, part);
    if (read("mod", value))
        cluster.SetFeature(kModality, Lower(value));
    if (read("studynumber", value))
        cluster.SetFeature(kStudyNumber, Lower(value));
    if (read("seriesnumber", value))
        cluster.SetFeature(kSeriesNumber, Lower(value));
    if (read("studytype", value))
        cluster.SetFeature(kStudyType, value);
    if (read("monitornumber", value))
        cluster.SetFeature(kMonitorNumber, Lower(value));
    if (read("monitortype", value))
        cluster.SetFeature(kMonitorType, Lower(value));
    // Derived from two other features, so it has to come after both.
    if (cluster.m_present[kSeriesNumber] && cluster.m_present[kMonitorNumber]) {
        const std::string size = SeriesPerMonitorFeature(
            cluster.m_values[kSeriesNumber], cluster.m_values[kMonitorNumber]);
        if (!size.empty())
            cluster.SetFeature(kSeriesPerMonitor, size);
    }
    // The result depends on the layout name alone; the features are filled in even when this
    // fails.
    return AppLayouts().GetCurrentLayoutName(cluster.m_layoutName);
}

// Turns the features into clauses joined by " & "; head and ct give ($bodypart~"head" |
// $studydescription~"head") & $mod="ct". A feature that cannot be written fails the whole
// condition, because leaving its clause out would match more studies than the cluster covers. On
// failure the text may be partly filled.
BOOL CLayoutLearner::MakeCondition(const CLayoutCluster& cluster, std::string& condition)
{
    condition.clear();
    auto join = [&](const std::string& clause) {
        if (!condition.empty())
            condition += " & ";
        condition += clause;
    };
    const std::string* v = cluster.m_values;
    const int* present = cluster.m_present;
    if (present[kBodyPart]) {
        const std::string run = QuoteFreeRun(v[kBodyPart]);
        if (run.empty())
            return FALSE;
        // Both variables are tested because BodyPartFeature may have taken the word from either
        // one.
        join("($bodypart~\"" + run + "\" | $studydescription~\"" + run + "\")");
    }
    // Exact comparisons cannot take a value with a quote; numbers must be numbers.
    auto quoted = [&](int feature, const char* variable) {
        if (v[feature].find('"') != std::string::npos)
            return false;
        join(std::string(variable) + "=\"" + v[feature] + "\"");
        return true;
    };
    auto number = [&](int feature, const char* variable) {
        if (!AllDigits(v[feature]))
            return false;
        join(std::string(variable) + "=" + v[feature]);
        return true;
    };
    if (present[kModality] && !quoted(kModality, "$mod"))
        return FALSE;
    if (present[kStudyNumber] && !number(kStudyNumber, "$studynumber"))
        return FALSE;
    if (present[kSeriesNumber] && !number(kSeriesNumber, "$seriesnumber"))
        return FALSE;
    if (present[kStudyType] && !quoted(kStudyType, "$studytype"))
        return FALSE;
    if (present[kMonitorNumber] && !number(kMonitorNumber, "$monitornumber"))
        return FALSE;
    if (present[kMonitorType] && !quoted(kMonitorType, "$monitortype"))
        return FALSE;
    if (present[kSeriesPerMonitor]) {
        const std::string& size = v[kSeriesPerMonitor];
        const int* at = std::find_if(std::begin(kGridSizes), std::end(kGridSizes),
            [&](int g) { return std::to_string(g) == size; });
        if (at == std::end(kGridSizes))
            return FALSE;
        // The clauses restate the rounding without a division. Size 4 means at most 4 and more
        // than 3 series per monitor; size 1 has no lower bound. Size 12 has no upper one, as
        // larger ratios were cut to 12, so 15 per monitor must match as well.
        if (*at == 12) {
            join("$seriesnumber>$monitornumber*9");
        } else {
            join("($seriesnumber<$monitornumber*" + size + " | $seriesnumber=$monitornumber*" + size
                + ")");
            if (at != std::begin(kGridSizes))
                join("$seriesnumber>$monitornumber*" + std::to_string(*(at - 1)));
        }
    }
    // A cluster without features covers every study, and its rule has to match every one too.
    if (condition.empty())
        condition = "true";
    return TRUE;
}

CLayoutRule* CLayoutLearner::MakeRule(const CLayoutCluster& cluster, int number)
{
    std::string condition;
    if (!MakeCondition(cluster, condition))
        return nullptr;
    auto rule = std::make_unique<CLayoutRule>(&CLayoutRuleList::Instance());
    rule->SetTexts(std::to_string(number), condition, cluster.m_layoutName);
    // The caller takes over the returned rule; an invalid one is freed here.
    return rule->IsValid() ? rule.release() : nullptr;
}

void CLayoutLearner::RebuildRules()
{
    CLayoutRuleList& rules = CLayoutRuleList::Instance();
    // The list is replaced as a whole. Roots are enough, since a root covers the clusters below it
    // and they share its layout. The number advances even when a root gives no rule, so the
    // numbers can have gaps.
    rules.Clear();
    int number = 0;
    for (CLayoutCluster* root : m_clusters.GetRoots())
        if (CLayoutRule* rule = MakeRule(*root, ++number))
            rules.Add(rule);
    rules.Save();
}

void CLayoutLearner::LoadClusters()
{
    // The result is not needed: a text that cannot be read leaves the set empty, and learning
    // starts afresh.
    m_clusters.Parse(AppProfile().GetProfileString(kRulesSection, kClustersEntry, ""));
}

void CLayoutLearner::SaveClusters()
{
    AppProfile().WriteProfileString(kRulesSection, kClustersEntry, m_clusters.Format().c_str());
}

void CLayoutLearner::LearnUserLayout()
{
    if (!IsLayoutLearningEnabled())
        return;
    auto cluster = std::make_unique<CLayoutCluster>();
    if (!ExtractFeatures(*cluster))
        return;
    BOOL rootsChanged = FALSE;
    // The set owns the cluster from here on. The rules depend on the roots alone and are made
    // again when those change, but the clusters are saved each time because hits may have risen.
    m_clusters.Add(std::move(cluster), rootsChanged);
    if (rootsChanged)
        RebuildRules();
    SaveClusters();
}

void CLayoutLearner::ForgetLayout(const std::string& name)
{
    // Goes through a copy of the pointers, as Delete changes the list. Clusters of other layouts
    // keep their links, since links do not cross layouts.
    for (CLayoutCluster* c : m_clusters.GetClusters())
        if (c->m_layoutName == name)
            m_clusters.Delete(c);
    SaveClusters();
}

void CLayoutLearner::NoteAppliedLayout(const std::string& name, const std::string& source)
{
    if (!IsLayoutLearningEnabled())
        return;
    CLayoutCluster features;
    ExtractFeatures(features);
    m_observations.push_back({ name, source });
}
