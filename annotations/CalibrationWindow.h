// The calibration tool window: while the calibration tool is chosen it shows the image being
// calibrated in its own image panel, so that the calibration rulers drawn there are rulers of
// that image, with the buttons "&Evaluate", "&Move image" and "Set &manually" and a menu of zoom
// steps.
#pragma once

#include "platform/WinTypes.h"
#include "viewer/PanelContainer.h"

#include <QDialog>
#include <QWidget>

class CImagePanel;
class CImageTile;
class QAction;
class QMenu;
class QPushButton;

// Holds one image panel and keeps it filling its client area.
class CCalibContainer : public QWidget, public CPanelContainer
{
public:
    explicit CCalibContainer(QWidget* parent);
    void SetPanel(CImagePanel* panel);
    CImagePanel* GetPanel() const { return m_pPanel; }
    int GetPanelKind() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FitPanel();
    CImagePanel* m_pPanel = nullptr;
};

class CImageCalibrationDialog : public QDialog
{
public:
    enum : int {
        kEvaluate = 3660,
        kMoveImage = 3661,
        kSetManually = 3662,
        kFitToWindow = 32830,
        kFirstFactor = 32831, // 1 : 8
        kOneToOne = 32838,
        kLastFactor = 32845, // 8 : 1
    };

    CImageCalibrationDialog(QWidget* parent, CImageTile* tile, int monitor);
    ~CImageCalibrationDialog() override;

    // The one window of the calibration tool: made and shown when the tool is chosen, gone
    // when another is; null while the tool is not chosen.
    static CImageCalibrationDialog* GetOpen();
    static void Open(QWidget* parent, CImageTile* tile, int monitor);
    static void CloseOpen();

    void OnInitDialog();
    void OnCommand(int id);
    void UpdateToolButtons();
    // The menu's enabling and checks for the panel's tile; the popup's check goes to the item
    // whose factor the tile shows exactly.
    void UpdateMenu();

    // The zoom factor of a menu item (0 for "Fit to &window").
    static double FactorOfCommand(int id);
    // The item whose zoom the tile shows: "Fit to &window" for a fitted tile, a factor item
    // when its factor equals the tile's exactly, else 0.
    static int CommandOfZoom(int zoomMode, double factor);

    CImagePanel* GetPanel() const;
    CImageTile* GetPanelTile() const;
    QMenu* GetMenu() const { return m_pMenu; }
    QPushButton* GetButton(int id) const;
    int GetCheckedItem() const { return m_checkedItem; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void PlaceContainer();

    CImageTile* m_pTile = nullptr; // the tile being calibrated
    CImagePanel* m_pTilePanel = nullptr;
    int m_monitor = 0;
    int m_panelTop = 0;
    CCalibContainer* m_pContainer = nullptr;
    QPushButton* m_buttons[3] = {};
    QMenu* m_pMenu = nullptr;
    int m_checkedItem = 0;
};
