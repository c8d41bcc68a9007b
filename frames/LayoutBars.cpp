/*
 * Builds three button bars from constant command tables. Each constructor adds one button per
 * table row and counts the pictures up from a base number, so the order of the rows must match the
 * order of the pictures. The grid bar then changes its button ids so that the low four bits name a
 * monitor. The grid holder works out that monitor in Create, and its CreateBar hands it to the new
 * bar.
 */
#include "frames/LayoutBars.h"

#include "app/AppViews.h"
#include "frames/BarControls.h"
#include "frames/BarHolder.h"
#include "frames/QBMainFrm.h"

#include <QMainWindow>

namespace
{

// Grid ids lie 16 apart and start on a multiple of 16 (33200 is 16 times 2075), so a monitor
// number from 0 to 15 can be added without running into the next command.
constexpr UINT kGridBase = 33200;
constexpr UINT kGridStep = 16;
constexpr UINT kTileAcross = 33360;
constexpr int kNoMonitor = 15;

struct Command {
    UINT id;
    const char* text;
    const char* prompt;
};

const Command kGridCommands[] = {
    { 33200, "&1 up", "1x1 image per frame" },
    { 33216, "&2 up", "2x1 images per frame" },
    { 33232, "3 up &horizontally", "1+2 images per frame horizontally" },
    { 33248, "3 up &vertically", "1+2 images per frame vertically" },
    { 33264, "&4 up", "2x2 images per frame" },
    { 33280, "&6 up", "3x2 images per frame" },
    { 33296, "&9 up", "3x3 images per frame" },
    { 33312, "12 &up", "4x3 images per frame" },
    { 33328, "16 u&p", "4x4 images per frame" },
    { 33344, "&Custom ...", "Use custom set layout" },
    { 33360, "&Tile across monitors", "Tile across monitors" },
};

const Command kTileCommands[] = {
    { 33040, "&No tile", nullptr },
    { 33041, "2 tiles &horizontally", nullptr },
    { 33042, "2 tiles &vertically", nullptr },
    { 33043, "&4 tiles", nullptr },
    { 33044, "6 tiles &landscape", nullptr },
    { 33045, "6 tiles &portrait", nullptr },
    { 33046, "&9 tiles", nullptr },
    { 33047, "12 tiles l&andscape", nullptr },
    { 33048, "12 tiles p&ortrait", nullptr },
    { 33049, "&Custom ...", nullptr },
};

const Command kAnnotationCommands[] = {
    { 1030, "&Select", nullptr },
    { 1031, "Measure &distance", nullptr },
    { 1032, "Measure &angle", nullptr },
    { 1033, "Measure &Cobb angle", nullptr },
    { 1034, "&Hounsfield value", nullptr },
    { 1035, "&Region of interest", nullptr },
    { 1036, "&Freehand region", nullptr },
    { 1037, "&Text", nullptr },
    { 1038, "&Pointer", nullptr },
    { 1039, "Report figure &No.", nullptr },
    { 1040, "Spine &labeling tool", nullptr },
};

// The menu text without its mnemonic marks, as a tool tip.
std::string TipOf(const Command& c)
{
    // The prompt wins where a row has one. Without it "&No tile" gives the tip "No tile".
    if (c.prompt)
        return c.prompt;
    std::string tip;
    for (const char* p = c.text; *p; ++p)
        if (*p != '&')
            tip += *p;
    return tip;
}

void AddCommandButtons(CT3DialogBar* bar, const Command* commands, int count, int image)
{
    // Row i gets picture image + i, so a row inserted in the middle shifts the pictures of the
    // rows after it. The count is passed by hand and must not exceed the table's length.
    for (int i = 0; i < count; ++i) {
        const std::string tip = TipOf(commands[i]);
        bar->AddButton(commands[i].id, image + i, tip.c_str());
    }
}

} // namespace

CGridLayoutsBar::CGridLayoutsBar(CBarHolder* holder, int orientation, int target)
    : CT3DialogBar(holder, orientation, holder->IsVerticalForm(orientation))
    , m_target(target & 15)
{
    // The pictures follow the first monitor's shape.
    const int image
        = AppViews().IsMonitorPortrait(0) ? BarImage::kGridPortrait : BarImage::kGridLandscape;
    AddCommandButtons(this, kGridCommands, 11, image);
    // Every command names the monitor whose page it changes.
    for (int i = 0; i < 10; ++i) {
        // The buttons were added under their base ids, and those ids are replaced here. For
        // monitor 2 the "2x2" button changes from 33264 to 33266.
        const UINT base = kGridBase + kGridStep * static_cast<UINT>(i);
        SetItemId(base, base + static_cast<UINT>(m_target));
    }
    // The tile-across command lies beyond the ten ids of the loop and is changed by itself.
    SetItemId(kTileAcross, kTileAcross + static_cast<UINT>(m_target));
}

CTileLayoutsBar::CTileLayoutsBar(CBarHolder* holder, int orientation)
    : CT3DialogBar(holder, orientation, holder->IsVerticalForm(orientation))
{
    AddCommandButtons(this, kTileCommands, 10, BarImage::kTileLayouts);
}

CAnnotationBar::CAnnotationBar(CBarHolder* holder, int orientation)
    : CT3DialogBar(holder, orientation, holder->IsVerticalForm(orientation))
{
    AddCommandButtons(this, kAnnotationCommands, 11, BarImage::kAnnotation);
}

BOOL CGridLayoutsBarHolder::Create(QMainWindow* frame, int orientation, const std::string& title,
    DWORD dockSides, BOOL preferBottom, const std::string& objectName)
{
    auto* main = dynamic_cast<CQBMainFrm*>(frame);
    // Set before the base class creates anything, so the number is ready when CreateBar runs. The
    // mask keeps it within four bits; an index of -1 becomes 15, the same as kNoMonitor.
    m_target = main ? (main->GetMonitorIndex() & 15) : kNoMonitor;
    return CBarHolder::Create(frame, orientation, title, dockSides, preferBottom, objectName);
}

BOOL CGridLayoutsBarHolder::CreateBar(int orientation)
{
    return InstallBar(new CGridLayoutsBar(this, orientation, m_target));
}

BOOL CTileLayoutsBarHolder::CreateBar(int orientation)
{
    return InstallBar(new CTileLayoutsBar(this, orientation));
}

BOOL CAnnotationBarHolder::CreateBar(int orientation)
{
    return InstallBar(new CAnnotationBar(this, orientation));
}
