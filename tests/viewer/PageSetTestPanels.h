// Grid page test helpers: an image-like panel whose state is an opaque text, the factory that
// makes it, and a page set that notes the records it receives.
#pragma once

#include "viewer/GridPageSet.h"
#include "viewer/PanelFactory.h"
#include "viewer/QBPanel.h"

#include <string>
#include <vector>

namespace pagetest
{

class TextPanel : public CQBPanel
{
public:
    explicit TextPanel(std::string state)
        : CQBPanel(0)
        , m_state(std::move(state))
    {
    }
    std::string GetTypeName() const override { return "image"; }
    void WriteState(std::string& text, int /*full*/) override { text = m_state; }
    const std::string& State() const { return m_state; }

private:
    std::string m_state;
};

class TextFactory : public CPanelFactory
{
public:
    CQBPanel* CreatePanel(
        CGridPage*, const std::string& typeName, const std::string& state, int) override
    {
        if (typeName == "image")
            return new TextPanel(state);
        return CQBPanel::CreateByType(typeName, state);
    }
};

class ListeningSet : public CGridPageSet
{
public:
    void ApplyRecord(const std::string& record, int flags) override
    {
        received.push_back(record);
        CGridPageSet::ApplyRecord(record, flags);
    }
    std::vector<std::string> received;
};

} // namespace pagetest
