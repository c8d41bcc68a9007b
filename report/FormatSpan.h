// Character and paragraph formats of report text, as the rich edit control reports and takes
// them, and the span tree the converter cuts a document into. Heights, offsets and indents are
// in twips (1/20 point); colours are 0x00BBGGRR.
#pragma once

#include "platform/WinTypes.h"

#include <memory>
#include <vector>

using COLORREF = DWORD;

// Character format: the mask says which properties a record defines.
constexpr DWORD CFM_BOLD = 0x00000001;
constexpr DWORD CFM_ITALIC = 0x00000002;
constexpr DWORD CFM_UNDERLINE = 0x00000004;
constexpr DWORD CFM_STRIKEOUT = 0x00000008;
constexpr DWORD CFM_CHARSET = 0x08000000;
constexpr DWORD CFM_OFFSET = 0x10000000;
constexpr DWORD CFM_FACE = 0x20000000;
constexpr DWORD CFM_COLOR = 0x40000000;
constexpr DWORD CFM_SIZE = 0x80000000;
constexpr DWORD CFM_ALLEFFECTS = 0x0000000F;
constexpr DWORD CFM_ALL = 0xF800000F;
constexpr DWORD CFE_BOLD = 0x01;
constexpr DWORD CFE_ITALIC = 0x02;
constexpr DWORD CFE_UNDERLINE = 0x04;
constexpr DWORD CFE_STRIKEOUT = 0x08;

// Paragraph format.
constexpr DWORD PFM_STARTINDENT = 0x01;
constexpr DWORD PFM_RIGHTINDENT = 0x02;
constexpr DWORD PFM_OFFSET = 0x04;
constexpr DWORD PFM_ALIGNMENT = 0x08;
constexpr DWORD PFM_TABSTOPS = 0x10;
constexpr DWORD PFM_NUMBERING = 0x20;
constexpr DWORD PFM_INDENTS = 0x07;
constexpr DWORD PFM_ALL = 0x2F; // all but the tab stops
constexpr WORD PFA_LEFT = 1;
constexpr WORD PFA_RIGHT = 2;
constexpr WORD PFA_CENTER = 3;
constexpr WORD PFN_BULLET = 1; // 2..6: numbers, lower and upper letters, lower and upper roman
constexpr WORD PFN_LAST = 6;
constexpr int MAX_TAB_STOPS = 32;

// A face name holds at most 31 bytes and its terminator.
constexpr int LF_FACESIZE = 32;

struct CHARFORMAT {
    DWORD dwMask = 0;
    DWORD dwEffects = 0;
    LONG yHeight = 0;
    LONG yOffset = 0;
    COLORREF crTextColor = 0;
    BYTE bCharSet = 0;
    BYTE bPitchAndFamily = 0;
    char szFaceName[LF_FACESIZE] = {};

    // Cuts the name to what the record holds.
    void SetFace(const char* face, std::size_t length);
    // The defined properties equal (for full records: the same look).
    bool SameAs(const CHARFORMAT& other, DWORD mask) const;
    // Takes the properties the mask names from the other record; the own mask stays.
    void TakeFrom(const CHARFORMAT& other, DWORD mask);
};

struct PARAFORMAT2 {
    DWORD dwMask = 0;
    WORD wNumbering = 0;
    WORD wAlignment = PFA_LEFT;
    LONG dxStartIndent = 0;
    LONG dxRightIndent = 0;
    LONG dxOffset = 0;
    short cTabCount = 0;
    LONG rgxTabs[MAX_TAB_STOPS] = {};

    bool SameAs(const PARAFORMAT2& other, DWORD mask) const;
    // Takes the properties the mask names from the other record; the own mask stays.
    void TakeFrom(const PARAFORMAT2& other, DWORD mask);
};

// The control's formats of new text: Arial 10 pt black, left aligned without indents.
CHARFORMAT DefaultCharFormat();
PARAFORMAT2 DefaultParaFormat();

// A stretch of the converter's plain text with the formats it defines. Children lie inside
// their parent in text order, and a span with children writes no text of its own.
class CFormatSpan
{
public:
    CFormatSpan() = default;
    CFormatSpan(const CFormatSpan&) = delete;
    CFormatSpan& operator=(const CFormatSpan&) = delete;
    // Frees the subtree without recursion: a tree read from outside text may be deep.
    virtual ~CFormatSpan();

    // Its own paragraph properties, each missing one taken from the nearest ancestor that
    // defines it.
    PARAFORMAT2 GetEffectiveParaFormat() const;

    CFormatSpan* AddChild(std::unique_ptr<CFormatSpan> child);

    int m_start = 0;
    int m_end = 0;
    PARAFORMAT2 m_paraFormat;
    CHARFORMAT m_charFormat;
    CFormatSpan* m_pParent = nullptr;
    std::vector<std::unique_ptr<CFormatSpan>> m_children;
};
