// Printed pages: each a list of items filled from the top of the printable rectangle, and the
// set of pages of one printout with its page breaks, word wrap, titled sections and numbering.
#pragma once

#include "print/PrintItem.h"

#include <memory>
#include <string>
#include <vector>

class CPrintPageSet;

class CPrintPage
{
public:
    CPrintPage(int number, CPrintPageSet* owner)
        : m_number(number)
        , m_owner(owner)
    {
    }

    // Places the item below what the page holds (after gap, none on an empty page) at x from
    // the printable left; unless forced it must fit. The page owns it on success, else the
    // caller keeps it.
    bool AddItem(std::unique_ptr<CPrintItem>& item, int gap, int x, bool force);
    // Moves the item by the printable rectangle's top-left; the cursor stays.
    void AddItemAt(std::unique_ptr<CPrintItem> item);
    void InsertFirst(std::unique_ptr<CPrintItem> item);
    void Append(std::unique_ptr<CPrintItem> item) { m_items.push_back(std::move(item)); }
    void Draw(CPrintDC* dc);

    int GetNumber() const { return m_number; }
    int m_cursor = 0; // pixels below the printable top already used
    const CPrintItemList& GetItems() const { return m_items; }

private:
    CPrintItemList m_items;
    int m_number;
    CPrintPageSet* m_owner;
};

class CPrintPageSet
{
public:
    bool SetPageCount(int n);
    int GetPageCount() const { return int(m_pages.size()); }
    // 1-based.
    CPrintPage* GetPage(int n) const { return m_pages[std::size_t(n - 1)].get(); }
    int GetCursorY() const;
    void SetCursorY(int y);
    // Adds to the last page, or to a new one when it does not fit there.
    bool AddItem(std::unique_ptr<CPrintItem>& item, int gap, int x, bool force);
    // Appends a page; false when it cannot be made.
    bool AppendPage();
    // This set's pages with a scaled copy of every item into the other (empty) set.
    bool CloneInto(CPrintPageSet& other, double scale) const;
    // "Page i of n" on every page: at offset from the top, before the page's other items, or
    // offset above the bottom edge.
    bool AddPageNumbers(const CPrintPageNumber& pageTemplate, bool atTop, int offset);
    void DeleteAll() { m_pages.clear(); }

    int GetPrintableWidth() const { return m_printable.right - m_printable.left + 1; }
    int GetPrintableHeight() const { return m_printable.bottom - m_printable.top + 1; }

    int m_pageWidth = 0;
    int m_pageHeight = 0;
    RECT m_printable; // right and bottom inside

private:
    std::vector<std::unique_ptr<CPrintPage>> m_pages;
};

// One text item per line of the text wrapped at width with the font selected in dc; the items
// are appended to list. False when an item cannot be made.
bool WrapTextLines(
    const std::string& text, int width, int size, int weight, CPrintDC* dc, CPrintItemList& list);

// A heading over a text, both wrapped to the printable width less the indents, that starts a new
// page rather than end one without two lines of its text. On failure every page of the set goes.
bool AddTextSection(const std::string& heading, const std::string& text, int headingSize,
    int headingWeight, int bodySize, int bodyWeight, int gap, int leftIndent, int rightIndent,
    CPrintDC* dc, CPrintPageSet& pageSet);
