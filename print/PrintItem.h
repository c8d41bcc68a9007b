// What a printed page holds: texts, page numbers, lines and groups of items, laid out in the
// device pixels of the context the pages were composed for.
#pragma once

#include "print/PrintDC.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

class CPrintItem
{
public:
    virtual void Draw(CPrintDC* dc) = 0;
    virtual ~CPrintItem() = default;
    virtual int GetWidth() const = 0;
    // What a page's fill cursor advances by.
    virtual int GetHeight() const = 0;
    virtual void SetPos(int x, int y) = 0;
    virtual POINT GetPos() const = 0;
    // An item that looks the same at the scale (every coordinate, size and font height
    // multiplied, truncated); null when it cannot be made.
    virtual std::unique_ptr<CPrintItem> Clone(double scale) const = 0;
};

using CPrintItemList = std::vector<std::unique_ptr<CPrintItem>>;

class CPrintText : public CPrintItem
{
public:
    // size is in tenths of a point; a width or height of 0 (or DT_NOCLIP) is measured.
    CPrintText(CPrintDC* dc, const std::string& text, int size, int weight, UINT format, int width,
        int height, int x, int y);
    // A copy with the fields as given; fontHeight is already the logical height.
    CPrintText(const std::string& text, int fontHeight, int weight, int x, int y, int height,
        int width, UINT format);

    void Draw(CPrintDC* dc) override;
    int GetWidth() const override { return m_width; }
    int GetHeight() const override { return m_height; }
    void SetPos(int x, int y) override { m_x = x, m_y = y; }
    POINT GetPos() const override { return POINT { m_x, m_y }; }
    std::unique_ptr<CPrintItem> Clone(double scale) const override;

    const std::string& GetText() const { return m_text; }
    int GetFontHeight() const { return m_fontHeight; }
    int GetWeight() const { return m_weight; }
    UINT GetFormat() const { return m_format; }
    // False when the font could not be made for the device.
    bool IsValid() const { return m_valid; }

protected:
    std::string m_text;
    int m_fontHeight = 0;
    int m_weight = 400;
    int m_x = 0, m_y = 0;
    int m_height = 0;
    int m_width = 0;
    UINT m_format = 0;
    bool m_valid = true;
};

// "Page" on its own as the template, "Page n of count" on each page.
class CPrintPageNumber : public CPrintText
{
public:
    CPrintPageNumber(CPrintDC* dc, int size, int weight, int width, bool leftAligned);
    CPrintPageNumber(const CPrintPageNumber& pageTemplate, int n, int count);
};

class CPrintLine : public CPrintItem
{
public:
    CPrintLine(int x1, int y1, int x2, int y2, int penWidth)
        : m_x1(x1)
        , m_y1(y1)
        , m_x2(x2)
        , m_y2(y2)
        , m_penWidth(penWidth)
    {
    }
    void Draw(CPrintDC* dc) override;
    int GetWidth() const override { return std::abs(m_x1 - m_x2); }
    int GetHeight() const override { return std::abs(m_y1 - m_y2); }
    void SetPos(int x, int y) override;
    POINT GetPos() const override { return POINT { m_x1, m_y1 }; }
    std::unique_ptr<CPrintItem> Clone(double scale) const override;
    POINT GetEnd() const { return POINT { m_x2, m_y2 }; }
    int GetPenWidth() const { return m_penWidth; }

private:
    int m_x1, m_y1, m_x2, m_y2;
    int m_penWidth;
};

class CPrintItemGroup : public CPrintItem
{
public:
    void Draw(CPrintDC* dc) override;
    int GetWidth() const override { return 0; }
    int GetHeight() const override;
    void SetPos(int x, int y) override;
    POINT GetPos() const override { return POINT { m_x, m_y }; }
    std::unique_ptr<CPrintItem> Clone(double scale) const override;

    void Add(std::unique_ptr<CPrintItem> item) { m_items.push_back(std::move(item)); }
    const CPrintItemList& GetItems() const { return m_items; }

protected:
    CPrintItemList m_items;
    int m_x = 0, m_y = 0;
};

// The radiologist's and transcriptionist's signature lines with their names below.
class CPrintSignerBlock : public CPrintItemGroup
{
public:
    explicit CPrintSignerBlock(int height)
        : m_fixedHeight(height)
    {
    }
    int GetHeight() const override { return m_fixedHeight; }

private:
    int m_fixedHeight;
};

// Null when an item cannot be made.
std::unique_ptr<CPrintSignerBlock> CreateSignerBlock(
    CPrintDC* dc, int width, double lineDistanceMm, int size);
