// Editing an overlay layout as list lines: every item's line reads back as the same item, the
// editor's insertions, and what the tag list offers.
#include "viewer/TagListEditor.h"
#include "platform/DialogService.h"
#include "platform/TextCodec.h"
#include "viewer/TagLayout.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>

#include <string>
#include <vector>

namespace
{

// Reads the rows from top to bottom through QStringToAnsi, so the tests compare whole lists as
// plain strings.
std::vector<std::string> Lines(const QListWidget& list)
{
    std::vector<std::string> lines;
    for (int i = 0; i < list.count(); ++i)
        lines.push_back(QStringToAnsi(list.item(i)->text()));
    return lines;
}

void Fill(QListWidget& list, const std::vector<std::string>& lines)
{
    list.clear();
    for (const std::string& line : lines)
        list.addItem(AnsiToQString(line));
}

// Makes exactly these rows the selection. The last one given also becomes the current row; with no
// rows the current row stays where it was.
void Select(QListWidget& list, const std::vector<int>& rows)
{
    list.clearSelection();
    for (int row : rows)
        list.item(row)->setSelected(true);
    // NoUpdate moves the current row without touching the selection just made. A plain
    // setCurrentRow could change it, depending on the list's selection mode.
    if (!rows.empty())
        list.setCurrentRow(rows.back(), QItemSelectionModel::NoUpdate);
}

// Walks the list by row, so the result is ascending whatever order the rows were selected in.
std::vector<int> SelectedRows(const QListWidget& list)
{
    std::vector<int> rows;
    for (int i = 0; i < list.count(); ++i)
        if (list.item(i)->isSelected())
            rows.push_back(i);
    return rows;
}

std::string Text(const CTagLayout& layout)
{
    std::string text;
    layout.Serialize(text);
    return text;
}

TEST(TagListEditorTest, EveryItemReadsBackFromItsLine)
{
    // A text item carries its length before its characters: in "2 5 a"b"c2 0 " the five characters
    // a"b"c end where the next item's 2 starts, with no separator, and "2 0 " is an empty text.
    // The last layout holds texts that look like a break, a value and an opened tag, so only the
    // quotes around their lines keep them texts.
    const char* layouts[] = {
        "0 80 1 16 16 3 1 16 32 ",
        "0 80 2 5 a\"b\"c2 0 2 2 \"\"3 ",
        "0 80 1 9 16 1 16 16 ",
        "0 80 4 5 6 7 8 9 10 11 12 ",
        "0 80 2 7 <Break>2 8 > Window2 1 (",
    };
    QListWidget list;
    for (const char* text : layouts) {
        SCOPED_TRACE(text);
        CTagLayout layout;
        ASSERT_TRUE(layout.Parse(text));
        layout.FillListBox(&list);
        ASSERT_EQ(list.count(), static_cast<int>(layout.GetItems().size()));
        CTagLayout read;
        // The list lines hold items only. The font size has to be set by hand, or the text read
        // back would start with "0 0" instead of "0 80".
        read.SetFontSize(80);
        read.LoadFromListBox(&list);
        EXPECT_EQ(Text(read), text);
    }
    // Tag 9, 16 has no name to show, so its line is the hexadecimal pair, 16 becoming 0x0010. The
    // empty text still gets a line, made of its two quotes.
    CTagLayout unnamed;
    unnamed.Parse("0 80 1 9 16 2 0 ");
    unnamed.FillListBox(&list);
    EXPECT_EQ(Lines(list), std::vector<std::string>({ "(0x0009, 0x0010)", "\"\"" }));
}

// Reading stops at the first line that yields no item, and the lines after it are dropped even
// when they are valid. That is why "> Zoom" is missing from each expected result.
TEST(TagListEditorTest, ALineThatGivesNoItemEndsTheReading)
{
    struct Case {
        std::vector<std::string> lines;
        const char* items;
    };
    // Both spellings, PatientName and PatientsName, give tag 16, 16. Numbers in parentheses are
    // hexadecimal even without 0x, so (9,10) becomes 9, 16. A lone quote is no text, and "<break>"
    // in lower case is no break.
    const Case cases[] = {
        { { "PatientName", "", "> Zoom" }, "1 16 16 " },
        { { "PatientsName", "NoSuchName", "> Zoom" }, "1 16 16 " },
        { { "(0x0009 x", "> Zoom" }, "" },
        { { "(9,10)", "\"", "> Zoom" }, "1 9 16 " },
        { { "> Level", "<break>" }, "5 " },
    };
    QListWidget list;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines[0]);
        Fill(list, c.lines);
        CTagLayout layout;
        layout.LoadFromListBox(&list);
        EXPECT_EQ(Text(layout), std::string("0 0 ") + c.items);
    }
    // A layout that follows its default takes nothing from the list.
    CTagLayout row0;
    CTagLayout follower(&row0);
    follower.SetUseDefault(TRUE);
    Fill(list, { "> Zoom" });
    follower.LoadFromListBox(&list);
    EXPECT_TRUE(follower.GetItems().empty());
    // The ignored load must not pass through to the default layout either.
    EXPECT_TRUE(row0.GetItems().empty());
}

