// The Toolbox bar (cursor modes, zoom, resets, window/level switches), the Standard bar (study
// list and studies), the Orientation bar (flips and rotations) and the Templates bar (saved
// layouts).
#pragma once

#include "frames/DialogBar.h"

#include <cstddef>

class CImageTile;
class CTemplatesBarHolder;
class CToolboxBarHolder;
class QComboBox;
class QLabel;
class CT3Slider;

// The zoom factor of a Toolbox slider position (0-6: 8 down to 1/8).
double ZoomOfSliderPosition(int position);
// The slider position that shows a zoom factor: the position of the smallest zoom step that is
// at least the factor.
int SliderPositionOfZoom(double factor);

class CCmdUI;
class CPluginContainer;

// The flip and rotate commands (1070-1073) while a plug-in panel is active go to the plug-in as
// a 20-byte record (size, flip horizontally, flip vertically, rotate left, rotate right).
constexpr std::size_t kPluginOrientationRecordSize = 20;
// The record's field of a command; 0 for other ids.
std::size_t PluginOrientationField(UINT id);
// Asks the plug-in which of the four it offers and enables the command by its answer; FALSE
// (not handled) for other ids or without a container or update handler.
BOOL UpdateOrientationCommandForPlugin(CPluginContainer* container, UINT id, CCmdUI* ui);
// Sends the command to the plug-in; FALSE for other ids or without a container.
BOOL SendOrientationCommandToPlugin(CPluginContainer* container, UINT id);

class CToolboxBar : public CT3DialogBar
{
public:
    CToolboxBar(CToolboxBarHolder* holder, int orientation);
    // Shows the zoom of the tile (or of no tile) on the slider and in the two texts.
    void ShowZoom(CImageTile* tile);
    void UpdateControls() override;
    BOOL OnBarCommand(UINT id, UINT notification) override;
    void OnBarScroll(UINT id, int code) override;
    void OnButtonDoubleClick(UINT id) override;
    CT3Slider* GetSlider() const { return m_pSlider; }

private:
    CToolboxBarHolder* m_pToolbox;
    CT3Slider* m_pSlider;
    QLabel* m_pUnit;
    QLabel* m_pZoom;
};

class CStandardBar : public CT3DialogBar
{
public:
    CStandardBar(CBarHolder* holder, int orientation);
};

class COrientationBar : public CT3DialogBar
{
public:
    COrientationBar(CBarHolder* holder, int orientation);
};

class CTemplatesBar : public CT3DialogBar
{
public:
    CTemplatesBar(CTemplatesBarHolder* holder, int orientation);
    BOOL OnBarCommand(UINT id, UINT notification) override;
    QComboBox* GetCombo() const { return m_pCombo; }

private:
    CTemplatesBarHolder* m_pTemplates;
    QComboBox* m_pCombo;
};
