// Plug-in containers in grid cells. No plug-in is loaded in this build, so a container saved
// in a layout comes back as a placeholder panel that keeps the container's saved state: the
// layout written again still holds the container for a program that has the plug-in.
#pragma once

#include "viewer/QBPanel.h"

#include <string>

class CPageCell;

class CPluginPlaceholder : public CQBPanel
{
public:
    CPluginPlaceholder(COLORREF colour, const std::string& state);
    // The application forgets the container as it goes.
    ~CPluginPlaceholder() override;

    std::string GetTypeName() const override { return "container"; }
    void WriteState(std::string& text, int full) override;
    BOOL ReadState(const std::string& text) override;
    const std::string& GetSavedState() const { return m_state; }
    // Hands a record message to the plug-in's window; TRUE when the plug-in answered.
    // Least interface until plug-in windows are hosted: no plug-in answers (FALSE).
    BOOL ForwardToPlugin(UINT /*message*/, WPARAM /*wParam*/, BYTE* /*record*/) { return FALSE; }
    // The application's close: the container stops being the active panel, leaves its cell
    // empty and is deleted.
    void Close();

private:
    std::string m_state;
};

// Recreates the container saved as state in the cell and registers it with the application;
// the cell's previous content is destroyed. Returns the panel put into the cell, null without
// a cell.
CQBPanel* CreatePluginContainer(CPageCell* cell, const std::string& state);
