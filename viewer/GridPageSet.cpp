#include "viewer/GridPageSet.h"

void CGridPageSet::SetPage(int index, CGridPage* page)
{
    if (index < 0)
        return;
    if (static_cast<std::size_t>(index) >= m_pages.size())
        m_pages.resize(static_cast<std::size_t>(index) + 1, nullptr);
    m_pages[static_cast<std::size_t>(index)] = page;
}

CGridPage* CGridPageSet::GetPage(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_pages.size())
        return nullptr;
    return m_pages[static_cast<std::size_t>(index)];
}

void CGridPageSet::SendPageRecord(int index, const std::string& text, int flags)
{
    if (m_recording)
        BroadcastRecord("p" + std::to_string(index) + " " + text, flags);
}

void CGridPageSet::SendCellRecord(int index, int cellId, const std::string& text, int flags)
{
    if (m_recording)
        BroadcastRecord(
            "e" + std::to_string(index) + " " + std::to_string(cellId) + " " + text, flags);
}

void CGridPageSet::SendPanelCommand(int index, int cellId, const std::string& command, int flags)
{
    if (m_recording)
        BroadcastRecord(
            "b" + std::to_string(index) + " " + std::to_string(cellId) + " " + command, flags);
}
