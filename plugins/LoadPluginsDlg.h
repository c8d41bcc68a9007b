// "Load plugins": one check box per listed plug-in saying what OK would do with it (load,
// reload, update or overwrite); OK marks the checked records as chosen.
#pragma once

#include "platform/WinTypes.h"

#include <QDialog>

#include <string>
#include <vector>

class CPluginInfo;
class QCheckBox;

class CLoadPluginsDlg : public QDialog
{
public:
    static constexpr std::size_t kMaxLines = 100;

    explicit CLoadPluginsDlg(QWidget* parent = nullptr);
    ~CLoadPluginsDlg() override;

    // One line per record, in list order; the dialog holds a reference on each.
    void Run(const std::vector<CPluginInfo*>& plugins);
    static std::string LineText(const CPluginInfo& plugin, bool* checked);
    std::vector<QCheckBox*> GetCheckBoxes() const { return m_boxes; }

    // After OK: each record is chosen when its box is checked; records past the shown lines
    // are not.
    void ApplyChoices();

private:
    std::vector<CPluginInfo*> m_plugins;
    std::vector<QCheckBox*> m_boxes;
};
