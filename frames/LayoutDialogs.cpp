/*
 * Lets the user type a layout as two numbers. The base dialog owns the edits, reads them into two
 * clamped counts and writes those back, so the user sees what will be taken. The derived dialogs
 * supply the limit and the starting counts, and their OnOK hands the result to the application's
 * layouts.
 */
#include "frames/LayoutDialogs.h"
#include "app/AppLayouts.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>

namespace
{

// The number of images in a row is the number of columns, so TRUE returns columns and FALSE
// returns rows. TileLayout follows the same rule.
int GridSetting(BOOL row)
{
    int columns = 1;
    int rows = 1;
    AppLayouts().GetGridLayoutSetting(&columns, &rows);
    return row ? columns : rows;
}

int TileLayout(BOOL row)
{
    int columns = 1;
    int rows = 1;
    AppLayouts().GetActiveTileLayout(&columns, &rows);
    return row ? columns : rows;
}

} // namespace

CLayoutCountDlg::CLayoutCountDlg(const char* caption, int rowId, int columnId, int maximum,
    int inRow, int inColumn, QWidget* parent)
    : QDialog(parent)
    , m_maximum(maximum)
    , m_inRow(inRow)
    , m_inColumn(inColumn)
{
    setWindowTitle(QString::fromLatin1(caption));
    auto* form = new QFormLayout(this);
    m_pRowEdit = new QLineEdit(this);
    m_pColumnEdit = new QLineEdit(this);
    m_pRowEdit->setObjectName(QString::number(rowId));
    m_pColumnEdit->setObjectName(QString::number(columnId));
    form->addRow(QStringLiteral("images in a row"), m_pRowEdit);
    form->addRow(QStringLiteral("images in a column"), m_pColumnEdit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    // Leaving an edit shows both values as they will be taken.
    for (QLineEdit* edit : { m_pRowEdit, m_pColumnEdit })
        connect(edit, &QLineEdit::editingFinished, this, [this] {
            // Reading comes first because ShowBoth overwrites both edits from the stored counts.
            ReadBoth();
            ShowBoth();
        });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        ReadBoth();
        ShowBoth();
        // Runs before accept, so the layout is already stored or applied when the dialog reports
        // success.
        OnOK();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    ShowBoth();
}

int CLayoutCountDlg::ReadCount(const QString& text, int maximum)
{
    const std::string digits = text.left(3).toStdString();
    // With a maximum of 8, "12" gives 8, "abc" gives 1 because atoi returns 0, and "0042" is cut
    // to "004" and gives 4. Three characters also keep atoi clear of overflow.
    return std::clamp(std::atoi(digits.c_str()), 1, maximum);
}

void CLayoutCountDlg::ReadBoth()
{
    m_inRow = ReadCount(m_pRowEdit->text(), m_maximum);
    m_inColumn = ReadCount(m_pColumnEdit->text(), m_maximum);
}

void CLayoutCountDlg::ShowBoth()
{
    m_pRowEdit->setText(QString::number(m_inRow));
    m_pColumnEdit->setText(QString::number(m_inColumn));
}

CGridLayoutDlg::CGridLayoutDlg(QWidget* parent)
    : CLayoutCountDlg(
        " Grid layout setting", 1110, 1111, 8, GridSetting(TRUE), GridSetting(FALSE), parent)
{
}

void CGridLayoutDlg::OnOK()
{
    // The count in a row goes first, in the place where GetGridLayoutSetting returns the columns.
    AppLayouts().SetGridLayoutSetting(GetImagesInRow(), GetImagesInColumn());
}

CTileLayoutDlg::CTileLayoutDlg(QWidget* parent)
    : CLayoutCountDlg(
        " Tile layout setting", 1112, 1113, 16, TileLayout(TRUE), TileLayout(FALSE), parent)
{
}

void CTileLayoutDlg::OnOK()
{
    AppLayouts().ApplyTileLayout(nullptr, GetImagesInRow(), GetImagesInColumn(), 1);
}
