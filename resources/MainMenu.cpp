/*
 * Holds the program's menus and shortcut keys as constant tables and answers lookups in them by
 * menu id, popup index, key or command id. TopLevel turns a menu id into a list of popup indices,
 * Popup turns an index into a title and its items, and an item with a popup index of its own leads
 * back to Popup for its submenu. The accelerator table stands apart from the popups: the two meet
 * only in the command ids. Nothing here changes at run time, so the pointers and references handed
 * out stay valid and the caller frees nothing.
 */
#include "resources/MainMenu.h"

#include <iterator>

namespace MainMenu
{
namespace
{

// These values are positions in kPopups, so both lists must keep the same order. kZoom is 7, for
// example, and kPopups[7] is the "&Zoom" popup. Nothing checks the match when the program is
// built: a name added here without its row at the same place there makes the later submenus open
// the wrong popup.
enum PopupIndex {
    kFile,
    kView,
    kImage,
    kSettings,
    kSeries,
    kCollaboration,
    kHelp,
    kZoom,
    kApply,
    kCine,
    kDictation,
    kCardsOnTop,
    kCursor,
    kTools,
    kCalibration,
    kGridLayout,
    kTileLayout,
    kCells,
    kStudy,
    kViewerImages,
    kCardFrame,
};

// An item that opens a submenu also has id 0. What tells a separator from it is the null text,
// together with the popup index left at -1.
constexpr CItem kSeparator { 0, nullptr };

// The part of a text after the tab only shows the shortcut; FindAccelerator does not read it. A
// changed shortcut therefore has to be edited twice, here and in kAccelerators, as with Ctrl+O,
// which is written in this text and bound to 32924 there.
const CItem kFileItems[] = {
    { 32924, "&Open Dicom file ...\tCtrl+O" },
    { 32925, "Open Dicom &directory ...\tCtrl+D" },
    kSeparator,
    { 32930, "&Close study" },
    { 32931, "Close &views" },
    kSeparator,
    { 32922, "Open previous study\tCtrl+Alt+Up" },
    { 32923, "Open next study\tCtrl+Alt+Down" },
    { 3681, "Bookmark\tCtrl+Alt+B" },
    { 3682, "Restore\tCtrl+Alt+R" },
    kSeparator,
    { 33018, "&Print ...\tCtrl+P" },
    kSeparator,
    { 33035, "Sign O&n ..." },
    { 33036, "Sign O&ff" },
    { 32970, "&Empty cache" },
    { 33100, "Connect to collaboration ...\tCtrl+Alt+C" },
    kSeparator,
    { 57616, "Recent file" },
    kSeparator,
    { 32932, "&Quit\tCtrl+Q" },
};

// The two rows with a third value open submenus: their id is 0 and the value is the PopupIndex of
// the popup to show.
const CItem kViewItems[] = {
    { 32850, "Tem&plates" },
    { 32856, "&Window/Level" },
    { 32857, "&Annotation tools" },
    { 32851, "&Grid layouts" },
    { 32858, "&Link control" },
    { 32859, "&Cine control" },
    { 32852, "&Tile layouts" },
    { 32854, "Tool&box" },
    { 32855, "&Orientation tools" },
    { 32853, "Stan&dard toolbar" },
    { 32861, "&Status bar" },
    kSeparator,
    { 33019, "Show &annotations\tF9" },
    { 33020, "Show calibation rulers\tAlt+F9" },
    { 33021, "Show ima&ge info\tF10" },
    { 33022, "Show &orientation\tF11" },
    { 33023, "Show orientation cube\tAlt+F11" },
    { 33024, "Show localizer lines" },
    { 33025, "Show a&nnotation indices" },
    { 33026, "Show ti&ck marks" },
    kSeparator,
    { 33027, "Full &screen\tF5" },
    kSeparator,
    { 33011, "Thumbnail &panel\tAlt+T" },
    { 33012, "&Layout manager\tF6" },
    { 33013, "&Info panel\tF7" },
    { 33014, "Show report panel\tF8" },
    { 33015, "Show study panel\tF2" },
    { 33016, "Show archive panel\tCtrl+F2" },
    { 33394, "Show local studies\tCtrl+Alt+Shift+F2" },
    { 0, "Keep on top", kCardsOnTop },
    kSeparator,
    { 3393, "Hide report panel" },
    { 3394, "Show full report panel" },
    { 3395, "Show compact report panel" },
    { 0, "&Dictation", kDictation },
};

// Commands and submenus are mixed here. A reader of the table has to look at the popup index
// before it takes the id for a command, since the Zoom, Apply and Cine rows all carry id 0.
const CItem kImageItems[] = {
    { 32830, "Fit to &window\tCtrl+F" },
    { 0, "&Zoom", kZoom },
    { 1049, "&Actual size\tCtrl+Alt+A" },
    { 1051, "Image &position" },
    { 1052, "Image &orientation" },
    { 32812, "Reset" },
    kSeparator,
    { 33030, "&Nearest pixel" },
    { 33031, "&Bilinear interpolation" },
    kSeparator,
    { 1070, "Flip &horizontally\tCtrl+H" },
    { 1071, "Flip &vertically\tCtrl+U" },
    { 1072, "Rotate &right\tCtrl+R" },
    { 1073, "Rotate &left\tCtrl+L" },
    kSeparator,
    { 32813, "&Invert" },
    { 32814, "&Greyscale" },
    { 1053, "&Window/Level" },
    { 1093, "Light settings" },
    { 1096, "Add current setting" },
    { 1097, "Remove current setting" },
    { 0, "Apply to selected images", kApply },
    kSeparator,
    { 0, "&Cine", kCine },
    kSeparator,
    { 33080, "Copy image to clipboard\tCtrl+Shift+C" },
    { 33106, "Save image ...\tCtrl+Shift+I" },
    { 33107, "Save series ...\tCtrl+Shift+S" },
    { 1016, "Remove selected image\tDel" },
};

// Six of these rows lead one level deeper, so the grid layouts, for instance, are reached as
// Settings, then kGridLayout, then the command.
const CItem kSettingsItems[] = {
    { 0, "C&ursor", kCursor },
    { 0, "&Tools", kTools },
    { 0, "&Calibration", kCalibration },
    kSeparator,
    { 0, "&Grid layout", kGridLayout },
    { 0, "T&ile layout", kTileLayout },
    { 0, "C&ells", kCells },
    kSeparator,
    { 32900, "&Multiple monitor" },
    kSeparator,
    { 32875, "&Customize settings ..." },
};

// The show and hide rows name the same key, F12 or Alt+F12, but the key itself sends a different
// command: 32820 or 32821 in kAccelerators. No popup lists those two ids, so ItemText returns null
// for them.
const CItem kSeriesItems[] = {
    { 32901, "&Auto find localizers" },
    { 32902, "&Find all localizers" },
    { 32903, "Find series &localizer" },
    kSeparator,
    { 32815, "Show &localizer lines on selected image" },
    { 32816, "Show &hash marks on selected image" },
    { 32822, "Show lo&calizer lines on all images\tF12" },
    { 32823, "Hide locali&zer lines on all images\tF12" },
    { 32824, "Show hash &marks on all images\tAlt+F12" },
    { 32825, "Hide hash mar&ks on all images\tAlt+F12" },
    kSeparator,
    { 32904, "&Auto split series" },
    { 32905, "&Split all series" },
    { 32906, "S&plit series" },
    { 32907, "Auto &sort series" },
    { 32908, "S&ort all series" },
    { 32909, "So&rt series" },
    kSeparator,
    { 3320, "&Cut series" },
    { 3321, "Join series &forwards" },
    { 3322, "Join series &backwards" },
    { 3323, "&Invert series" },
};

// Command 33100 is listed in the File popup too. ItemText finds that row first, so the two texts
// should be kept alike.
const CItem kCollaborationItems[] = {
    { 33100, "Connect to collaboration ...\tCtrl+Alt+C" },
    { 33101, "&Disconnect\tCtrl+Alt+D" },
    { 33006, "Keep collaboration dialog always on top" },
};

const CItem kHelpItems[] = {
    { 32805, "&Contents" },
    { 32806, "&News" },
    kSeparator,
    { 57664, "&About Quorbex" },
};

// The ratio commands run without a gap, with 1 : 1 at 32838. An enlargement n : 1 is 32837 + n, so
// 3 : 1 is 32840, and a reduction 1 : n is 32839 - n, so 1 : 4 is 32835. The accelerators use the
// same digits: Ctrl with n enlarges and Alt with n reduces.
const CItem kZoomItems[] = {
    { 1048, "Fit image size to window" },
    { 1050, "Reset image size" },
    kSeparator,
    { 32831, "1 : 8" },
    { 32832, "1 : 7" },
    { 32833, "1 : 6" },
    { 32834, "1 : 5" },
    { 32835, "1 : 4" },
    { 32836, "1 : 3" },
    { 32837, "1 : 2" },
    { 32838, "1 : 1" },
    { 32839, "2 : 1" },
    { 32840, "3 : 1" },
    { 32841, "4 : 1" },
    { 32842, "5 : 1" },
    { 32843, "6 : 1" },
    { 32844, "7 : 1" },
    { 32845, "8 : 1" },
};

const CItem kApplyItems[] = {
    { 32870, "&Window/Level" },
    { 32871, "&Invert" },
    { 32872, "&Greyscale" },
    { 32873, "&Zoom factor" },
    { 32874, "&Orientation" },
};

const CItem kCineItems[] = {
    { 1122, "&Play cine" },
    { 1123, "&Stop cine" },
    { 1124, "Show first frame" },
    { 1125, "P&receding frame\tUp" },
    { 1126, "&Next frame\tDn" },
    { 1127, "Show last frame" },
    kSeparator,
    { 1128, "&Cyclic mode" },
    { 1129, "Re&verse mode" },
    { 1131, "&Faster speed" },
    { 1132, "Slo&wer speed" },
    { 1133, "&Link" },
};

const CItem kDictationItems[] = {
    { 1103, "&Play audio" },
    { 1104, "&Stop audio" },
    { 1106, "&Record audio" },
    { 1107, "Delete rest" },
    { 2001, "&Send" },
};

const CItem kCardsOnTopItems[] = {
    { 33001, "Keep layout manager always on top" },
    { 33002, "Keep info panel always on top" },
    { 33003, "Keep report panel always on top" },
    { 33004, "Keep report editor panel always on top" },
    { 33005, "Keep print panel always on top" },
};

// The ids here are spread over two ranges, so a position in the menu cannot be worked out from an
// id by subtraction.
const CItem kCursorItems[] = {
    { 1020, "&Normal\tCtrl+N" },
    { 1021, "&Magnifier\tCtrl+M" },
    { 1022, "&Report attachment" },
    { 1023, "Cine &link" },
    { 1024, "Magic &X" },
    { 1025, "&Magic glass\tAlt+M" },
    { 3690, "ROI with &W/L" },
    { 3691, "&Cropping" },
};

const CItem kToolItems[] = {
    { 1030, "&Select" },
    { 1031, "Measure &distance" },
    { 1032, "Measure &angle" },
    { 1033, "Measure &Cobb angle" },
    { 1034, "&Hounsfield value" },
    { 1035, "&Region of interest" },
    { 1036, "&Freehand region" },
    { 1037, "&Text" },
    { 1038, "&Pointer" },
    { 1039, "Report figure &No." },
    { 1040, "Spine &labeling tool" },
};

const CItem kCalibrationItems[] = {
    { 33112, "&Image" },
    { 33111, "&Monitor" },
};

// The ids go up in steps of 16 to leave the low four bits free for the monitor. "&4 up" on monitor
// 2 is 33264 + 2 = 33266, and the last row reaches 33360 + 15 = 33375, the upper end of
// IsGridLayoutCommand. Only the ids for monitor 0 are listed, so the low bits must be cleared
// before ItemText can find a text. A new row has to keep the step of 16.
const CItem kGridLayoutItems[] = {
    { 33200, "&1 up" },
    { 33216, "&2 up" },
    { 33232, "3 up &horizontally" },
    { 33248, "3 up &vertically" },
    { 33264, "&4 up" },
    { 33280, "&6 up" },
    { 33296, "&9 up" },
    { 33312, "12 &up" },
    { 33328, "16 u&p" },
    { 33344, "&Custom ..." },
    { 33360, "&Tile across monitors" },
};

// Unlike the grid layouts, these ids follow each other directly and have no room for a monitor
// number.
const CItem kTileLayoutItems[] = {
    { 33040, "&No tile" },
    { 33041, "2 tiles &horizontally" },
    { 33042, "2 tiles &vertically" },
    { 33043, "&4 tiles" },
    { 33044, "6 tiles &landscape" },
    { 33045, "6 tiles &portrait" },
    { 33046, "&9 tiles" },
    { 33047, "12 tiles l&andscape" },
    { 33048, "12 tiles p&ortrait" },
    { 33049, "&Custom ..." },
};

// The join ids do not follow the order of the rows: right is 33052 and left is 33053. The split
// ids do run in row order, starting with left at 33056.
const CItem kCellItems[] = {
    { 33053, "Join selected cell &left" },
    { 33052, "Join selected cell &right" },
    { 33054, "Join selected cell &up" },
    { 33055, "Join selected cell &down" },
    kSeparator,
    { 33056, "Split selected cell &left" },
    { 33057, "Split selected cell &right" },
    { 33058, "Split selected cell &up" },
    { 33059, "Split selected cell &down" },
};

// The study popups hold the main menu's popups as submenus.
const CItem kStudyItems[] = {
    { 0, "&File", kFile },
    { 0, "&View", kView },
    { 0, "&Image", kImage },
    { 0, "&Settings", kSettings },
    { 0, "Se&ries", kSeries },
    { 0, "C&ollaboration", kCollaboration },
    { 0, "&Help", kHelp },
};

const CItem kViewerImageItems[] = {
    { 33396, "Send image to server" },
    { 33397, "Send series to server" },
    { 33398, "Delete image" },
    { 33399, "Delete series" },
};

// This popup serves both the card frame menu and the context menus of the cards, because TopLevel
// gives the same list for them.
const CItem kCardFrameItems[] = {
    { 33010, "&Close" },
    { 33000, "&Keep on top" },
};

// The count comes from the array itself, so adding a row to a table needs no other change. The
// argument has to be the array's own name; std::size does not compile for a plain pointer.
#define QB_POPUP(title, items)                                                                     \
    {                                                                                              \
        title, items, std::size(items)                                                             \
    }

// The rows stand in the order of PopupIndex, and a new popup goes into both at the same place.
// ItemText also searches in this order, which decides whose text is returned when a command is in
// two popups.
const CPopup kPopups[] = {
    QB_POPUP("&File", kFileItems),
    QB_POPUP("&View", kViewItems),
    QB_POPUP("&Image", kImageItems),
    QB_POPUP("&Settings", kSettingsItems),
    QB_POPUP("Se&ries", kSeriesItems),
    QB_POPUP("C&ollaboration", kCollaborationItems),
    QB_POPUP("&Help", kHelpItems),
    QB_POPUP("&Zoom", kZoomItems),
    QB_POPUP("Apply to selected images", kApplyItems),
    QB_POPUP("&Cine", kCineItems),
    QB_POPUP("&Dictation", kDictationItems),
    QB_POPUP("Keep on top", kCardsOnTopItems),
    QB_POPUP("C&ursor", kCursorItems),
    QB_POPUP("&Tools", kToolItems),
    QB_POPUP("&Calibration", kCalibrationItems),
    QB_POPUP("&Grid layout", kGridLayoutItems),
    QB_POPUP("T&ile layout", kTileLayoutItems),
    QB_POPUP("C&ells", kCellItems),
    QB_POPUP("Study", kStudyItems),
    QB_POPUP("Study", kViewerImageItems),
    QB_POPUP("Panel", kCardFrameItems),
};

#undef QB_POPUP

// Each entry is a PopupIndex to be passed to Popup. kStudyItems repeats these seven as submenus,
// so a popup added to the main menu has to be added there as well if the study menus are to offer
// it.
const int kMainTopLevel[] = { kFile, kView, kImage, kSettings, kSeries, kCollaboration, kHelp };
// A study menu has a single popup at its top, and the main menu's popups open from inside it.
const int kStudyTopLevel[] = { kStudy };
const int kViewerImagesTopLevel[] = { kViewerImages };
const int kCardFrameTopLevel[] = { kCardFrame };

constexpr UINT kVkUp = 38;
constexpr UINT kVkDown = 40;
constexpr UINT kVkEscape = 27;
// F1 has the key code 112, so Fn is 111 + n and F12 is 123. The number must start at 1: kVkF(0)
// would give 111, which is kVkDivide.
constexpr UINT kVkF(int n)
{
    return 111 + static_cast<UINT>(n);
}
// This and the next two are the codes of the numeric keypad's keys; the same signs on the main
// part of the keyboard have other codes.
constexpr UINT kVkDivide = 111;
constexpr UINT kVkAdd = 107;
constexpr UINT kVkSubtract = 109;
// Short names that keep the table below readable. They are separate bits to be joined with |, so C
// | A | S is 0x08 + 0x10 + 0x04 = 0x1C.
constexpr BYTE C = FCONTROL;
constexpr BYTE A = FALT;
constexpr BYTE S = FSHIFT;

// Letters and digits are given by their character, which equals the virtual key code only for
// capital letters, so a small letter here would stand for another key. No pair of key and flags
// occurs twice, so the order of rows has no effect; a duplicate added later would never be
// reached. Two keys may share a command, as Ctrl+1 and Alt+1 do with 32838.
const CAccelerator kAccelerators[] = {
    // File, study and server commands.
    { 'O', C, 32924 },
    { 'D', C, 32925 },
    { 'T', C | S, 33070 },
    { 'S', C | A | S, 33392 },
    { 'M', C | A | S, 33395 },
    { kVkUp, C | A, 33103 },
    { kVkDown, C | A, 33102 },
    { 'P', C, 33018 },
    { 'Q', C, 32932 },
    // Cards.
    { 'T', A, 33011 },
    { kVkF(6), 0, 33012 },
    { kVkF(7), 0, 33013 },
    { kVkF(8), 0, 33014 },
    { kVkF(2), 0, 33015 },
    { kVkF(2), C, 33016 },
    { kVkF(2), C | A | S, 33394 },
    // View, modes and layouts.
    { kVkF(9), 0, 33019 },
    { kVkF(9), A, 33020 },
    { kVkF(10), 0, 33021 },
    { kVkF(11), 0, 33022 },
    { kVkF(11), A, 33023 },
    { 'N', C, 1020 },
    { 'M', C, 1021 },
    { 'M', A, 1025 },
    { 'R', C | A | S, 33050 },
    { kVkF(5), 0, 33027 },
    { kVkEscape, 0, 33400 },
    { kVkF(12), 0, 32820 },
    { kVkF(12), A, 32821 },
    { kVkDivide, A, 3320 },
    { kVkAdd, A, 3321 },
    { kVkSubtract, A, 3322 },
    // Images.
    { 'C', C | S, 33080 },
    { 'V', C | S, 33081 },
    { 'I', C | S, 33106 },
    { 'S', C | S, 33107 },
    { 'B', C | A, 3681 },
    { 'R', C | A, 3682 },
    { 'C', C | A, 33100 },
    { 'D', C | A, 33101 },
    // Zoom and transform of the main frames.
    { 'F', C, 32830 },
    { '8', A, 32831 },
    { '7', A, 32832 },
    { '6', A, 32833 },
    { '5', A, 32834 },
    { '4', A, 32835 },
    { '3', A, 32836 },
    { '2', A, 32837 },
    { '1', C, 32838 },
    { '1', A, 32838 },
    { '2', C, 32839 },
    { '3', C, 32840 },
    { '4', C, 32841 },
    { '5', C, 32842 },
    { '6', C, 32843 },
    { '7', C, 32844 },
    { '8', C, 32845 },
    { 'A', C | A | S, 1049 },
    { 'H', C, 1070 },
    { 'U', C, 1071 },
    { 'R', C, 1072 },
    { 'L', C, 1073 },
};

} // namespace

// Picks the list for a menu id and reports its length through count. An id that matches nothing
// leaves the starting values, null and 0, in place.
const int* TopLevel(UINT menuId, std::size_t* count)
{
    const int* list = nullptr;
    std::size_t n = 0;
    switch (menuId) {
    case kMainMenu:
        list = kMainTopLevel;
        n = std::size(kMainTopLevel);
        break;
    case kMasterStudyMenu:
    case kSlaveStudyMenu:
        list = kStudyTopLevel;
        n = std::size(kStudyTopLevel);
        break;
    case kViewerImagesMenu:
        list = kViewerImagesTopLevel;
        n = std::size(kViewerImagesTopLevel);
        break;
    case kCardFrameMenu:
        list = kCardFrameTopLevel;
        n = std::size(kCardFrameTopLevel);
        break;
    default:
        // The cards' context menus have ids of their own but show the card frame's popup: 136, for
        // example, gives the list with kCardFrame and a count of 1.
        if (IsCardContextMenu(menuId)) {
            list = kCardFrameTopLevel;
            n = std::size(kCardFrameTopLevel);
        }
        break;
    }
    // The count may be left out, but the list has no end mark, so a caller that walks it needs the
    // number.
    if (count)
        *count = n;
    return list;
}

const CPopup& Popup(int index)
{
    // An index outside 0 to 20 falls back to the File popup instead of reading past the table. The
    // -1 of a plain command or separator would therefore also yield File, so callers check an
    // item's popup index before they ask for its popup.
    if (index < 0 || static_cast<std::size_t>(index) >= std::size(kPopups))
        index = 0;
    return kPopups[index];
}

const CAccelerator* Accelerators(std::size_t* count)
{
    if (count)
        *count = std::size(kAccelerators);
    return kAccelerators;
}

UINT FindAccelerator(UINT vk, BYTE flags)
{
    // The flags must match exactly, not just be contained: Ctrl+Shift+O has flags 0x0C and does
    // not find the Ctrl+O row with 0x08. The caller must pass only the three modifier bits, as any
    // further bit prevents a match.
    for (const CAccelerator& entry : kAccelerators)
        if (entry.vk == vk && entry.flags == flags)
            return entry.id;
    return 0;
}

const char* ItemText(UINT id)
{
    // The first row in kPopups order with this id and a text wins. The text comes back as stored,
    // with its & marks and the shortcut after the tab, so a caller that shows it elsewhere has to
    // remove them.
    for (const CPopup& popup : kPopups)
        for (std::size_t i = 0; i < popup.count; ++i)
            if (popup.items[i].id == id && popup.items[i].text)
                return popup.items[i].text;
    return nullptr;
}

} // namespace MainMenu
