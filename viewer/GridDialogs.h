// The "Grid layout setting" and "Tile layout setting" dialogs: the
// least of them until the layout manager's setting dialogs come. Each holds the columns and rows
// it was given; OK keeps them.
#pragma once

#include <QDialog>

class CLayoutCountDlg : public QDialog
{
public:
    explicit CLayoutCountDlg(const char* title, QWidget* parent = nullptr);
    int m_columns = 1;
    int m_rows = 1;
};

class CGridLayoutDlg : public CLayoutCountDlg
{
public:
    explicit CGridLayoutDlg(QWidget* parent = nullptr)
        : CLayoutCountDlg("Grid layout setting", parent)
    {
    }
};

class CTileLayoutDlg : public CLayoutCountDlg
{
public:
    explicit CTileLayoutDlg(QWidget* parent = nullptr)
        : CLayoutCountDlg("Tile layout setting", parent)
    {
    }
};

// The layout rules dialog on the application's rules (viewer/RulesDialogs.cpp).
void ShowRulesDialog();
