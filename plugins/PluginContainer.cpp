#include "plugins/PluginContainer.h"

#include "app/QBApp.h"
#include "viewer/GridPage.h"
#include "viewer/PageCell.h"

CPluginPlaceholder::CPluginPlaceholder(COLORREF colour, const std::string& state)
    : CQBPanel(colour)
    , m_state(state)
{
}

CPluginPlaceholder::~CPluginPlaceholder()
{
    g_app.UnregisterPluginContainer(this);
}

void CPluginPlaceholder::Close()
{
    if (g_app.m_pActivePanel == this)
        g_app.SetActivePanel(nullptr, FALSE);
    if (CPageCell* cell = GetCell(); cell && cell->GetContent() == this)
        cell->ReplaceAndDeletePanel(nullptr, TRUE);
    else
        delete this;
}

void CPluginPlaceholder::WriteState(std::string& text, int /*full*/)
{
    text = m_state;
}

BOOL CPluginPlaceholder::ReadState(const std::string& text)
{
    m_state = text;
    return TRUE;
}

CQBPanel* CreatePluginContainer(CPageCell* cell, const std::string& state)
{
    if (!cell)
        return nullptr;
    CGridPage* page = cell->GetPage();
    auto* panel = new CPluginPlaceholder(page ? page->GetBackgroundColor() : 0, state);
    cell->ReplaceAndDeletePanel(panel, FALSE);
    g_app.RegisterPluginContainer(panel);
    return panel;
}
