/*
 * Compares and merges character and paragraph formats property by property, and keeps the tree of
 * spans that carry them. SameAs and TakeFrom look only at the properties in the mask the caller
 * passes, never at the records' own dwMask. GetEffectiveParaFormat builds on TakeFrom to fill a
 * span's gaps from its ancestors through the parent links that AddChild sets.
 */
#include "report/FormatSpan.h"

#include <algorithm>
#include <cstring>

void CHARFORMAT::SetFace(const char* face, std::size_t length)
{
    // One byte is kept back for the terminator, so a 40-byte name is cut to 31.
    length = std::min<std::size_t>(length, LF_FACESIZE - 1);
    std::memcpy(szFaceName, face, length);
    szFaceName[length] = '\0';
}

bool CHARFORMAT::SameAs(const CHARFORMAT& other, DWORD mask) const
{
    // The effect bits sit at the same positions as their mask bits, so one XOR finds the
    // differences. Effects 0x1 and 0x3 differ in 0x2: equal under CFM_BOLD, unequal under
    // CFM_ITALIC.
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

void CHARFORMAT::TakeFrom(const CHARFORMAT& other, DWORD mask)
{
    // Bits outside the mask keep their own value: effects 0x3 taking from 0x4 under mask 0x6
    // become 0x1 | 0x4 = 0x5.
    dwEffects = (dwEffects & ~(mask & CFM_ALLEFFECTS)) | (other.dwEffects & mask & CFM_ALLEFFECTS);
    if (mask & CFM_SIZE)
        yHeight = other.yHeight;
    if (mask & CFM_OFFSET)
        yOffset = other.yOffset;
    if (mask & CFM_COLOR)
        crTextColor = other.crTextColor;
    if (mask & CFM_CHARSET)
        bCharSet = other.bCharSet;
    if (mask & CFM_FACE) {
        bPitchAndFamily = other.bPitchAndFamily;
        SetFace(other.szFaceName, strnlen(other.szFaceName, LF_FACESIZE));
    }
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

void PARAFORMAT2::TakeFrom(const PARAFORMAT2& other, DWORD mask)
{
    if (mask & PFM_STARTINDENT)
        dxStartIndent = other.dxStartIndent;
    if (mask & PFM_RIGHTINDENT)
        dxRightIndent = other.dxRightIndent;
    if (mask & PFM_OFFSET)
        dxOffset = other.dxOffset;
    if (mask & PFM_ALIGNMENT)
        wAlignment = other.wAlignment;
    if (mask & PFM_NUMBERING)
        wNumbering = other.wNumbering;
    if (mask & PFM_TABSTOPS) {
        // The count is clamped first because it bounds the copy into the fixed array.
        cTabCount = static_cast<short>(std::clamp<int>(other.cTabCount, 0, MAX_TAB_STOPS));
        std::copy(other.rgxTabs, other.rgxTabs + cTabCount, rgxTabs);
    }
}

CHARFORMAT DefaultCharFormat()
{
    CHARFORMAT format;
    format.dwMask = CFM_ALL;
    // 200 twips are 10 points.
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
    // Each span hands its children to the pending list before it is destroyed at the end of the
    // pass. Its own destructor then finds none, so the stack stays flat however deep the tree is.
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
        // Only properties still undefined are taken, so the nearer ancestor wins: with 0x08
        // defined and a parent defining 0x09, only 0x01 is taken.
        const DWORD take = up->m_paraFormat.dwMask & ~result.dwMask;
        result.TakeFrom(up->m_paraFormat, take);
        result.dwMask |= take;
    }
    return result;
}

CFormatSpan* CFormatSpan::AddChild(std::unique_ptr<CFormatSpan> child)
{
    // The child must not be null. The returned pointer stays valid when the vector grows, since
    // only the owning pointers move.
    child->m_pParent = this;
    m_children.push_back(std::move(child));
    return m_children.back().get();
}
