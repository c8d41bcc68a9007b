// Editing an overlay tag layout as lines of a list: one line per item, the tags and values
// that can be inserted, and reading the lines back into items.
#pragma once

#include "platform/WinTypes.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class CTagLayoutItem;
class QLineEdit;
class QListWidget;

// Reads the items of an item list from its first line on.
class CTagItemListReader
{
public:
    explicit CTagItemListReader(QListWidget* items)
        : m_pItems(items)
    {
    }
    void Reset() { m_next = 0; }
    // The item of the next line; null at the end and for a line that gives no item.
    std::unique_ptr<CTagLayoutItem> Next();

private:
    QListWidget* m_pItems;
    int m_next = 0;
};

// The item a line stands for; null for an empty line or a name the dictionary does not know.
std::unique_ptr<CTagLayoutItem> ItemFromLine(const std::string& line);

class CTagListEditor
{
public:
    CTagListEditor(QListWidget* items, QListWidget* tags, QListWidget* infos)
        : m_pItems(items)
        , m_pTags(tags)
        , m_pInfos(infos)
    {
    }

    // "Add info": the selected value lines after the selected item line.
    void AddSelectedFields();
    // "Add tag": each selected tag as a labelled field on a line of its own.
    void AddSelectedFieldsWithLabels();
    // "Add text": edits the selected text line, or inserts a new one.
    void AddText();
    void InsertBreak();
    // 3 nothing selected, 2 a break, 1 a text, 0 any other line.
    int GetSelectedKind() const;

    int InsertPosition() const;
    void SelectLine(int line);

private:
    void InsertLine(int& position, const std::string& line);

    QListWidget* m_pItems;
    QListWidget* m_pTags;
    QListWidget* m_pInfos;
};

// What the tag list offers: attribute names in the order added, then unnamed tags sorted.
class CTagSet
{
public:
    explicit CTagSet(QListWidget* list)
        : m_pList(list)
    {
    }
    void AddByName(const std::string& text);
    void AddTag(WORD group, WORD element);
    void FillListBox();
    const std::vector<std::string>& GetNames() const { return m_names; }
    const std::vector<std::string>& GetTagTexts() const { return m_tagTexts; }

private:
    QListWidget* m_pList;
    std::vector<std::string> m_names;
    std::vector<std::string> m_tagTexts;
};

// Asks for the text of a text item.
class CTagTextDlg : public QDialog
{
public:
    explicit CTagTextDlg(QWidget* parent = nullptr);
    void SetText(const std::string& text);
    std::string GetText() const;

private:
    QLineEdit* m_pEdit;
};
