// A plug-in's window in a grid cell. A primary container (a page the main frames show) hosts
// the plug-in's window as its window's first child and saves the plug-in's state with the
// page; a mirror container (a miniature page of the monitor card) is a blue placeholder that
// stands for the primary one. A container restored while its plug-in is not loaded keeps the
// saved text, so the layout written again still holds it.
#pragma once

#include "viewer/QBPanel.h"

#include <string>

class CImagePanel;
class CPageCell;
class CPluginModule;
class QWidget;

class CPluginContainer : public CQBPanel
{
public:
    explicit CPluginContainer(BOOL mirror);
    // The plug-in's window goes first; the application forgets the container.
    ~CPluginContainer() override;

    std::string GetTypeName() const override { return "container"; }
    // Two string tokens: the plug-in's id and the state text it gives.
    void WriteState(std::string& text, int full) override;
    BOOL ReadState(const std::string& text) override;
    // Before a cell takes another panel: a mirror container takes the panel of its mirror
    // cell into its keeping.
    void OnLeaveCell() override;

    BOOL IsMirror() const { return m_mirror; }
    const std::string& GetPluginId() const { return m_pluginId; }
    const std::string& GetSavedState() const { return m_savedState; }
    CPluginModule* FindPluginModule() const;
    // The container itself, or for a mirror container the panel it stands for.
    CQBPanel* GetEffectiveContainer() const;
    // The container's window (created with the container) and the plug-in's window in it.
    QWidget* GetWindow() const;
    QWidget* GetPluginWindow() const;
    int GetColourIndex() const { return m_colourIndex; }

    // To the plug-in's window; when it answers 0, to its module's global window.
    LRESULT ForwardToPlugin(UINT message, WPARAM wParam, LPARAM lParam);
    // The same with a record; TRUE when the plug-in answered nonzero.
    BOOL ForwardToPlugin(UINT message, WPARAM wParam, BYTE* record)
    {
        return ForwardToPlugin(message, wParam, reinterpret_cast<LPARAM>(record)) != 0;
    }
    BOOL CanDropPanel(CImagePanel* panel);
    void DropPanel(CImagePanel* panel);
    // Moves the container (or, for a mirror, the panel it stands for) into the cell; returns
    // the panel the cell held.
    CQBPanel* AttachToCell(CPageCell* cell);

    // A right click: red, green, teal in turn (primary containers only).
    void CycleColour();
    void Activate();
    // Leaves the cell empty and goes.
    void Close();

private:
    friend CPluginContainer* CreatePluginContainerInCell(
        CPageCell* cell, const std::string& pluginId, const std::string& text);
    friend CQBPanel* CreatePluginContainer(CPageCell* cell, const std::string& saved);
    friend CPluginContainer* CreatePluginPlaceholder(CPageCell* cell);
    void CreateWindow(CPageCell* cell);

    BOOL m_mirror;
    std::string m_pluginId;
    std::string m_savedState;
    CQBPanel* m_pLinked = nullptr;
    int m_colourIndex = 0;
};

// A new container with the plug-in's window (QBPluginCreatePluginWindow with the text) in the
// cell; null when the plug-in is not loaded or refuses, and then the cell is unchanged.
CPluginContainer* CreatePluginContainerInCell(
    CPageCell* cell, const std::string& pluginId, const std::string& text);
// A saved cell of kind "container": a mirror page gets a placeholder; otherwise the plug-in
// makes its window from the saved state, and while it is not loaded the container keeps the
// text. Null without a cell or when the text does not read.
CQBPanel* CreatePluginContainer(CPageCell* cell, const std::string& saved);
CPluginContainer* CreatePluginPlaceholder(CPageCell* cell);
// Closes the open containers that show the module's windows (before its library goes).
void CloseModuleContainers(const std::string& uniqueId);
