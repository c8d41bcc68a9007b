/*
 * Lets the user type or pick one annotation text and keeps the history of earlier texts in step.
 * EditAnnotationText runs the dialog: the constructor fills an editable combo box from the
 * settings and shows the given text, and on OK the result goes back to the caller and into the
 * history. OnDelete works on the same settings and combo box while the dialog stays open, so an
 * entry it removes stays removed even after Cancel.
 */
#include "annotations/AnnotationTextDialog.h"

#include "platform/TextCodec.h"
#include "viewer/ImageTile.h"
#include "viewer/ViewerHost.h"

#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

constexpr int kTextLimit = 150;

} // namespace

CAnnotationTextDialog::CAnnotationTextDialog(QWidget* parent, const std::string& text)
    : QDialog(parent)
{
    setWindowTitle(" Annotation text editor");
    m_pCombo = new QComboBox(this);
    m_pCombo->setObjectName("1116");
    m_pCombo->setEditable(true);
    m_pCombo->setInsertPolicy(QComboBox::NoInsert);
    m_pCombo->lineEdit()->setMaxLength(kTextLimit);
    for (const std::string& entry : ViewerSettings().AnnotationTexts())
        m_pCombo->addItem(AnsiToQString(entry));
    m_historyShown = TRUE;
    // Typing offers the earlier texts that begin with what is typed.
    auto* completer = new QCompleter(m_pCombo->model(), m_pCombo);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchStartsWith);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    m_pCombo->setCompleter(completer);
    const QString initial = AnsiToQString(text);
    // An empty text skips the search, so no history entry is chosen for it.
    const int entry = text.empty() ? -1 : m_pCombo->findText(initial, Qt::MatchExactly);
    // Adding items to the empty combo box has made the first one current, and -1 undoes that. The
    // edit text is set afterwards because changing the index overwrites it.
    m_pCombo->setCurrentIndex(entry);
    if (entry < 0)
        m_pCombo->setEditText(initial);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The action role fires neither accepted nor rejected, so this button leaves the dialog open.
    QPushButton* remove = buttons->addButton("Delete", QDialogButtonBox::ActionRole);
    remove->setObjectName("10");
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { done(IDOK); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(IDCANCEL); });
    connect(remove, &QPushButton::clicked, this, [this] { OnDelete(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pCombo);
    layout->addWidget(buttons);
    m_pCombo->setFocus();
}

std::string CAnnotationTextDialog::GetText() const
{
    return QStringToAnsi(m_pCombo->currentText());
}

void CAnnotationTextDialog::OnDelete()
{
    const QString text = m_pCombo->currentText();
    if (!text.isEmpty()) {
        const int entry = m_pCombo->findText(text, Qt::MatchExactly);
        if (entry >= 0) {
            ViewerSettings().RemoveAnnotationText(QStringToAnsi(text));
            m_pCombo->removeItem(entry);
        }
        // Removing the current item lets the combo box choose a neighbour, which -1 drops. Text
        // that was typed and matches no entry is not touched by that, hence the separate clearing.
        m_pCombo->setCurrentIndex(-1);
        m_pCombo->clearEditText();
    }
    m_pCombo->setFocus();
}

BOOL EditAnnotationText(CImageTile* tile, std::string& text)
{
    QWidget* parent = tile ? tile->GetViewParent() : nullptr;
    CAnnotationTextDialog dialog(parent ? parent : ViewerFrames().GetModalOwner(), text);
    if (ViewerFrames().DoModalDialog(&dialog, tile ? tile->GetViewFrame() : nullptr) != IDOK)
        return FALSE;
    // The caller's text is written after OK alone; a cancelled dialog leaves it as it was.
    text = dialog.GetText();
    ViewerSettings().AddAnnotationTextHistory(text);
    return TRUE;
}
