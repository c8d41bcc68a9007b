/*
 * Keeps the images chosen for printing as a list of panels and shows them as a scrolling grid of
 * equal cells. Panels arrive by drag and drop or from a saved text; their order in m_imagePanels
 * is the print order and decides which cell each one gets. Methods that change the list finish
 * with OnPageChanged, which updates the label text and the controls, places the panels again and
 * notifies the collaboration manager. Panels taken off the page are hidden and deleted later from
 * the event loop, except where they must go at once. Layout restores the window and the settings
 * from the profile, and Close stores them and deletes the control dialog, after which the panel's
 * own copies of columns and rows answer.
 */
#include "print/PrintPanel.h"

#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppDialogs.h"
#include "app/AppDocument.h"
#include "app/AppLayouts.h"
#include "app/AppMonitors.h"
#include "app/AppPlugins.h"
#include "app/AppProfile.h"
#include "app/AppSettings.h"
#include "app/AppStudyDoc.h"
#include "app/MonitorInfo.h"
#include "base/PanelKinds.h"
#include "base/ResourceStrings.h"
#include "base/StateText.h"
#include "base/ZoomModeCodes.h"
#include "collab/CollabManager.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "frames/PrintFrame.h"
#include "frames/StudyPanel.h"
#include "frames/TempTextFile.h"
#include "platform/QtColor.h"
#include "print/DicomPrintItem.h"
#include "print/DicomPrintSettings.h"
#include "print/ImageRangeDialog.h"
#include "print/PrintControlDlg.h"
#include "print/PrintDC.h"
#include "print/PrintItem.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageTile.h"
#include "viewer/ImageViewState.h"
#include "viewer/OverlayText.h"
#include "viewer/TileView.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>

#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <utility>

#include <algorithm>
#include <cstdio>

namespace
{

constexpr const char* kSection = "PrintPanel";
constexpr int kEdge = 2; // SM_CXEDGE, SM_CYEDGE
constexpr int kPrintHeaderPlace = 4;
constexpr UINT kActualSizeLost = 40442;
constexpr UINT kErrorCaption = 40002;
constexpr COLORREF kPageGrey = 0xAAAAAA;
constexpr const char* kInvitation = "Drop here the images you want to print.";

// Null for a null panel, for a panel that is not an image panel and for one without a current
// tile, so callers need a single check.
CImageTile* CurrentTileOf(CQBPanel* panel)
{
    auto* image = dynamic_cast<CImagePanel*>(panel);
    return image ? image->GetCurrentTile() : nullptr;
}

bool ShowsActualSize(const CImageTile* tile)
{
    return tile && IsTrueShapeZoomMode(tile->m_zoomMode);
}

// A localizer or hash-mark image whose mode is not "off".
bool IsMarked(const CDcvImage* image)
{
    return image
        && ((image->ShowsLocalizerLines() && AppStudyDoc().m_allLocalizerLines != 2)
            || (image->ShowsHashMarks() && AppStudyDoc().m_allHashMarks != 2));
}

// These are the words ApplySettingsText reads back under "dropmode"; change them in both places.
const char* DropModeName(int mode)
{
    switch (mode) {
    case kDropSingle:
        return "single";
    case kDropStudy:
        return "study";
    case kDropPrompt:
        return "prompt";
    default:
        return "series";
    }
}

} // namespace

