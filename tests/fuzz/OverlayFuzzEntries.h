// Fuzz entry for the overlay and layout-rule texts a profile brings from the server: any bytes
// read as layout rules, as an overlay tag layout and as an older label record, written and read
// again to the same result. A difference stops the process (a finding).
#pragma once

#include "viewer/LayoutRules.h"
#include "viewer/TagLabel.h"
#include "viewer/TagLayout.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzz
{

// Two studies on two monitors, so that conditions evaluate without an application.
class COverlayFuzzFacts : public CRuleFacts
{
public:
    std::string ModalityCode() const override { return "CT"; }
    bool HasDocument() const override { return true; }
    std::vector<std::vector<int>> SeriesImageCounts() const override
    {
        return { { 1, 20 }, { 5 } };
    }
    int MonitorCount() const override { return 2; }
    bool FirstMonitorPortrait() const override { return false; }
    bool FirstImageAttribute(DWORD, std::string& value) const override
    {
        value = "CHEST";
        return true;
    }
};

inline std::string FormatRules(const CLayoutRuleList& list)
{
    std::string text;
    list.Format(text);
    return text;
}

inline std::string FormatLayout(const CTagLayout& layout)
{
    std::string text;
    layout.Serialize(text);
    return text;
}

inline int ReadOverlayTexts(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    static const COverlayFuzzFacts facts;
    static const CRuleVariableTable variables(&facts);
    CLayoutRuleList rules(&variables);
    rules.Parse(text);
    std::string layoutName;
    rules.FindLayout(layoutName);
    for (const CLayoutRule* rule : rules.GetRules()) {
        std::string explanation;
        rule->Explain(explanation);
    }
    const std::string written = FormatRules(rules);
    CLayoutRuleList again(&variables);
    again.Parse(written);
    if (FormatRules(again) != written || again.GetRules().size() != rules.GetRules().size())
        std::abort();

    // The default row and a row that may follow it.
    for (int row : { 0, 7 }) {
        CTagLayoutTable table;
        table.Reset();
        CTagLayout& layout = table.At(row, 0);
        layout.Parse(text);
        const std::string stored = FormatLayout(layout);
        CTagLayoutTable other;
        other.Reset();
        CTagLayout& reread = other.At(row, 0);
        if (!reread.Parse(stored) || FormatLayout(reread) != stored)
            std::abort();
    }

    CTagLabel label;
    label.Parse(text);
    const std::string form = label.Format();
    CTagLabel relabel;
    relabel.Parse(form);
    if (relabel.Format() != form)
        std::abort();
    return 0;
}

} // namespace fuzz
