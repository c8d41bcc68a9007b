// The print card's panel: a scrolling page of small image panels, one per image to print, in
// print order (left to right, then top to bottom). Images arrive by dragging an image panel
// onto it; the control dialog's drop mode decides which of the dragged panel's images come.
#pragma once

#include "viewer/CardPanel.h"

#include <QSize>

#include <memory>
#include <string>
#include <vector>

class CDicomPrintItemList;
class CDicomPrintSettings;
class CDprSettingItem;
class CImagePanel;
class CImageTile;
class CPrintControlDlg;
class CQBPanel;
class QPainter;

// Drop modes: which images of the dragged panel join the page.
enum PrintDropMode : int {
    kDropSingle = 1, // its current image
    kDropSeries = 2, // all its images
    kDropStudy = 3, // every image of every series of its study that the study panel shows
    kDropPrompt = 4, // a range chosen in the image range dialog
};

class CPrintPanel : public CCardPanel
{
public:
    CPrintPanel();
    // Deletes the image panels it made that are still on the page.
    ~CPrintPanel() override;

    // ---- The card ----
    void AttachFrame(CCardFrame* frame) override;
    // Frame and container: the panel becomes the frame's panel and the container's card panel.
    void AttachFrame(CCardFrame* frame, CCardContainer* container);
    void SetControlDialog(CPrintControlDlg* dialog) { m_pControlDlg = dialog; }
    CPrintControlDlg* GetControlDialog() const { return m_pControlDlg; }
    // The first placement: the control dialog in its bar, drop mode and grid from the profile,
    // cells and gap from the screen, the frame's rectangle ("Sizes", else computed).
    void Layout();
    // At shutdown: writes "DropMode", "ColRow" and "Sizes", then lets go of the control dialog.
    void Close();

    // ---- The page ----
    int GetImagePanelCount() const;
    // 0-based, -1 when absent.
    int FindImagePanelIndex(const CQBPanel* panel) const;
    // The n-th panel of the page, counted as FindImagePanelIndex counts, so that a place name
    // made from one finds the panel with the other; null out of range.
    CQBPanel* GetImagePanel(int n) const;
    // The application's active image panel when it is on the page.
    CImagePanel* GetActiveImagePanel() const;
    void UpdateControls();
    // Takes the panel off the page and destroys it; the panel that followed becomes active.
    void RemoveImagePanel(CQBPanel* panel);
    void DeleteActiveImagePanel();
    void ClearAll();
    // The grid of a Windows page, through the control dialog.
    int GetColumns() const;
    int GetRows() const;
    void SetColumns(int n);
    void SetRows(int n);
    int GetGridMaximum() const { return 8; }
    // The current tile of each page panel, in page order.
    void GetCurrentTiles(std::vector<CImageTile*>& tiles) const;
    // One DICOM print item per page panel with a current tile, in page order.
    void MakePrintItems(CDicomPrintItemList& items) const;
    // The control dialog's "Layout:" list; null without the dialog.
    CDprSettingItem* GetLayoutSetting() const;
    CDicomPrintSettings* GetDicomSettings() const { return m_pDicomSettings.get(); }
    // Loads the DICOM print settings for the printer from the printer configuration.
    void ApplyPrinterSettings(const std::string& printerName);
    // The printer configuration arrived or a study opened: the printer list is filled again.
    void ReloadDicomPrinters();
    // The study document closed: page and lists emptied.
    void Refresh();

    void OnPageChanged();
    void ArrangeImagePanels();
    void InvalidateAll();
    // Actual-size tiles that lose their size on an uncalibrated monitor are told of.
    void CheckMonitors();
    // For tiles of page panels: the localizer lines of the panels that follow a marked one.
    void DrawLocalizerLines(QPainter* dc, CImagePanel* panel);

    // ---- Drag and drop (screen points) ----
    // A page panel starts to be dragged: it leaves the page without being destroyed.
    BOOL ReleaseImagePanel(CQBPanel* panel);
    BOOL CanDrop(int x, int y, CQBPanel* source) const;
    // New panels made from the source's images go in at the point; handled is cleared then.
    BOOL Drop(int x, int y, CQBPanel* source, CQBPanel** handled);
    // The panels a drop of the source makes in the mode, and the one to activate; false when
    // none were made.
    bool CollectDropPanels(
        CImagePanel* source, int mode, std::vector<CImagePanel*>& made, CImagePanel** activate);
    CImagePanel* CreatePrintImagePanel(CImageTile* tile);

    BOOL RemovePanel(CQBPanel* panel) override { return ReleaseImagePanel(panel); }
    BOOL CanAcceptPanel(int x, int y, CQBPanel* panel) override { return CanDrop(x, y, panel); }
    BOOL DropPanel(int x, int y, CQBPanel* panel, CQBPanel** displaced) override;
    // After a drop here the dragged panel goes back where it came from: the page holds new
    // panels made from its images.
    BOOL NeedsSourceRelease(CPanelContainer*) override { return TRUE; }

    // ---- Texts of the shared print card ----
    std::string GetDicomSettingsText() const;
    std::string GetPageSettingsText() const;
    void ApplySettingsText(const std::string& text);
    std::string GetImageListText() const;
    // A peer's page: the panels its image list names, in its order, take the place of this
    // page's. FALSE, with the page as it was, when a pair does not read or names no image of
    // the open studies.
    BOOL ApplyImageListText(const std::string& text);

    int GetCellWidth() const { return m_cellWidth; }
    int GetCellHeight() const { return m_cellHeight; }
    int GetGap() const { return m_gap; }
    QSize GetPageSize() const { return m_pageSize; }
    // The page's place of panel n (page coordinates, before scrolling).
    QRect GetCellRect(int n) const;

    // The page, in print order. The page owns the panels it made.
    std::vector<CQBPanel*> m_imagePanels;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void OnDraw(QPainter& painter);
    // Takes the panel off every list and destroys it once the input in progress is over (its
    // own views may be handling it).
    void DestroyPagePanel(CQBPanel* panel);
    void DestroyDoomedPanels();
    // The screen size as the screen's device context gives it; empty when unknown.
    QSize ScreenSize() const;
    // Puts panels into the page before index at, in order.
    void InsertPanels(std::size_t at, const std::vector<CImagePanel*>& panels);
    std::size_t InsertionIndex(int x, int y) const;

    CPrintControlDlg* m_pControlDlg = nullptr;
    CCardContainer* m_pContainer = nullptr;
    int m_cellWidth = 0;
    int m_cellHeight = 0;
    int m_gap = 0;
    int m_perRow = 1;
    unsigned m_frameColor = 0; // black
    bool m_arranging = false;
    QSize m_pageSize;
    // The grid while there is no control dialog.
    int m_columns = 1;
    int m_rows = 1;
    // A page panel dragged off the page, until it lands somewhere.
    CQBPanel* m_pReleased = nullptr;
    std::vector<CQBPanel*> m_doomed;
    std::unique_ptr<CDicomPrintSettings> m_pDicomSettings;
};