CPrintPanel::CPrintPanel()
    : CCardPanel(kCardPrint, 'P')
    , m_pDicomSettings(std::make_unique<CDicomPrintSettings>())
{
    // ArrangeImagePanels wraps the cells into the available width, so the page scrolls vertically.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

CPrintPanel::~CPrintPanel()
{
    DestroyDoomedPanels();
    // The list is emptied before the deletions, so that code run by a dying panel finds no
    // half-deleted page.
    const std::vector<CQBPanel*> panels = std::move(m_imagePanels);
    m_imagePanels.clear();
    // The panels this card made have their windows in it; others are their makers' to delete.
    for (CQBPanel* panel : panels) {
        auto* image = dynamic_cast<CImagePanel*>(panel);
        QWidget* window = image ? image->GetWindow() : nullptr;
        if (window && window->parentWidget() == viewport())
            delete panel;
    }
}

// ---- The card ----

void CPrintPanel::AttachFrame(CCardFrame* frame)
{
    CCardPanel::AttachFrame(frame);
}

void CPrintPanel::AttachFrame(CCardFrame* frame, CCardContainer* container)
{
    // Image panels made for the page later get this container as their owner.
    m_pContainer = container;
    AttachFrame(frame);
    if (container) {
        container->SetCardPanel(this);
        SetOwnerContainer(container);
    }
    InitKind(kCardPrint);
    if (frame)
        frame->FitPanel();
}

// Takes the primary monitor of the application's own list, then Qt's primary screen. When neither
// is known the result is an invalid size, which Layout recognizes by a side below 1.
QSize CPrintPanel::ScreenSize() const
{
    for (const auto& info : AppMonitors().m_monitorInfos)
        if (info && info->m_pEntry && info->m_pEntry->IsPrimary()) {
            const RECT& r = info->m_rcMonitor;
            return QSize(r.right - r.left, r.bottom - r.top);
        }
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->geometry().size();
    return QSize();
}

void CPrintPanel::Layout()
{
    auto* frame = dynamic_cast<CPrintFrame*>(GetFrame());
    if (!frame)
        return;
    int barHeight = 0;
    int dialogWidth = 0;
    if (m_pControlDlg) {
        m_pControlDlg->move(0, kEdge);
        // The dialog sits kEdge below the top, so the bar is that much higher than the dialog.
        barHeight = m_pControlDlg->height() + kEdge;
        dialogWidth = m_pControlDlg->width();
        frame->SetBarHeight(barHeight);
    }

    int mode = AppProfile().GetProfileInt(kSection, "DropMode", kDropSeries);
    if (mode < kDropSingle || mode > kDropPrompt)
        mode = kDropSeries;
    int columns = 1, rows = 1;
    const std::string colRow = AppProfile().GetProfileString(kSection, "ColRow", "");
    // Both numbers must be readable, otherwise the grid is 1 by 1; SetColumns and SetRows then
    // limit the range.
    if (std::sscanf(colRow.c_str(), "%d %d", &columns, &rows) != 2)
        columns = rows = 1;
    if (m_pControlDlg)
        m_pControlDlg->SetDropMode(mode);
    SetColumns(columns);
    SetRows(rows);

    m_cellWidth = m_cellHeight = 120;
    m_gap = 5;
    const QSize screen = ScreenSize();
    const bool screenKnown = screen.width() >= 1 && screen.height() >= 1;
    if (screenKnown) {
        const int larger = std::max(screen.width(), screen.height());
        // On a 1920 by 1080 screen the cells are 192 pixels square and the gap is 24. The lower
        // limit of 1 keeps both usable on a tiny screen.
        m_cellWidth = m_cellHeight = std::max(larger / 10, 1);
        m_gap = std::max(larger / 80, 1);
    }

    int left = 0, top = 0, width = 0, height = 0;
    const std::string sizes = AppProfile().GetProfileString(kSection, "Sizes", "");
    // Reads left, top, width and height as Close writes them. A placement that is no longer on a
    // screen, for example after a monitor was removed, is ignored in favour of the default one.
    const bool stored = std::sscanf(sizes.c_str(), "%d%d %d%d", &left, &top, &width, &height) == 4
        && frame->IsPlacementOnScreen(QRect(left, top, width, height));
    if (!stored) {
        // The frame's parts around the print panel's client area: the menu bar and the edges
        // of the container.
        const int aroundWidth = 2 * kEdge;
        const int aroundHeight = frame->GetMenuBarHeight() + 2 * kEdge;
        // The default height shows two rows of cells with a gap above, between and below: 2 * 192
        // + 3 * 24 = 456.
        const int pageHeight = 2 * m_cellHeight + 3 * m_gap;
        width = dialogWidth + aroundWidth;
        height = pageHeight + barHeight + aroundHeight;
        left = top = 0;
        if (screenKnown) {
            // Centres the dialog's width and the two rows on the screen, leaving the bar and the
            // edges out of the sum: 1080 / 2 - 456 / 2 puts the top at 312.
            left = screen.width() / 2 - dialogWidth / 2;
            top = screen.height() / 2 - pageHeight / 2;
        }
    }
    frame->setGeometry(left, top, width, height);
    frame->FitContainer();
}

// The settings are written first because the drop mode and the grid are read from the control
// dialog, which is deleted further down.
void CPrintPanel::Close()
{
    CCardFrame* frame = GetFrame();
    const int mode = m_pControlDlg ? m_pControlDlg->GetDropMode() : kDropSeries;
    AppProfile().WriteProfileInt(kSection, "DropMode", mode);
    const std::string colRow = std::to_string(GetColumns()) + " " + std::to_string(GetRows());
    AppProfile().WriteProfileString(kSection, "ColRow", colRow.c_str());
    if (frame) {
        const QRect g = frame->geometry();
        const std::string sizes = std::to_string(g.left()) + " " + std::to_string(g.top()) + " "
            + std::to_string(g.width()) + " " + std::to_string(g.height());
        AppProfile().WriteProfileString(kSection, "Sizes", sizes.c_str());
    }
    if (m_pControlDlg) {
        // The grid stays readable after the dialog is gone.
        m_columns = m_pControlDlg->GetColumns();
        m_rows = m_pControlDlg->GetRows();
        CPrintControlDlg* dialog = m_pControlDlg;
        // Both this pointer and the frame's are cleared before the delete, so nothing reaches the
        // dialog while it is being destroyed.
        m_pControlDlg = nullptr;
        if (auto* printFrame = dynamic_cast<CPrintFrame*>(frame))
            printFrame->ForgetControlDialog();
        delete dialog;
    }
    if (frame)
        frame->hide();
}

// ---- The page ----

int CPrintPanel::GetImagePanelCount() const
{
    int count = 0;
    for (CQBPanel* panel : m_imagePanels)
        if (dynamic_cast<CImagePanel*>(panel))
            ++count;
    return count;
}

int CPrintPanel::FindImagePanelIndex(const CQBPanel* panel) const
{
    if (!panel)
        return -1;
    auto it = std::find(m_imagePanels.begin(), m_imagePanels.end(), panel);
    return it == m_imagePanels.end() ? -1 : static_cast<int>(it - m_imagePanels.begin());
}

// An index out of range gives null, which lets RemoveImagePanel ask for the neighbour after the
// last panel.
CQBPanel* CPrintPanel::GetImagePanel(int n) const
{
    return n < 0 || static_cast<std::size_t>(n) >= m_imagePanels.size()
        ? nullptr
        : m_imagePanels[static_cast<std::size_t>(n)];
}

// The active panel is shared by the whole application, so it counts here only when it is on this
// page.
CImagePanel* CPrintPanel::GetActiveImagePanel() const
{
    auto* active = dynamic_cast<CImagePanel*>(AppActive().m_pActivePanel);
    return FindImagePanelIndex(active) >= 0 ? active : nullptr;
}

void CPrintPanel::UpdateControls()
{
    if (m_pControlDlg)
        m_pControlDlg->UpdateControls();
}

// Hides the panel at once but deletes it from the event loop, so a call that came from the panel
// itself can still return through it. The caller has already taken it off the list or never put it
// there.
void CPrintPanel::DestroyPagePanel(CQBPanel* panel)
{
    if (!panel)
        return;
    // Drop compares against this pointer, so it must not outlive the panel.
    if (m_pReleased == panel)
        m_pReleased = nullptr;
    panel->Show(FALSE);
    if (std::find(m_doomed.begin(), m_doomed.end(), panel) == m_doomed.end())
        m_doomed.push_back(panel);
    // The first panel queued starts the timer; others queued before it fires are deleted in the
    // same pass.
    if (m_doomed.size() == 1)
        QTimer::singleShot(0, this, [this] { DestroyDoomedPanels(); });
}

void CPrintPanel::DestroyDoomedPanels()
{
    // The queue may already be empty when the timer fires, because ClearAll deletes queued panels
    // itself.
    if (m_doomed.empty())
        return;
    const std::vector<CQBPanel*> doomed = std::move(m_doomed);
    m_doomed.clear();
    for (CQBPanel* panel : doomed)
        delete panel;
}

// The panel that followed the removed one becomes the active one; after removing the last panel no
// other is activated. A panel that is not on the page, or null, changes nothing.
void CPrintPanel::RemoveImagePanel(CQBPanel* panel)
{
    const int index = FindImagePanelIndex(panel);
    if (index < 0)
        return;
    CQBPanel* next = GetImagePanel(index + 1);
    m_imagePanels.erase(m_imagePanels.begin() + index);
    DestroyPagePanel(panel);
    if (next)
        AppActive().SetActivePanel(next, TRUE);
    OnPageChanged();
}

void CPrintPanel::DeleteActiveImagePanel()
{
    RemoveImagePanel(GetActiveImagePanel());
}

void CPrintPanel::ClearAll()
{
    const std::vector<CQBPanel*> panels = std::move(m_imagePanels);
    m_imagePanels.clear();
    // Gone at once: a closing study deletes its images right after.
    for (CQBPanel* panel : panels)
        if (std::find(m_doomed.begin(), m_doomed.end(), panel) == m_doomed.end())
            m_doomed.push_back(panel);
    // Must come before the deletion, and looks through the whole queue because that also holds
    // panels removed earlier.
    if (std::find(m_doomed.begin(), m_doomed.end(), m_pReleased) != m_doomed.end())
        m_pReleased = nullptr;
    DestroyDoomedPanels();
    OnPageChanged();
}

// While the dialog exists its value counts; m_columns is the copy that answers when there is none.
int CPrintPanel::GetColumns() const
{
    return m_pControlDlg ? m_pControlDlg->GetColumns() : m_columns;
}

int CPrintPanel::GetRows() const
{
    return m_pControlDlg ? m_pControlDlg->GetRows() : m_rows;
}

void CPrintPanel::SetColumns(int n)
{
    m_columns = std::clamp(n, 1, GetGridMaximum());
    if (m_pControlDlg)
        m_pControlDlg->SetColumns(n);
}

void CPrintPanel::SetRows(int n)
{
    m_rows = std::clamp(n, 1, GetGridMaximum());
    if (m_pControlDlg)
        m_pControlDlg->SetRows(n);
}

// Gives one entry per image panel in page order. An entry is null when its panel has no current
// tile, so callers must check.
void CPrintPanel::GetCurrentTiles(std::vector<CImageTile*>& tiles) const
{
    tiles.clear();
    for (CQBPanel* panel : m_imagePanels)
        if (auto* imagePanel = dynamic_cast<CImagePanel*>(panel))
            tiles.push_back(imagePanel->GetCurrentTile());
}

// Panels without an image are left out, so there may be fewer items than panels. The order is that
// of the page.
void CPrintPanel::MakePrintItems(CDicomPrintItemList& items) const
{
    items.RemoveAllItems();
    for (CQBPanel* panel : m_imagePanels) {
        CImageTile* tile = CurrentTileOf(panel);
        if (tile && tile->GetImage())
            items.AddTail(std::make_unique<CDicomPrintItem>(tile->GetImage(), tile));
    }
}

// The item belongs to the control dialog, so the pointer must not be kept past Close.
CDprSettingItem* CPrintPanel::GetLayoutSetting() const
{
    return m_pControlDlg ? &m_pControlDlg->GetLayoutItem() : nullptr;
}

void CPrintPanel::ApplyPrinterSettings(const std::string& printerName)
{
    // The shared pointer keeps the configuration file object alive until Release. AddRef and
    // Release must stay paired, also when the path comes back empty.
    const std::shared_ptr<CTempTextFile> config = AppPlugins().m_pPrintConfig;
    if (!config)
        return;
    const std::string path = config->AddRef();
    if (!path.empty())
        m_pDicomSettings->LoadForPrinter(path, printerName);
    config->Release();
}

void CPrintPanel::ReloadDicomPrinters()
{
    if (m_pControlDlg && AppDocument().m_pStudyDoc)
        m_pControlDlg->FillPrinters();
    UpdateControls();
}

void CPrintPanel::Refresh()
{
    ClearAll();
    if (m_pControlDlg)
        m_pControlDlg->ClearLists();
    UpdateControls();
}

// To be called after each change of the list. The label comes from the first panel's overlay text
// and is empty when there is none. Panels are arranged before they are repainted, and the
// collaboration manager hears of the change last, when the new layout stands.
void CPrintPanel::OnPageChanged()
{
    std::string header;
    if (CImageTile* tile = m_imagePanels.empty() ? nullptr : CurrentTileOf(m_imagePanels.front()))
        if (COverlayText* overlay = tile->GetOverlayText())
            header = overlay->GetCorner(kPrintHeaderPlace).GetText(TRUE);
    m_pDicomSettings->SetLabelText(header);
    UpdateControls();
    ArrangeImagePanels();
    InvalidateAll();
    if (CCollabManager* collab = GetCollabManager())
        collab->NotifyPrintPage();
}

// Works in page coordinates, before scrolling. With three cells per row, cells of 192 and a gap of
// 24, n = 4 is column 1 of row 1 and starts at 24 + 216 = 240 in both directions.
QRect CPrintPanel::GetCellRect(int n) const
{
    const int perRow = std::max(m_perRow, 1);
    const int c = n % perRow, r = n / perRow;
    return QRect(m_gap + c * (m_cellWidth + m_gap), m_gap + r * (m_cellHeight + m_gap), m_cellWidth,
        m_cellHeight);
}

void CPrintPanel::ArrangeImagePanels()
{
    // Setting the scroll sizes can show or hide a scroll bar, and the resize that follows calls
    // this method again; m_arranging stops that inner call. Cells of size zero mean that Layout
    // has not run yet.
    if (m_arranging || (m_cellWidth == 0 && m_cellHeight == 0))
        return;
    // The client as it would be without scroll bars.
    const QSize client = maximumViewportSize();
    const int width = client.width(), height = client.height();
    const int stepX = m_cellWidth + m_gap, stepY = m_cellHeight + m_gap;
    const int count = static_cast<int>(m_imagePanels.size());
    auto measure = [&](int available, int& perRow, int& pageWidth, int& pageHeight) {
        // With steps of 216 and a gap of 24, a width of 700 holds (700 - 24) / 216 = 3 cells.
        // Seven panels then need three rows and a height of 24 + 3 * 216 = 672. A width too small
        // for a cell still gets one per row.
        perRow = std::max((available - m_gap) / std::max(stepX, 1), 1);
        const int rows = (count + perRow - 1) / perRow;
        pageWidth = m_gap + perRow * stepX;
        pageHeight = m_gap + rows * stepY;
    };
    int perRow = 1, pageWidth = 0, pageHeight = 0;
    measure(width, perRow, pageWidth, pageHeight);
    if (pageHeight > height) {
        // A vertical scroll bar will show.
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        // Measured again with the narrower width, since the bar may cost a column and so add a
        // row.
        measure(width - bar, perRow, pageWidth, pageHeight);
    }
    m_arranging = true;
    SetScrollSizes(pageWidth, pageHeight);
    m_pageSize = QSize(pageWidth, pageHeight);
    m_perRow = perRow;
    m_arranging = false;

    // Read after the scroll sizes are set, because a shorter page can move the scroll position.
    const QPoint scroll = GetScrollPosition();
    for (int i = 0; i < count; ++i) {
        CQBPanel* panel = m_imagePanels[static_cast<std::size_t>(i)];
        const QRect cell = GetCellRect(i).translated(-scroll);
        if (CImageTile* tile = CurrentTileOf(panel))
            tile->UpdateDisplaySize(TRUE);
        // RECT's right and bottom lie just outside the cell, while QRect's right() and bottom()
        // lie inside it, hence left plus width and top plus height.
        panel->MoveToRect(RECT {
            cell.left(), cell.top(), cell.left() + cell.width(), cell.top() + cell.height() });
        panel->Show(TRUE);
    }
    CheckMonitors();
}

void CPrintPanel::InvalidateAll()
{
    for (CQBPanel* panel : m_imagePanels)
        if (auto* image = dynamic_cast<CImagePanel*>(panel))
            image->InvalidateTileViews();
    viewport()->update();
}

// Moving to another monitor can make a tile lose its actual-size zoom. Counting such tiles before
// and after the update gives one message for the page, however many tiles lost it.
void CPrintPanel::CheckMonitors()
{
    auto countActual = [this] {
        int n = 0;
        for (CQBPanel* panel : m_imagePanels)
            if (ShowsActualSize(CurrentTileOf(panel)))
                ++n;
        return n;
    };
    const int before = countActual();
    for (CQBPanel* panel : m_imagePanels)
        if (auto* image = dynamic_cast<CImagePanel*>(panel))
            image->UpdateMonitor();
    if (countActual() < before)
        AppDialogs().MessageBox(LoadResourceString(kActualSizeLost),
            LoadResourceString(kErrorCaption), MB_OK | MB_ICONSTOP);
}

// A marked image gets the lines of the images that follow it, up to the next marked one. On a page
// L1, a, b, L2, c with L1 and L2 marked, L1 shows lines for a and b, and L2 shows one for c.
// Panels without an image are skipped.
void CPrintPanel::DrawLocalizerLines(QPainter* dc, CImagePanel* panel)
{
    CImageTile* tile = panel ? panel->GetCurrentTile() : nullptr;
    if (!dc || !tile || !IsMarked(tile->GetImage()))
        return;
    const int index = FindImagePanelIndex(panel);
    if (index < 0)
        return;
    for (std::size_t i = static_cast<std::size_t>(index) + 1; i < m_imagePanels.size(); ++i) {
        CImageTile* other = CurrentTileOf(m_imagePanels[i]);
        CDcvImage* image = other ? other->GetImage() : nullptr;
        if (!image)
            continue;
        if (IsMarked(image))
            break;
        // The tile compares the frames of reference itself.
        tile->DrawLocalizerLine(dc, image, FALSE);
    }
}

// ---- Drag and drop ----

BOOL CPrintPanel::ReleaseImagePanel(CQBPanel* panel)
{
    // Lets a panel leave the page for a drag. Either a clone takes over its slot, or the slot
    // closes and m_pReleased remembers the panel so that Drop can put it back. In both cases the
    // panel ends up without owner and parent.
    const int index = FindImagePanelIndex(panel);
    if (index < 0)
        return FALSE;
    auto* image = static_cast<CImagePanel*>(panel);
    if (image->IsDragCopy()) {
        // A clone keeps the panel's place on the page while the panel itself travels.
        CImagePanel* clone = image->Clone(m_pContainer, viewport());
        // Nothing has been changed yet, so the page stays as it was when the clone cannot be made.
        if (!clone)
            return FALSE;
        clone->RedrawAll();
        clone->MoveToRect(image->GetRect());
        if (QWidget* window = clone->GetWindow())
            if (QWidget* original = image->GetWindow())
                window->stackUnder(original);
        m_imagePanels[static_cast<std::size_t>(index)] = clone;
        CTileView::ForgetActiveView(window());
        // The activation stays on the page with the clone instead of travelling with the dragged
        // panel.
        if (AppActive().m_pActivePanel == panel)
            AppActive().SetActivePanel(clone, TRUE);
    } else {
        CTileView::ForgetActiveView(window());
        m_imagePanels.erase(m_imagePanels.begin() + index);
        m_pReleased = panel;
    }
    panel->SetOwner(nullptr);
    panel->Reparent(nullptr);
    OnPageChanged();
    return TRUE;
}

BOOL CPrintPanel::CanDrop(int, int, CQBPanel* source) const
{
    return dynamic_cast<CImagePanel*>(source) ? TRUE : FALSE;
}

// Finds the place in reading order for a point in screen coordinates: before the first cell that
// lies in a lower row, or in the same row with its right edge beyond the point. With cells
// spanning 24 to 216 and 240 to 432, x = 230 in their row gives index 1, between the two. Dropping
// on a cell inserts before it, and a point past the last cell appends.
std::size_t CPrintPanel::InsertionIndex(int x, int y) const
{
    const QPoint at = viewport()->mapFromGlobal(QPoint(x, y));
    for (std::size_t i = 0; i < m_imagePanels.size(); ++i) {
        const RECT& r = m_imagePanels[i]->GetRect();
        if (at.y() < r.top || (at.y() < r.bottom && at.x() < r.right))
            return i;
    }
    return m_imagePanels.size();
}

// Changes the list only; the caller must call OnPageChanged once its panels are in.
void CPrintPanel::InsertPanels(std::size_t at, const std::vector<CImagePanel*>& panels)
{
    at = std::min(at, m_imagePanels.size());
    m_imagePanels.insert(
        m_imagePanels.begin() + static_cast<std::ptrdiff_t>(at), panels.begin(), panels.end());
}

BOOL CPrintPanel::Drop(int x, int y, CQBPanel* source, CQBPanel** handled)
{
    if (!source || !CanDrop(x, y, source))
        return FALSE;
    auto* image = dynamic_cast<CImagePanel*>(source);
    // True only for a panel this page let go of itself and that nobody has adopted since. That
    // panel is put back; any other source stays where it is, and new panels are made from its
    // images.
    if (source == m_pReleased && image->GetKind() == kPanelPrint && !source->GetOwner()) {
        // A page panel dragged within the page moves: left behind as a free window it would
        // stay on the screen with nowhere to go.
        m_pReleased = nullptr;
        image->AttachWindow(viewport());
        image->SetOwner(m_pContainer);
        // The moved panel left the list when it was released, so the index found now is already
        // the right one.
        InsertPanels(InsertionIndex(x, y), { image });
        AppActive().SetActivePanel(image, TRUE);
        if (handled)
            *handled = nullptr;
        OnPageChanged();
        return TRUE;
    }
    std::vector<CImagePanel*> made;
    CImagePanel* activate = nullptr;
    const int mode = m_pControlDlg ? m_pControlDlg->GetDropMode() : kDropSeries;
    // A cancelled range dialog or a panel that cannot be made ends the drop here, before the page
    // is touched.
    if (!CollectDropPanels(image, mode, made, &activate))
        return FALSE;
    InsertPanels(InsertionIndex(x, y), made);
    AppActive().SetActivePanel(activate, TRUE);
    if (handled)
        *handled = nullptr;
    OnPageChanged();
    return TRUE;
}

BOOL CPrintPanel::DropPanel(int x, int y, CQBPanel* panel, CQBPanel** displaced)
{
    return Drop(x, y, panel, displaced);
}

// Makes the panels for a drop, either the full selection or none at all. On success the caller
// owns the panels in made, and activate points to the one made from the dragged panel's current
// image, or to the first one when that image is not among them.
bool CPrintPanel::CollectDropPanels(
    CImagePanel* source, int mode, std::vector<CImagePanel*>& made, CImagePanel** activate)
{
    made.clear();
    *activate = nullptr;
    if (!source || mode < kDropSingle || mode > kDropPrompt || source->GetTiles().empty())
        return false;
    const std::vector<CImageTile*>& tiles = source->GetTiles();
    CImageTile* reference = source->GetCurrentTile() ? source->GetCurrentTile() : tiles.front();
    bool failed = false;
    auto add = [&](CImageTile* tile) {
        CImagePanel* panel = CreatePrintImagePanel(tile);
        if (!panel) {
            // One tile that cannot be turned into a panel, such as a tile without an image, fails
            // the whole drop.
            failed = true;
            return;
        }
        made.push_back(panel);
    };
    switch (mode) {
    case kDropSingle:
        if (CImageTile* tile = source->GetCurrentTile()) {
            add(tile);
            if (!made.empty())
                *activate = made.front();
        }
        break;
    case kDropSeries:
    case kDropPrompt: {
        const int count = static_cast<int>(tiles.size());
        int first = 1, last = count;
        // With a single image there is nothing to choose, so no dialog is shown.
        if (mode == kDropPrompt && count > 1) {
            CImageRangeDialog dialog(count, source, this);
            if (AppDialogs().DoModalDialog(&dialog) != IDOK)
                return false;
            first = dialog.m_first;
            last = dialog.m_last;
        }
        for (int position = 1; position <= count && !failed; ++position) {
            // Positions count from 1 and both ends belong to the range: 2 to 4 of 5 images takes
            // tiles[1], tiles[2] and tiles[3].
            if (position < first || position > last)
                continue;
            CImageTile* tile = tiles[static_cast<std::size_t>(position - 1)];
            add(tile);
            if (!failed && tile == reference)
                *activate = made.back();
        }
        break;
    }
    case kDropStudy: {
        CDcvImage* referenceImage = reference->GetImage();
        CDcvStudy* study = referenceImage ? referenceImage->GetStudy() : nullptr;
        CStudyPanel* studies = AppCards().m_pStudyPanels[0];
        if (!study || !studies)
            break;
        // The tiles are taken from the study panel's group views, so these must be current before
        // the groups are walked. Groups without a view there are skipped.
        studies->BringUpToDate();
        for (CDcvGroup* group : study->GetGroups()) {
            CGroupView* view = group ? group->FindView(studies) : nullptr;
            if (!view || !view->panel)
                continue;
            for (CImageTile* tile : view->panel->GetTiles()) {
                add(tile);
                if (failed)
                    break;
                // The tiles here are the study panel's, not those of the dragged panel, so the
                // images are compared instead. The first match wins.
                if (!*activate && tile->GetImage() == referenceImage)
                    *activate = made.back();
            }
            if (failed)
                break;
        }
        break;
    }
    }
    // These panels were never on the page, so they are deleted directly instead of being queued.
    if (failed) {
        for (CImagePanel* panel : made)
            delete panel;
        made.clear();
        *activate = nullptr;
        return false;
    }
    if (made.empty())
        return false;
    if (!*activate)
        *activate = made.front();
    return true;
}

// Builds a new panel that shows the tile's image in the tile's current view. Null for a missing
// tile, a tile without an image or a failed creation. The caller owns the result and must place
// it.
CImagePanel* CPrintPanel::CreatePrintImagePanel(CImageTile* tile)
{
    CDcvImage* image = tile ? tile->GetImage() : nullptr;
    if (!image)
        return nullptr;
    CImageViewState* state = image->CreateViewState(tile);
    // SetZoomLimits returns the former setting. It is put back right after the creation and before
    // the null check, so a failure cannot leave the limits switched off.
    const BOOL limits = AppLayouts().SetZoomLimits(FALSE);
    CImagePanel* panel = CImagePanel::CreateWithImage(m_pContainer, viewport(), state, 0);
    AppLayouts().SetZoomLimits(limits);
    // The view state is a temporary carrier and may go only once the panel has been created from
    // it.
    delete state;
    if (!panel)
        return nullptr;
    // Out of sight until the page places it.
    panel->MoveToRect(RECT { -4096, -4096, -4096 + 16, -4096 + 16 });
    panel->RedrawAll();
    // The message appears when the source was at actual size and the copy could not keep it.
    if (ShowsActualSize(tile) && !ShowsActualSize(panel->GetCurrentTile()))
        AppDialogs().MessageBox(LoadResourceString(kActualSizeLost),
            LoadResourceString(kErrorCaption), MB_OK | MB_ICONSTOP);
    return panel;
}

// ---- Texts of the shared print card ----

std::string CPrintPanel::GetDicomSettingsText() const
{
    // The text is a row of key and value tokens. A value with several parts is a token text of its
    // own, packed into one token, so that ApplySettingsText can step over a key it does not know.
    std::string text;
    if (m_pControlDlg && m_pControlDlg->GetPrinterList()->count() > 0) {
        // The settings are appended to the printer's text as one more token, since
        // ApplySettingsText expects name, occurrence and settings in that order.
        std::string nested = m_pControlDlg->GetSelectedPrinterText();
        AppendStringToken(nested, m_pDicomSettings->GetSettingsText());
        AppendStringToken(text, "dcmprinter");
        AppendStringToken(text, nested);
    }
    AppendStringToken(text, "winordcm");
    AppendStringToken(text, m_pControlDlg && m_pControlDlg->IsDicomRoad() ? "dcm" : "win");
    return text;
}

std::string CPrintPanel::GetPageSettingsText() const
{
    std::string text;
    AppendStringToken(text, "dropmode");
    AppendStringToken(
        text, DropModeName(m_pControlDlg ? m_pControlDlg->GetDropMode() : kDropSeries));
    std::string grid;
    AppendIntToken(grid, GetColumns());
    AppendIntToken(grid, GetRows());
    AppendStringToken(text, "wincolrow");
    AppendStringToken(text, grid);
    return text;
}

// Reads pairs until the text ends or a pair is incomplete; pairs before that point stay applied.
// Unknown keys are ignored, so the texts from GetDicomSettingsText and GetPageSettingsText can be
// applied singly or joined.
void CPrintPanel::ApplySettingsText(const std::string& text)
{
    const char* cursor = text.c_str();
    std::string key, value;
    while (*cursor && ParseStringToken(cursor, key) && ParseStringToken(cursor, value)) {
        if (key == "dcmprinter") {
            if (!m_pControlDlg)
                continue;
            // The selected printer (name and occurrence), then its settings text.
            const char* nested = value.c_str();
            std::string name, settings;
            int occurrence = 0;
            if (!ParseStringToken(nested, name) || !ParseIntToken(nested, occurrence))
                continue;
            std::string selection;
            AppendStringToken(selection, name);
            AppendIntToken(selection, occurrence);
            // The settings are applied only when their printer could be selected, so they do not
            // end up on a different one.
            if (m_pControlDlg->SelectPrinterFromText(selection)
                && ParseStringToken(nested, settings))
                m_pDicomSettings->ApplySettingsText(settings);
        } else if (key == "winordcm") {
            if (m_pControlDlg)
                m_pControlDlg->SetRoad(value == "dcm");
        } else if (key == "dropmode") {
            // A word that is not known selects the single mode.
            const int mode = value == "series" ? kDropSeries
                : value == "study"             ? kDropStudy
                : value == "prompt"            ? kDropPrompt
                                               : kDropSingle;
            if (m_pControlDlg)
                m_pControlDlg->SetDropMode(mode);
        } else if (key == "wincolrow") {
            const char* nested = value.c_str();
            int columns = 1, rows = 1;
            // Half a grid is not used: when either number is missing both fall back to 1.
            if (!ParseIntToken(nested, columns) || !ParseIntToken(nested, rows))
                columns = rows = 1;
            SetColumns(columns);
            SetRows(rows);
        }
    }
    UpdateControls();
}

// Writes two tokens per panel in page order, type name and state, which ApplyImageListText reads
// back.
std::string CPrintPanel::GetImageListText() const
{
    std::string text;
    for (CQBPanel* panel : m_imagePanels) {
        AppendStringToken(text, panel->GetTypeName());
        std::string state;
        panel->WriteState(state, 1);
        AppendStringToken(text, state);
    }
    return text;
}

// Replaces the page by the panels of the text, or leaves it as it was. The new panels are made
// before the old ones go, so a bad text costs nothing on the page. An empty text is valid and
// clears the page.
BOOL CPrintPanel::ApplyImageListText(const std::string& text)
{
    std::vector<CImagePanel*> made;
    bool whole = true;
    const char* cursor = text.c_str();
    while (*cursor && whole) {
        std::string typeName;
        std::string state;
        CImagePanel* panel = nullptr;
        if (ParseStringToken(cursor, typeName) && ParseStringToken(cursor, state))
            panel = CImagePanel::CreateFromState(m_pContainer, viewport(), typeName, state, 0);
        if (!panel) {
            whole = false;
            break;
        }
        // Out of sight until the page places it.
        panel->MoveToRect(RECT { -4096, -4096, -4096 + 16, -4096 + 16 });
        made.push_back(panel);
    }
    if (!whole) {
        for (CImagePanel* panel : made)
            DestroyPagePanel(panel);
        return FALSE;
    }
    // The list is swapped for an empty one first, so the old panels are off the page before they
    // are queued for deletion.
    for (CQBPanel* panel : std::exchange(m_imagePanels, {}))
        DestroyPagePanel(panel);
    InsertPanels(0, made);
    for (CImagePanel* panel : made)
        panel->RedrawAll();
    OnPageChanged();
    return TRUE;
}

// ---- Window ----

void CPrintPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    OnDraw(painter);
}

