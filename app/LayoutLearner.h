// The layout learner: which saved layout the user chooses for which kind of study, kept as a
// lattice of clusters of study features per layout, whose most general clusters become the
// layout rules. The clusters live in the profile ("Rules"/"Clusters").
#pragma once

#include "platform/WinTypes.h"

#include <memory>
#include <string>
#include <vector>

class CLayoutRule;
class CRuleVariableTable;

// One node of the lattice: up to eight features, each present with a value or a wildcard.
class CLayoutCluster
{
public:
    static constexpr int kFeatures = 8;
    static constexpr int kMaxHits = 50;

    std::string m_values[kFeatures];
    int m_present[kFeatures] = {};
    int m_hits = 1;
    std::string m_parentIndexText; // positions of the parents, while loading
    std::string m_layoutName;
    std::vector<CLayoutCluster*> m_children; // more specific
    std::vector<CLayoutCluster*> m_parents; // more general
    int m_mark1 = 0; // above the cluster being inserted; depth while pruning
    int m_mark2 = 0; // below it; minimum hits while pruning
    int m_position = 0; // while saving

    void SetFeature(int index, const std::string& value);
    // Every feature present here is present in the other with the same value.
    bool Covers(const CLayoutCluster& other) const;
    bool Equals(const CLayoutCluster& other) const;
    // At least one feature present in both with the same value.
    bool Overlaps(const CLayoutCluster& other) const;
};

// The clusters in order; owns them (the clusters' own links are plain pointers).
class CLayoutClusterSet
{
public:
    static constexpr std::size_t kMaxClusters = 90;

    CLayoutClusterSet() = default;
    CLayoutClusterSet(const CLayoutClusterSet&) = delete;
    CLayoutClusterSet& operator=(const CLayoutClusterSet&) = delete;

    // The clusters in list order.
    std::vector<CLayoutCluster*> GetClusters() const;
    void Clear() { m_list.clear(); }
    // Takes the observation: TRUE when the set changed (always); rootsChanged tells whether a
    // cluster without parents came or went.
    BOOL Add(std::unique_ptr<CLayoutCluster> observation, BOOL& rootsChanged);
    // Unlinks the cluster, lets its children take its parents, and frees it.
    void Delete(CLayoutCluster* cluster);
    // The clusters without parents, in list order.
    std::vector<CLayoutCluster*> GetRoots() const;

    std::string Format() const;
    // Replaces the set by the text; FALSE (and an empty set) when the text is not sound.
    BOOL Parse(const std::string& text);

private:
    void Insert(CLayoutCluster* cluster);
    bool WalkDown(CLayoutCluster* node, CLayoutCluster* cluster);
    bool WalkUp(CLayoutCluster* node, CLayoutCluster* cluster);
    void Prune(BOOL& rootsChanged);

    std::vector<std::unique_ptr<CLayoutCluster>> m_list;
};

// Writes the profile flag "HangingProtocolLearning" of section "Rules".
void SetLayoutLearningEnabled(BOOL enabled);

class CLayoutLearner
{
public:
    // Reads the rule variables of the table given, or the application's.
    explicit CLayoutLearner(const CRuleVariableTable* variables = nullptr);
    virtual ~CLayoutLearner() = default;
    CLayoutLearner(const CLayoutLearner&) = delete;
    CLayoutLearner& operator=(const CLayoutLearner&) = delete;

    static CLayoutLearner& Instance();

    // The features of the open study and the monitors, labelled with the layout in use;
    // FALSE without an open study or a layout in use.
    virtual BOOL ExtractFeatures(CLayoutCluster& cluster);

    void LoadClusters();
    void SaveClusters();
    // The user saved or picked the layout in use: learned when learning is on.
    void LearnUserLayout();
    void ForgetLayout(const std::string& name);
    // The learned rules replace the application's rule list.
    void RebuildRules();
    // A layout chosen by a rule: nothing is learned from it.
    void NoteAppliedLayout(const std::string& name, const std::string& source);

    // The condition of a cluster's rule; FALSE when a value cannot be put into it safely.
    static BOOL MakeCondition(const CLayoutCluster& cluster, std::string& condition);
    // A rule named by the number, null when its condition does not parse.
    static CLayoutRule* MakeRule(const CLayoutCluster& cluster, int number);
    // Feature 0: the first body-part keyword in the description, else in the body part, else
    // the description, else the body part (both trimmed and in lower case).
    static std::string BodyPartFeature(const std::string& bodyPart, const std::string& description);
    // Feature 7: the grid size for S series on M monitors; empty unless both are integers > 0.
    static std::string SeriesPerMonitorFeature(
        const std::string& series, const std::string& monitors);

    CLayoutClusterSet& GetClusterSet() { return m_clusters; }

    // Layouts the rules applied, in order, while learning was on.
    struct Observation {
        std::string name;
        std::string source;
    };
    const std::vector<Observation>& GetObservations() const { return m_observations; }
    // Forgets the applied layouts and every cluster (the profile keeps its text).
    void Clear()
    {
        m_observations.clear();
        m_clusters.Clear();
    }

private:
    const CRuleVariableTable* m_pVariables;
    CLayoutClusterSet m_clusters;
    std::vector<Observation> m_observations;
};
