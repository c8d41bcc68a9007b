// The two small dialogs in which the user types a layout as two numbers: the custom grid of the
// monitors' pages ("Grid layout setting", 1 to 8 each way) and the tile layout of the active
// image panel ("Tile layout setting", 1 to 16 each way). A typed value is read by its first
// three characters and clamped to the range when the edit is left and on OK.
#pragma once

#include "platform/WinTypes.h"

#include <QDialog>

class QLineEdit;

class CLayoutCountDlg : public QDialog
{
public:
    QLineEdit* GetRowEdit() const { return m_pRowEdit; }
    QLineEdit* GetColumnEdit() const { return m_pColumnEdit; }
    int GetImagesInRow() const { return m_inRow; }
    int GetImagesInColumn() const { return m_inColumn; }
    // The value an edit's text stands for: atoi of its first three characters, clamped.
    static int ReadCount(const QString& text, int maximum);

protected:
    CLayoutCountDlg(const char* caption, int rowId, int columnId, int maximum, int inRow,
        int inColumn, QWidget* parent);
    // OK with both values read and clamped: the concrete dialog stores or applies them.
    virtual void OnOK() = 0;

private:
    void ReadBoth();
    void ShowBoth();

    QLineEdit* m_pRowEdit = nullptr; // images in a row
    QLineEdit* m_pColumnEdit = nullptr; // images in a column
    int m_maximum;
    int m_inRow;
    int m_inColumn;
};

class CGridLayoutDlg : public CLayoutCountDlg
{
public:
    // Starts from the grid layout setting of the current modality.
    explicit CGridLayoutDlg(QWidget* parent = nullptr);

protected:
    void OnOK() override;
};

class CTileLayoutDlg : public CLayoutCountDlg
{
public:
    // Starts from the active image panel's tile layout.
    explicit CTileLayoutDlg(QWidget* parent = nullptr);

protected:
    void OnOK() override;
};