// Puts an editor on three filled lists. The item list allows one selected row, which marks the
// insert position, while the two source lists allow several so that one command can add many
// fields.
class CTagListEditorTest : public ::testing::Test
{
protected:
    CTagListEditorTest()
        : m_editor(&m_items, &m_tags, &m_infos)
    {
        m_items.setSelectionMode(QAbstractItemView::SingleSelection);
        m_tags.setSelectionMode(QAbstractItemView::MultiSelection);
        m_infos.setSelectionMode(QAbstractItemView::MultiSelection);
        Fill(m_items, { "PatientName", "<Break>", "\"text\"", "PatientID" });
        Fill(m_tags, { "Modality", "StudyDate", "(0x0009, 0x0010)" });
        Fill(m_infos,
            { "> Window", "> Level", "> Current Annotation", "> Completion", "> Compression",
                "> Zoom", "> Image Index", "> Series Size", "> Packet Size" });
    }

    QListWidget m_items;
    QListWidget m_tags;
    QListWidget m_infos;
    // Declared after the lists whose addresses it is given, so it is built after them and
    // destroyed before them.
    CTagListEditor m_editor;
    CScriptedDialogs m_dialogs;
};

// Each tag becomes three lines: a break, its name with a colon as a quoted text, and the field
// itself. Two tags after row 1 therefore fill rows 2 to 7.
TEST_F(CTagListEditorTest, TagsGoInAsLabelledFieldsAfterTheSelectedLine)
{
    Select(m_items, { 1 });
    Select(m_tags, { 0, 2 });
    m_editor.AddSelectedFieldsWithLabels();
    EXPECT_EQ(Lines(m_items),
        std::vector<std::string>({ "PatientName", "<Break>", "<Break>", "\"Modality:\"", "Modality",
            "<Break>", "\"(0x0009, 0x0010):\"", "(0x0009, 0x0010)", "\"text\"", "PatientID" }));
    // The last inserted line ends up selected, so a further insertion continues below it.
    EXPECT_EQ(SelectedRows(m_items), std::vector<int>({ 7 }));
    EXPECT_TRUE(SelectedRows(m_tags).empty());
}

