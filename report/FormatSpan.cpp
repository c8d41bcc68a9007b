#include "report/FormatSpan.h"

#include <algorithm>
#include <cstring>

void CHARFORMAT::SetFace(const char* face, std::size_t length)
{
    length = std::min<std::size_t>(length, LF_FACESIZE - 1);
    std::memcpy(szFaceName, face, length);
    szFaceName[length] = '\0';
}

bool CHARFORMAT::SameAs(const CHARFORMAT& other, DWORD mask) const
{
    if ((dwEffects ^ other.dwEffects) & mask & CFM_ALLEFFECTS)
        return false;
    if ((mask & CFM_SIZE) && yHeight != other.yHeight)
        return false;
    if ((mask & CFM_OFFSET) && yOffset != other.yOffset)
        return false;
    if ((mask & CFM_COLOR) && crTextColor != other.crTextColor)
        return false;
    if ((mask & CFM_CHARSET) && bCharSet != other.bCharSet)
        return false;
    if ((mask & CFM_FACE)
        && (bPitchAndFamily != other.bPitchAndFamily
            || std::strncmp(szFaceName, other.szFaceName, LF_FACESIZE) != 0))
        return false;
    return true;
}

bool PARAFORMAT2::SameAs(const PARAFORMAT2& other, DWORD mask) const
{
    if ((mask & PFM_STARTINDENT) && dxStartIndent != other.dxStartIndent)
        return false;
    if ((mask & PFM_RIGHTINDENT) && dxRightIndent != other.dxRightIndent)
        return false;
    if ((mask & PFM_OFFSET) && dxOffset != other.dxOffset)
        return false;
    if ((mask & PFM_ALIGNMENT) && wAlignment != other.wAlignment)
        return false;
    if ((mask & PFM_NUMBERING) && wNumbering != other.wNumbering)
        return false;
    if (mask & PFM_TABSTOPS) {
        if (cTabCount != other.cTabCount)
            return false;
        for (int i = 0; i < cTabCount && i < MAX_TAB_STOPS; ++i)
            if (rgxTabs[i] != other.rgxTabs[i])
                return false;
    }
    return true;
}

CHARFORMAT DefaultCharFormat()
{
    CHARFORMAT format;
    format.dwMask = CFM_ALL;
    format.yHeight = 200;
    format.bPitchAndFamily = 0x22;
    format.SetFace("Arial", 5);
    return format;
}

PARAFORMAT2 DefaultParaFormat()
{
    PARAFORMAT2 format;
    format.dwMask = PFM_ALL;
    format.wAlignment = PFA_LEFT;
    return format;
}

CFormatSpan::~CFormatSpan()
{
    std::vector<std::unique_ptr<CFormatSpan>> pending = std::move(m_children);
    while (!pending.empty()) {
        std::unique_ptr<CFormatSpan> span = std::move(pending.back());
        pending.pop_back();
        for (auto& child : span->m_children)
            pending.push_back(std::move(child));
        span->m_children.clear();
    }
}

PARAFORMAT2 CFormatSpan::GetEffectiveParaFormat() const
{
    PARAFORMAT2 result = m_paraFormat;
    for (const CFormatSpan* up = m_pParent; up && (result.dwMask & PFM_ALL) != PFM_ALL;
         up = up->m_pParent) {
        const PARAFORMAT2& p = up->m_paraFormat;
        const DWORD take = p.dwMask & ~result.dwMask;
        if (take & PFM_STARTINDENT)
            result.dxStartIndent = p.dxStartIndent;
        if (take & PFM_RIGHTINDENT)
            result.dxRightIndent = p.dxRightIndent;
        if (take & PFM_OFFSET)
            result.dxOffset = p.dxOffset;
        if (take & PFM_ALIGNMENT)
            result.wAlignment = p.wAlignment;
        if (take & PFM_NUMBERING)
            result.wNumbering = p.wNumbering;
        if (take & PFM_TABSTOPS) {
            result.cTabCount = p.cTabCount;
            std::copy(std::begin(p.rgxTabs), std::end(p.rgxTabs), std::begin(result.rgxTabs));
        }
        result.dwMask |= take;
    }
    return result;
}

CFormatSpan* CFormatSpan::AddChild(std::unique_ptr<CFormatSpan> child)
{
    child->m_pParent = this;
    m_children.push_back(std::move(child));
    return m_children.back().get();
}
