/*
 * Shows plug-in records as a scrolling list of check boxes and writes the ticks back into the
 * records. Run fills two vectors in step, so box i belongs to record i; the boxes stop at
 * kMaxLines while the records go on. ApplyChoices reads both by that shared index, so it has to
 * follow Run, and the destructor gives back the references Run took.
 */
#include "plugins/LoadPluginsDlg.h"

#include "platform/TextCodec.h"
#include "plugins/PluginInfo.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QScrollArea>
#include <QVBoxLayout>

CLoadPluginsDlg::CLoadPluginsDlg(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle("Load plugins");
    new QVBoxLayout(this);
}

CLoadPluginsDlg::~CLoadPluginsDlg()
{
    for (CPluginInfo* plugin : m_plugins)
        plugin->Release();
}

// An empty installed version gives Load, ticked. Otherwise the sign of the comparison picks the
// wording: above zero Update, ticked; zero Reload and below zero Overwrite, both left unticked so
// that the user has to ask for them.
std::string CLoadPluginsDlg::LineText(const CPluginInfo& plugin, bool* checked)
{
    std::string name = plugin.m_name;
    if (!plugin.m_vendor.empty())
        name += " by " + plugin.m_vendor;
    if (plugin.m_installedVersion.empty()) {
        *checked = true;
        return "Load " + name + " version " + plugin.m_version;
    }
    const int order = CompareVersionTexts(plugin.m_installedVersion, plugin.m_version);
    *checked = order > 0;
    if (order == 0)
        return "Reload " + name + " version " + plugin.m_installedVersion;
    return std::string(order > 0 ? "Update " : "Overwrite ") + name + " version "
        + plugin.m_installedVersion + " with version " + plugin.m_version;
}

void CLoadPluginsDlg::Run(const std::vector<CPluginInfo*>& plugins)
{
    // The lines scroll in a list of a fixed size (580 by 172 dialog units): a long list must not
    // push the buttons off the screen.
    auto* scroll = new QScrollArea(this);
    auto* list = new QWidget(scroll);
    auto* lines = new QVBoxLayout(list);
    const QFontMetrics metrics(font());
    // A dialog unit is a quarter of the average character width across and an eighth of the
    // character height down: with 6 by 16 pixel characters this gives 870 by 344.
    scroll->setMinimumSize(580 * metrics.averageCharWidth() / 4, 172 * metrics.height() / 8);
    for (CPluginInfo* plugin : plugins) {
        plugin->AddRef();
        m_plugins.push_back(plugin);
        // Only so many lines are shown; what is not shown cannot be chosen.
        if (m_boxes.size() >= kMaxLines)
            continue;
        bool checked = false;
        auto* box = new QCheckBox(AnsiToQString(LineText(*plugin, &checked)), list);
        box->setChecked(checked);
        lines->addWidget(box);
        m_boxes.push_back(box);
    }
    lines->addStretch();
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    layout()->addWidget(scroll);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout()->addWidget(buttons);
}

void CLoadPluginsDlg::ApplyChoices()
{
    for (size_t i = 0; i < m_plugins.size(); ++i)
        m_plugins[i]->m_selected = i < m_boxes.size() && m_boxes[i]->isChecked() ? TRUE : FALSE;
}