TEST_F(CTagListEditorTest, ValuesGoInAtTheInsertPosition)
{
    struct Case {
        std::vector<int> itemSelected;
        std::vector<int> infos;
        std::vector<std::string> lines;
        std::vector<int> selectedAfter;
    };
    // Without a selected item the values go to the end. They follow the order of the source list,
    // not of the selection: rows 5 and 0 give "> Window" before "> Zoom". With no value selected,
    // both the lines and the selection stay as they were.
    const Case cases[] = {
        { {}, { 5, 0 }, { "PatientName", "<Break>", "\"text\"", "PatientID", "> Window", "> Zoom" },
            { 5 } },
        { { 3 }, { 1 }, { "PatientName", "<Break>", "\"text\"", "PatientID", "> Level" }, { 4 } },
        { { 0 }, { 8 }, { "PatientName", "> Packet Size", "<Break>", "\"text\"", "PatientID" },
            { 1 } },
        { { 0 }, {}, { "PatientName", "<Break>", "\"text\"", "PatientID" }, { 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.size());
        Fill(m_items, { "PatientName", "<Break>", "\"text\"", "PatientID" });
        Select(m_items, c.itemSelected);
        Select(m_infos, c.infos);
        m_editor.AddSelectedFields();
        EXPECT_EQ(Lines(m_items), c.lines);
        EXPECT_EQ(SelectedRows(m_items), c.selectedAfter);
        // The source selection is used up by the insertion, so repeating the command does not add
        // the same values again.
        EXPECT_TRUE(SelectedRows(m_infos).empty());
    }
}

TEST_F(CTagListEditorTest, BreaksAndTextsGoInOrReplaceTheSelectedText)
{
    // The kinds met in this test are 3 for no selection, 2 for a break, 1 for a text and 0 for a
    // field such as PatientID.
    EXPECT_EQ(m_editor.GetSelectedKind(), 3);
    Select(m_items, { 1 });
    EXPECT_EQ(m_editor.GetSelectedKind(), 2);
    // On a break a new text goes in after it.
    m_dialogs.AnswerDialog([](QDialog& dialog) {
        EXPECT_EQ(dialog.findChild<QLineEdit*>("text")->text(), "");
        // Quotes inside the text are kept as typed. Only the outer pair is added for the line and
        // taken off again when the dialog next opens.
        dialog.findChild<QLineEdit*>("text")->setText("Side: \"L\"");
        return static_cast<int>(IDOK);
    });
    m_editor.AddText();
    EXPECT_EQ(Lines(m_items),
        std::vector<std::string>(
            { "PatientName", "<Break>", "\"Side: \"L\"\"", "\"text\"", "PatientID" }));
    // The new text is selected, which is what makes the next AddText edit it instead of adding
    // another.
    EXPECT_EQ(SelectedRows(m_items), std::vector<int>({ 2 }));
    EXPECT_EQ(m_editor.GetSelectedKind(), 1);

    // On a text the text is edited in place.
    m_dialogs.AnswerDialog([](QDialog& dialog) {
        EXPECT_EQ(dialog.findChild<QLineEdit*>("text")->text(), "Side: \"L\"");
        // Emptying a text keeps its line as two quotes; the item is not removed.
        dialog.findChild<QLineEdit*>("text")->setText("");
        return static_cast<int>(IDOK);
    });
    m_editor.AddText();
    EXPECT_EQ(Lines(m_items),
        std::vector<std::string>({ "PatientName", "<Break>", "\"\"", "\"text\"", "PatientID" }));
    EXPECT_EQ(SelectedRows(m_items), std::vector<int>({ 2 }));

    m_dialogs.AnswerDialog(IDCANCEL);
    m_editor.AddText();
    EXPECT_EQ(m_items.count(), 5);

    Select(m_items, { 4 });
    EXPECT_EQ(m_editor.GetSelectedKind(), 0);
    m_editor.InsertBreak();
    EXPECT_EQ(Lines(m_items).back(), "<Break>");
    EXPECT_EQ(SelectedRows(m_items), std::vector<int>({ 5 }));
}

// Names and unnamed tags are collected apart. The names keep the order they came in, while the
// tags are sorted by number and held once each.
TEST(TagSetTest, NamesFirstThenUnnamedTagsInOrder)
{
    QListWidget list;
    list.addItem("Modality");
    CTagSet set(&list);
    set.AddByName("PatientName");
    set.AddByName("(0x0011, 0x0001)");
    set.AddByName("(0x0009, 0x0010)");
    set.AddByName("(0x0011, 0x0001)");
    // An empty name is not dropped: it counts among the tag texts and sorts before the numbered
    // ones.
    set.AddByName("");
    set.AddTag(0x0008, 0x0060); // a name the list holds already
    // It must not show up a second time, neither among the tag texts nor as another Modality line.
    set.AddTag(0x0009, 0x0010);
    set.AddTag(0x0019, 0x0020);
    EXPECT_EQ(set.GetTagTexts(),
        std::vector<std::string>(
            { "", "(0x0009, 0x0010)", "(0x0011, 0x0001)", "(0x0019, 0x0020)" }));
    // Filling appends to what the list already holds and then leaves the set empty.
    set.FillListBox();
    EXPECT_EQ(Lines(list),
        std::vector<std::string>({ "Modality", "PatientName", "", "(0x0009, 0x0010)",
            "(0x0011, 0x0001)", "(0x0019, 0x0020)" }));
    EXPECT_TRUE(set.GetNames().empty());
    EXPECT_TRUE(set.GetTagTexts().empty());
}

} // namespace
