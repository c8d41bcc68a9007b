/*
 * Edits a tag layout as plain text lines in list widgets and parses those lines back into layout
 * items. An edit first finds the insert position from the selection, then inserts its lines
 * through one advancing position and selects the last of them, so repeated edits follow one
 * another. Loading goes the other way: a reader hands out lines from the top and each is matched
 * as quoted text, value line, tag key or dictionary name. The tag set collects names and keys
 * first and writes them to its list in one fill.
 */
#include "viewer/TagListEditor.h"

#include "platform/TextCodec.h"
#include "viewer/TagLayout.h"
#include "viewer/TagNameMap.h"
#include "viewer/ViewerHost.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

// A row outside the list gives an empty string, because item() returns null there.
std::string LineAt(QListWidget* list, int row)
{
    QListWidgetItem* item = list->item(row);
    return item ? QStringToAnsi(item->text()) : std::string();
}

// Returns the topmost selected row, or -1 when nothing is selected. The minimum is taken because
// selectedItems() promises no row order.
int SelectedRow(QListWidget* list)
{
    const QList<QListWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty())
        return -1;
    int row = list->count();
    for (QListWidgetItem* item : selected)
        row = std::min(row, list->row(item));
    return row;
}

// The length test keeps a lone quote from counting as both the opening and the closing one. Two
// quotes are a valid, empty text.
bool IsTextLine(const std::string& line)
{
    return line.size() > 1 && line.front() == '"' && line.back() == '"';
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// The selected lines of a list in order; each is deselected.
std::vector<std::string> TakeSelectedLines(QListWidget* list)
{
    std::vector<std::string> lines;
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        if (item->isSelected()) {
            item->setSelected(false);
            lines.push_back(QStringToAnsi(item->text()));
        }
    }
    return lines;
}

} // namespace

// The order of the tests decides the meaning. Quoted text comes first, so a text that reads like a
// value line or a tag name stays text. Only the outer quotes are cut, so quotes inside the text
// survive.
std::unique_ptr<CTagLayoutItem> ItemFromLine(const std::string& line)
{
    if (IsTextLine(line))
        return std::make_unique<CTagTextItem>(line.substr(1, line.size() - 2));
    // The loop includes both ends and relies on the item kinds between them being consecutive.
    for (int kind = kTagItemBreak; kind <= kTagItemPacketSize; ++kind)
        if (line == ValueItemLine(kind))
            return MakeValueItem(kind);
    if (line.empty())
        return nullptr;
    WORD group = 0;
    WORD element = 0;
    // An opening parenthesis commits the line to being a tag key; if it does not parse, it is not
    // tried as a name.
    if (line.front() == '(') {
        if (!ParseTagKey(line, group, element))
            return nullptr;
        return std::make_unique<CTagFieldItem>(group, element);
    }
    if (!DicomDictionaryTag(line, group, element))
        return nullptr;
    return std::make_unique<CTagFieldItem>(group, element);
}

std::unique_ptr<CTagLayoutItem> CTagItemListReader::Next()
{
    if (!m_pItems || m_next >= m_pItems->count())
        return nullptr;
    return ItemFromLine(LineAt(m_pItems, m_next++));
}

void CTagLayout::LoadFromListBox(QListWidget* list)
{
    // The default layout keeps its items and ignores the list.
    if (IsUsingDefault())
        return;
    m_items.clear();
    CTagItemListReader reader(list);
    // Loading ends at the first null, which is the end of the list or a line that gives no item.
    while (std::unique_ptr<CTagLayoutItem> item = reader.Next())
        m_items.push_back(std::move(item));
}

// ---- The editor ----

int CTagListEditor::InsertPosition() const
{
    const int selected = SelectedRow(m_pItems);
    const int count = m_pItems->count();
    return selected < 0 || selected >= count - 1 ? count : selected + 1;
}

// Leaves just this line selected, after clamping it to the list, so that the next InsertPosition
// falls right below it.
void CTagListEditor::SelectLine(int line)
{
    const int count = m_pItems->count();
    if (count == 0)
        return;
    line = std::clamp(line, 0, count - 1);
    m_pItems->clearSelection();
    m_pItems->setCurrentRow(line);
    m_pItems->item(line)->setSelected(true);
}

