// The list of studies a user set aside: restore one (also by a double click) or delete it from
// the list with its file.
#pragma once

#include "platform/WinTypes.h"

#include <QDialog>

class CSavedStudies;
class QListWidget;
class QPushButton;

constexpr int IDC_SAVED_RESTORE = 3675;
constexpr int IDC_SAVED_LIST = 3676;
constexpr int IDC_SAVED_DELETE = 3683;

class CSavedStudiesDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CSavedStudiesDlg(CSavedStudies* store, QWidget* parent = nullptr);
    ~CSavedStudiesDlg() override;

    // The buttons by their control ids (IDC_SAVED_RESTORE, IDC_SAVED_DELETE, IDCANCEL).
    QPushButton* Button(int id) const;
    QListWidget* List() const { return m_list; }

private:
    // The selected row, or -1 after telling the user that the list is empty or that nothing
    // is selected.
    int SelectedRow(const char* noSelection);
    void OnRestore();
    void OnDelete();

    CSavedStudies* m_store; // not owned
    QListWidget* m_list;
    QPushButton* m_restore;
    QPushButton* m_delete;
    QPushButton* m_cancel;
};
