#include "viewer/GridPageSet.h"

#include "app/QBApp.h"
#include "base/StateText.h"
#include "viewer/GridPage.h"
#include "viewer/PageCell.h"
#include "viewer/SmartLinkList.h"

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

namespace
{

void AppendLinkNumber(std::string& text, int value)
{
    text += std::to_string(value);
    text += ' ';
}

} // namespace

BOOL CGridPageSet::LinkCellsAt(int firstPage, int firstCell, int page, int cell)
{
    CGridPage* from = GetPage(firstPage);
    CGridPage* to = GetPage(page);
    CPageCell* a = from ? from->FindCell(firstCell) : nullptr;
    CPageCell* b = to ? to->FindCell(cell) : nullptr;
    if (!a || !b || a == b)
        return FALSE;
    a->SetLinkPartner(b);
    return a->GetLinkNext() == b;
}

void CGridPageSet::WriteState(std::string& text, int full) const
{
    AppendStateChar(text, '(');
    AppendStateNumber(text, 2);
    AppendStateNumber(text, g_app.m_localizerLinesMode == 1 ? 1 : 0);
    AppendStateNumber(text, g_app.m_hashMarksMode == 1 ? 1 : 0);
    AppendStateNumber(text, static_cast<ULONG>(m_pages.size()));
    for (CGridPage* page : m_pages) {
        if (page)
            page->WriteState(text, full);
        else
            AppendStateChar(text, '*');
    }
    std::string groups;
    if (m_displayed) {
        CSmartLinkList& links = g_app.GetSmartLinkList();
        links.NumberPanels(*this);
        groups = links.FormatState();
    }
    AppendStateString(text, groups);
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        if (!m_pages[i])
            continue;
        for (CPageCell* cell : m_pages[i]->GetCells()) {
            CPageCell* next = cell->GetLinkNext();
            if (!next || !next->GetPage())
                continue;
            AppendLinkNumber(text, static_cast<int>(i));
            AppendLinkNumber(text, cell->GetId());
            AppendLinkNumber(text, next->GetPage()->GetIndex());
            AppendLinkNumber(text, next->GetId());
        }
    }
    AppendStateChar(text, ')');
}

BOOL CGridPageSet::ReadState(const char*& text)
{
    CStateReader reader(text);
    BOOL recording = m_recording;
    m_recording = FALSE;
    auto fail = [&]() {
        for (CGridPage* page : m_pages) {
            if (page)
                page->SetGrid(1, 1);
        }
        m_recording = recording;
        text += reader.GetPosition();
        return FALSE;
    };

    char c = 0;
    ULONG version = 0;
    if (!reader.GetChar(c) || c != '(' || !reader.GetNumber(version) || version > 2)
        return fail();
    ULONG localizer = 0;
    ULONG hashMarks = 0;
    if (version >= 1 && (!reader.GetNumber(localizer) || !reader.GetNumber(hashMarks)))
        return fail();
    ULONG count = 0;
    if (!reader.GetNumber(count))
        return fail();
    if (version < 2 && m_displayed)
        g_app.GetSmartLinkList().Clear();
    g_app.SetLocalizerLinesMode(static_cast<int>(localizer));
    g_app.SetHashMarksMode(static_cast<int>(hashMarks));

    std::size_t slotCount = m_pages.size();
    std::size_t i = 0;
    for (; i < slotCount && i < count; ++i) {
        BOOL ok = m_pages[i] ? m_pages[i]->ReadState(reader) : SkipPageState(reader);
        if (!ok)
            return fail();
    }
    for (std::size_t j = i; j < slotCount; ++j) {
        if (m_pages[j])
            m_pages[j]->SetGrid(1, 1);
    }
    for (ULONG j = static_cast<ULONG>(i); j < count; ++j) {
        if (!SkipPageState(reader))
            return fail();
    }
    if (version == 2) {
        std::size_t mark = reader.GetPosition();
        std::string groups;
        if (!reader.GetString(groups))
            reader.SetPosition(mark);
        else if (m_displayed)
            g_app.GetSmartLinkList().ParseState(groups);
    } else if (m_displayed) {
        g_app.GetSmartLinkList().BuildDefault();
    }
    for (;;) {
        ULONG v[4];
        std::size_t mark = reader.GetPosition();
        if (!reader.GetNumber(v[0]) || !reader.GetNumber(v[1]) || !reader.GetNumber(v[2])
            || !reader.GetNumber(v[3])) {
            reader.SetPosition(mark);
            break;
        }
        if (v[0] <= 0x7FFFFFFF && v[1] <= 0x7FFFFFFF && v[2] <= 0x7FFFFFFF && v[3] <= 0x7FFFFFFF)
            LinkCellsAt(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                static_cast<int>(v[3]));
    }
    std::size_t mark = reader.GetPosition();
    char close = 0;
    if (!reader.GetChar(close) || close != ')')
        reader.SetPosition(mark);
    m_recording = recording;
    text += reader.GetPosition();
    return TRUE;
}
