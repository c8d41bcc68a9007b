/*
 * Shows the names kept in a CSavedStudies store as a single-selection list and hands the user's
 * choice back to that store, a restore by row number and a delete by name. The rows are filled
 * once, in the constructor and in the order of GetNames, so a row number fits the store only while
 * list and store change together. Restore and Delete both ask SelectedRow first, which tells the
 * user why there is nothing to act on. While the dialog lives, the store holds a callback that can
 * end it.
 */
#include "server/SavedStudiesDlg.h"

#include "platform/DialogService.h"
#include "platform/TextCodec.h"
#include "server/SavedStudies.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

constexpr char kEmptyList[] = "There are no saved studies in the list.";

} // namespace

CSavedStudiesDlg::CSavedStudiesDlg(CSavedStudies* store, QWidget* parent)
    : QDialog(parent)
    , m_store(store)
{
    setWindowTitle(QStringLiteral("Bookmark and restore"));
    auto* caption = new QLabel(QStringLiteral("List of studies saved:"), this);
    m_list = new QListWidget(this);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    if (m_store)
        for (const std::string& name : m_store->GetNames())
            m_list->addItem(AnsiToQString(name));
    m_restore = new QPushButton(QStringLiteral("Restore"), this);
    m_delete = new QPushButton(QStringLiteral("Delete"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_restore->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_restore);
    buttons->addWidget(m_delete);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    connect(m_restore, &QPushButton::clicked, this, [this] { OnRestore(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { OnRestore(); });
    // A restore closes the list first.
    if (m_store)
        m_store->SetListCloser([this] { done(IDOK); });
}

// The callback captured this dialog, so it is withdrawn here; the store may outlive the dialog and
// would otherwise call into a destroyed object.
CSavedStudiesDlg::~CSavedStudiesDlg()
{
    if (m_store)
        m_store->SetListCloser(nullptr);
}

QPushButton* CSavedStudiesDlg::Button(int id) const
{
    switch (id) {
    case IDC_SAVED_RESTORE:
        return m_restore;
    case IDC_SAVED_DELETE:
        return m_delete;
    case IDCANCEL:
        return m_cancel;
    default:
        return nullptr;
    }
}

int CSavedStudiesDlg::SelectedRow(const char* noSelection)
{
    if (m_list->count() == 0) {
        CDialogService::MessageBox(this, kEmptyList, "", MB_OK);
        return -1;
    }
    const int index = m_list->currentRow();
    // A list can have a current row that is not selected, so both are tested. The index goes
    // first, because item(-1) is null.
    if (index < 0 || !m_list->item(index)->isSelected()) {
        CDialogService::MessageBox(this, noSelection, "", MB_OK);
        return -1;
    }
    return index;
}

// Does not end the dialog itself: that is left to the callback given to the store.
void CSavedStudiesDlg::OnRestore()
{
    const int index = SelectedRow("First select from the list the study you want to restore.");
    if (index >= 0 && m_store)
        m_store->RestoreSelected(index);
}

void CSavedStudiesDlg::OnDelete()
{
    const int index = SelectedRow("First select from the list the study you want to delete.");
    if (index < 0)
        return;
    if (CDialogService::MessageBox(
            this, "Delete the selected study from the list?", "Delete saved study", MB_YESNO)
        != IDYES)
        return;
    // The name is read before the row goes, since takeItem hands the item over to the caller and
    // the delete frees it with its text.
    const std::string name = QStringToAnsi(m_list->item(index)->text());
    delete m_list->takeItem(index);
    if (m_store)
        m_store->DeleteSavedFile(name);
}