// Moves the caller's position past the new line, so consecutive calls keep their order. Starting
// at 2, three calls fill rows 2, 3 and 4 and leave 5, which is why callers then select position -
// 1.
void CTagListEditor::InsertLine(int& position, const std::string& line)
{
    position = std::min(position, m_pItems->count());
    m_pItems->insertItem(position, AnsiToQString(line));
    ++position;
}

void CTagListEditor::AddSelectedFields()
{
    int position = InsertPosition();
    const std::vector<std::string> lines = TakeSelectedLines(m_pInfos);
    for (const std::string& line : lines)
        InsertLine(position, line);
    if (!lines.empty())
        SelectLine(position - 1);
}

void CTagListEditor::AddSelectedFieldsWithLabels()
{
    int position = InsertPosition();
    const std::vector<std::string> names = TakeSelectedLines(m_pTags);
    // Each tag takes three lines: a break, its name with a colon as quoted text, and the bare
    // name, which ItemFromLine reads as the field.
    for (const std::string& name : names) {
        InsertLine(position, ValueItemLine(kTagItemBreak));
        InsertLine(position, Quoted(name + ":"));
        InsertLine(position, name);
    }
    if (!names.empty())
        SelectLine(position - 1);
}

void CTagListEditor::AddText()
{
    // Kind 1 guarantees a selected line with both quotes, which makes the substr below valid.
    const bool replace = GetSelectedKind() == 1;
    const int selected = SelectedRow(m_pItems);
    CTagTextDlg dialog;
    if (replace) {
        const std::string line = LineAt(m_pItems, selected);
        dialog.SetText(line.substr(1, line.size() - 2));
    }
    if (ViewerFrames().DoModalDialog(&dialog) != IDOK)
        return;
    const std::string line = Quoted(dialog.GetText());
    if (replace) {
        // The new line is inserted above the old one, which thereby moves to selected + 1.
        // takeItem hands over ownership, so the old item has to be deleted here.
        m_pItems->insertItem(selected, AnsiToQString(line));
        delete m_pItems->takeItem(selected + 1);
        SelectLine(selected);
        return;
    }
    int position = InsertPosition();
    InsertLine(position, line);
    SelectLine(position - 1);
}

void CTagListEditor::InsertBreak()
{
    int position = InsertPosition();
    InsertLine(position, ValueItemLine(kTagItemBreak));
    SelectLine(position - 1);
}

int CTagListEditor::GetSelectedKind() const
{
    const int selected = SelectedRow(m_pItems);
    if (selected < 0)
        return 3;
    const std::string line = LineAt(m_pItems, selected);
    if (line == ValueItemLine(kTagItemBreak))
        return 2;
    return IsTextLine(line) ? 1 : 0;
}

// ---- The tag set ----

void CTagSet::AddByName(const std::string& text)
{
    if (!text.empty() && text.front() != '(') {
        m_names.push_back(text);
        return;
    }
    auto at = std::lower_bound(m_tagTexts.begin(), m_tagTexts.end(), text);
    if (at == m_tagTexts.end() || *at != text)
        m_tagTexts.insert(at, text);
}

void CTagSet::AddTag(WORD group, WORD element)
{
    const std::string name = DicomDictionaryName(group, element);
    if (!name.empty())
        m_names.push_back(name);
    else
        AddByName(FormatTagKey(group, element));
}

void CTagSet::FillListBox()
{
    for (const std::string& name : m_names) {
        const QString line = AnsiToQString(name);
        // Qt's fixed-string match ignores case, so a name is skipped if the list already shows it
        // in another case. Names added earlier in this loop count too.
        if (m_pList->findItems(line, Qt::MatchFixedString).isEmpty())
            m_pList->addItem(line);
    }
    for (const std::string& tag : m_tagTexts)
        m_pList->addItem(AnsiToQString(tag));
    // The collected entries are dropped once shown, so a later fill adds just what was collected
    // since.
    m_names.clear();
    m_tagTexts.clear();
}

// ---- The text dialog ----

CTagTextDlg::CTagTextDlg(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(AnsiToQString(ViewerSettings().GetProductName()));
    // The layout, the label, the edit field and the buttons are children of the dialog and are
    // deleted with it.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Enter the text you want to add.", this));
    m_pEdit = new QLineEdit(this);
    m_pEdit->setObjectName("text");
    layout->addWidget(m_pEdit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CTagTextDlg::SetText(const std::string& text)
{
    m_pEdit->setText(AnsiToQString(text));
}

std::string CTagTextDlg::GetText() const
{
    return QStringToAnsi(m_pEdit->text());
}