// Paints what lies behind the panel windows: the grey page, then two frames around each cell or,
// on an empty page, the invitation.
void CPrintPanel::OnDraw(QPainter& painter)
{
    const QRect client = viewport()->rect();
    const QSize total = GetTotalSize();
    FillRect(painter,
        QRect(0, 0, std::max(client.width(), total.width()),
            std::max(client.height(), total.height())),
        kPageGrey);
    if (!m_imagePanels.empty()) {
        const CImagePanel* active = GetActiveImagePanel();
        painter.setBrush(Qt::NoBrush);
        for (CQBPanel* panel : m_imagePanels) {
            const RECT& r = panel->GetRect();
            const QRect cell(r.left, r.top, r.right - r.left, r.bottom - r.top);
            const QColor frame = ToQColor(m_frameColor);
            painter.setPen(frame);
            // The frames lie just outside the cell, where the panel's window does not cover them.
            // For a cell 192 wide at x = 24 this one runs at 23 and 216, and the outer one at 22
            // and 217. The outer frame of the active panel takes the selection colour.
            painter.drawRect(cell.adjusted(-1, -1, 0, 0));
            painter.setPen(panel == active
                    ? ToQColor(AppSettings().m_colors[CAppSettings::kImageSelCol])
                    : frame);
            painter.drawRect(cell.adjusted(-2, -2, 1, 1));
        }
        return;
    }
    // An empty page is made as large as the client, so it has nothing to scroll.
    if (!m_arranging)
        SetScrollSizes(client.width(), client.height());
    // Without this the text width below would be zero or negative, and a width of 0 asks
    // CPrintText to measure instead of wrapping.
    if (client.width() <= 2 * m_gap)
        return;
    CPrintDC dc(viewport(), &painter);
    // The size is in tenths of a point, so 140 is 14 points. The height of 0 is measured from the
    // wrapped text.
    CPrintText text(&dc, kInvitation, 140, 700, DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX,
        client.width() - 2 * m_gap, 0, m_gap, m_gap);
    if (text.IsValid())
        text.Draw(&dc);
}

void CPrintPanel::resizeEvent(QResizeEvent* event)
{
    CCardPanel::resizeEvent(event);
    // A new width changes how many cells fit in a row.
    ArrangeImagePanels();
}

void CPrintPanel::scrollContentsBy(int dx, int dy)
{
    CCardPanel::scrollContentsBy(dx, dy);
    // The windows moved with the content: their panels note where they are now.
    for (CQBPanel* panel : m_imagePanels) {
        const RECT& r = panel->GetRect();
        // Records the new place without moving the window again. InsertionIndex and OnDraw rely on
        // these rectangles: after scrolling by dy = -216, a panel whose top was 240 must report
        // 24.
        panel->NoteWindowRect(RECT { r.left + dx, r.top + dy, r.right + dx, r.bottom + dy });
    }
}
