/*
 * Provides two dialogs for window/level presets: one applies or deletes a saved preset, the other
 * asks for the name of a new one. The first lists presets with a two-character prefix that marks
 * the protected ones, and strips the prefix again before a name goes to the viewer. It acts on the
 * viewer itself, while the second changes nothing and leaves its caller to fetch the name with
 * GetName.
 */
#include "frames/WindowLevelDialog.h"

#include "app/AppResources.h"
#include "app/AppViewer.h"
#include "platform/TextCodec.h"
#include "viewer/LightSetting.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>

namespace
{

constexpr std::size_t kLongestListedName = 16;
constexpr int kDeleteButton = 1097;

} // namespace

std::string LightPresetDisplayText(const std::string& name, BOOL flagged)
{
    // An empty result tells the caller not to list the preset; a name of 16 characters is still
    // shown, one of 17 is not.
    if (name.empty() || name.size() > kLongestListedName)
        return std::string();
    // Both prefixes are two characters long, which LightPresetNameOf relies on: "Bone" becomes "*
    // Bone" or "  Bone".
    return (flagged ? "* " : "  ") + name;
}

std::string LightPresetNameOf(const std::string& text)
{
    // Text without the full prefix comes back unchanged, so "Bone" stays "Bone" while "* Bone"
    // loses two characters.
    if (text.size() > 1 && (text[0] == ' ' || text[0] == '*') && text[1] == ' ')
        return text.substr(2);
    return text;
}

// ---- Light settings ----

CLightSettingsDlg::CLightSettingsDlg(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral(" Light settings"));
    if (!AppResources().m_icons.empty())
        setWindowIcon(AppResources().m_icons.front());
    m_pCombo = new QComboBox(this);
    m_pCombo->setObjectName(QStringLiteral("presets"));
    auto* apply = new QPushButton(QStringLiteral("Apply"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* remove = new QPushButton(QStringLiteral("Delete"), this);
    apply->setObjectName(QStringLiteral("apply"));
    remove->setObjectName(QStringLiteral("delete"));
    remove->setProperty("qbControlId", kDeleteButton);
    apply->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(apply);
    buttons->addWidget(cancel);
    buttons->addWidget(remove);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pCombo);
    layout->addLayout(buttons);
    connect(apply, &QPushButton::clicked, this, [this] { OnApply(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(remove, &QPushButton::clicked, this, [this] { OnDelete(); });

    const int slot = AppViewer().m_currentPresetSlot;
    int position = AppViewer().GetLightPresetListHead(slot);
    while (const CLightSetting* preset = AppViewer().GetNextLightPresetAt(slot, position)) {
        const std::string text = LightPresetDisplayText(preset->m_name, preset->m_protected);
        // Equal rows are added once. The prefix is part of the comparison, so a protected and an
        // unprotected preset of one name both appear.
        if (!text.empty() && m_pCombo->findText(AnsiToQString(text)) < 0)
            m_pCombo->addItem(AnsiToQString(text));
    }
    // Adding the first item to an empty combo selects it. This undoes that, so Apply and Delete
    // have no target until a preset is in use or chosen.
    m_pCombo->setCurrentIndex(-1);
    const std::string inUse = AppViewer().GetActiveLightSettingName();
    if (!inUse.empty()) {
        // The prefix must be built the same way as for the list, or findText would miss the row.
        // An active preset that is not listed leaves nothing selected.
        const std::string text
            = LightPresetDisplayText(inUse, AppViewer().IsProtectedLightPreset(slot, inUse));
        m_pCombo->setCurrentIndex(text.empty() ? -1 : m_pCombo->findText(AnsiToQString(text)));
    }
}

BOOL CLightSettingsDlg::GetSelectedName(std::string& name) const
{
    name.clear();
    if (m_pCombo->currentIndex() < 0)
        return FALSE;
    name = LightPresetNameOf(QStringToAnsi(m_pCombo->currentText()));
    return name.empty() ? FALSE : TRUE;
}

void CLightSettingsDlg::OnApply()
{
    std::string name;
    if (GetSelectedName(name))
        AppViewer().UseLightSetting(name);
    // Closes the dialog as accepted even when nothing was selected.
    accept();
}

void CLightSettingsDlg::OnDelete()
{
    std::string name;
    if (GetSelectedName(name))
        AppViewer().DeleteLightPreset(name);
    // Deleting also closes the dialog, but with the rejected result, so a caller cannot tell it
    // from Cancel by the result alone.
    reject();
}

// ---- Window/level setting ----

CWindowLevelDlg::CWindowLevelDlg(LONG window, LONG level, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral(" Window / Level setting"));
    if (!AppResources().m_icons.empty())
        setWindowIcon(AppResources().m_icons.front());
    char values[64];
    std::snprintf(values, sizeof values, "Window: %d  Level: %d", static_cast<int>(window),
        static_cast<int>(level));
    // The proposed name is built from the values: window 400 and level 40 give "400/40".
    char proposed[32];
    std::snprintf(
        proposed, sizeof proposed, "%d/%d", static_cast<int>(window), static_cast<int>(level));
    m_pValues = new QLabel(QString::fromLatin1(values), this);
    m_pName = new QLineEdit(QString::fromLatin1(proposed), this);
    m_pName->setObjectName(QStringLiteral("name"));
    auto* prompt = new QLabel(QStringLiteral("Please enter a unique name for this setting."), this);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Add"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pValues);
    layout->addWidget(prompt);
    layout->addWidget(m_pName);
    layout->addWidget(buttons);
}

// Drops blanks at both ends but keeps those inside, so " Soft tissue " gives "Soft tissue". The
// result is empty when only blanks were entered.
std::string CWindowLevelDlg::GetName() const
{
    std::string name = QStringToAnsi(m_pName->text());
    const std::size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

std::string CWindowLevelDlg::GetValuesText() const
{
    return QStringToAnsi(m_pValues->text());
}
