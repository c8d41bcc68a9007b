// The grid and tile layout dialogs: what a typed value becomes when the edit is left, what OK
// stores and that Cancel changes nothing.
#include "frames/LayoutDialogs.h"
#include "app/AppLayouts.h"
#include "platform/DialogService.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

namespace
{

// Types the text as the user would and leaves the edit.
void TypeAndLeave(QLineEdit* edit, const char* text)
{
    edit->setText(QString::fromLatin1(text));
    emit edit->editingFinished();
}

QPushButton* Button(QDialog& dialog, QDialogButtonBox::StandardButton which)
{
    auto* box = dialog.findChild<QDialogButtonBox*>();
    return box ? box->button(which) : nullptr;
}

class CLayoutDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override { AppLayouts().GetGridLayoutSetting(&m_columns, &m_rows); }
    void TearDown() override { AppLayouts().SetGridLayoutSetting(m_columns, m_rows); }

    int m_columns = 0;
    int m_rows = 0;
};

} // namespace

TEST_F(CLayoutDialogsTest, LeavingAnEditShowsTheValueWithinTheRange)
{
    struct Case {
        const char* typed;
        const char* grid;
        const char* tile;
    };
    const Case cases[] = {
        { "0", "1", "1" },
        { "3", "3", "3" },
        { "8", "8", "8" },
        { "12", "8", "12" },
        { "16", "8", "16" },
        { "99", "8", "16" },
        { "-4", "1", "1" },
        { "abc", "1", "1" },
        { "", "1", "1" },
        // Only the first three characters are read: 100, then clamped.
        { "1000", "8", "16" },
        { "0007", "1", "1" },
    };
    CGridLayoutDlg grid;
    CTileLayoutDlg tile;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TypeAndLeave(grid.GetRowEdit(), c.typed);
        EXPECT_EQ(grid.GetRowEdit()->text().toStdString(), c.grid);
        TypeAndLeave(tile.GetColumnEdit(), c.typed);
        EXPECT_EQ(tile.GetColumnEdit()->text().toStdString(), c.tile);
    }
}

TEST_F(CLayoutDialogsTest, OkStoresTheGridSettingAndCancelChangesNothing)
{
    AppLayouts().SetGridLayoutSetting(2, 3);
    {
        CGridLayoutDlg dialog;
        EXPECT_EQ(dialog.GetRowEdit()->text(), "2");
        EXPECT_EQ(dialog.GetColumnEdit()->text(), "3");
        dialog.GetRowEdit()->setText("12");
        dialog.GetColumnEdit()->setText("0");
        Button(dialog, QDialogButtonBox::Cancel)->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    int columns = 0;
    int rows = 0;
    AppLayouts().GetGridLayoutSetting(&columns, &rows);
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(rows, 3);

    CGridLayoutDlg dialog;
    // Typed without leaving the edit: OK reads and clamps them all the same.
    dialog.GetRowEdit()->setText("12");
    dialog.GetColumnEdit()->setText("0");
    Button(dialog, QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    AppLayouts().GetGridLayoutSetting(&columns, &rows);
    EXPECT_EQ(columns, 8);
    EXPECT_EQ(rows, 1);
}
