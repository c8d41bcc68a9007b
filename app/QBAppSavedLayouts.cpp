// Saved layouts: the state texts of the grid pages kept under names in the profile, the
// built-in ones a new profile receives, and the layout chosen for the studies just opened.
#include "app/FrameBars.h"
#include "app/LayoutLearner.h"
#include "app/MonitorInfo.h"
#include "app/QBApp.h"
#include "base/ResourceStrings.h"
#include "base/TextCompare.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "frames/BarHolder.h"
#include "frames/CardWindows.h"
#include "frames/LayoutManager.h"
#include "frames/MonitorCard.h"
#include "frames/QBMainFrm.h"
#include "viewer/CardPanel.h"
#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"
#include "viewer/LayoutRules.h"

#include <algorithm>
#include <string_view>

namespace
{

constexpr const char* kLayoutsSection = "SavedLayouts";
constexpr UINT kAreYouSure = 40008;
constexpr UINT kExistingName = 40337;
constexpr UINT kAddLayoutCaption = 40343;
constexpr UINT kDeleteLayoutCaption = 40344;
constexpr int kLayoutPages = 8;
constexpr int kLayoutNameLength = 100;

struct BuiltInLayout {
    const char* name;
    int rows;
    int columns;
    int tiles; // 0: a series panel per cell
};

const BuiltInLayout kBuiltInLayouts[] = {
    { "1 up stack", 1, 1, 0 },
    { "4 up stack", 2, 2, 0 },
    { "1 up tile", 1, 1, 1 },
    { "4 up tile", 1, 1, 2 },
    { "~  1 series", 1, 1, 0 },
    { "~  2 series landscape", 1, 2, 0 },
    { "~  2 series portrait", 2, 1, 0 },
    { "~  4 series", 2, 2, 0 },
    { "~  6 series landscape", 2, 3, 0 },
    { "~  6 series portrait", 3, 2, 0 },
    { "~  9 series", 3, 3, 0 },
    { "~ 12 series landscape", 3, 4, 0 },
    { "~ 12 series portrait", 4, 3, 0 },
};

// The trailing blank separates the numbers in the layout text, so tokens can simply be joined.
std::string IntToken(int value)
{
    return std::to_string(value) + " ";
}

// The length goes in front, so the text itself may contain blanks: "image" becomes "5 image".
std::string StringToken(std::string_view text)
{
    return IntToken(int(text.size())) + std::string(text);
}

// The inner lines of k parts: their numbers from 2 and their places in ten-thousandths.
std::string SplitList(int parts)
{
    // The row for k parts is k - 2 and holds k - 1 places, so the table serves two to four parts.
    // For three parts the result is "2 2 3333 3 6667 ": two lines, number 2 at 3333 and number 3
    // at 6667. A built-in layout with more than four rows or columns needs another row here.
    static const int kPlaces[][3] = { { 5000 }, { 3333, 6667 }, { 2500, 5000, 7500 } };
    if (parts <= 1)
        return IntToken(0);
    std::string text = IntToken(parts - 1);
    for (int j = 0; j < parts - 1; ++j)
        text += IntToken(j + 2) + IntToken(kPlaces[parts - 2][j]);
    return text;
}

// Line 0 is the start edge, line 1 the end edge, inner line j + 2 follows part j.
int StartLine(int index)
{
    return index == 0 ? 0 : index + 1;
}

int EndLine(int index, int count)
{
    return index == count - 1 ? 1 : index + 2;
}

// Writes the text that ApplySavedLayout passes to LoadLayout for a stored layout. The order of the
// tokens, the brackets and the blanks are all part of the format, so a change here has to match
// what LoadLayout reads.
std::string BuiltInLayoutText(const BuiltInLayout& layout)
{
    const int cells = layout.rows * layout.columns;
    std::string text = "(0 " + IntToken(kLayoutPages);
    for (int page = 0; page < kLayoutPages; ++page) {
        text += "(0 (" + SplitList(layout.rows) + ")(" + SplitList(layout.columns) + ")("
            + IntToken(cells);
        for (int i = 0; i < cells; ++i) {
            // Cells are numbered row by row: with two columns, cell 2 falls in row 1, column 0.
            const int row = i / layout.columns;
            const int column = i % layout.columns;
            // Without tiles the last number runs on from page to page. In a layout of four cells,
            // cell 2 of page 1 gets 1 * 4 + 2 = 6, so its state is "1 1 0 0 0 6".
            const std::string state = layout.tiles
                ? std::to_string(layout.tiles) + " " + std::to_string(layout.tiles) + " 0 0 0 0"
                : "1 1 0 0 0 " + std::to_string(page * cells + i);
            text += IntToken(i) + IntToken(StartLine(column))
                + IntToken(EndLine(column, layout.columns)) + IntToken(StartLine(row))
                + IntToken(EndLine(row, layout.rows)) + "i" + StringToken("image")
                + StringToken(state);
        }
        text += ")0 )";
    }
    // A tiled layout ends with seven groups that pair a page with the one after it, from "0 0 1 0
    // " to "6 0 7 0 ".
    if (layout.tiles)
        for (int a = 0; a < kLayoutPages - 1; ++a)
            text += IntToken(a) + IntToken(0) + IntToken(a + 1) + IntToken(0);
    return text + ")";
}

} // namespace

std::vector<std::pair<std::string, std::string>> CAppLayouts::GetBuiltInLayouts()
{
    std::vector<std::pair<std::string, std::string>> layouts;
    for (const BuiltInLayout& layout : kBuiltInLayouts)
        layouts.emplace_back(layout.name, BuiltInLayoutText(layout));
    return layouts;
}

void CQBApp::LoadSavedLayoutNames()
{
    m_layoutNames.clear();
    std::string text;
    // The defaults are installed only when the section cannot be opened. A section that opens but
    // holds no entries gives an empty list, so layouts the user has deleted do not come back.
    if (ReadSavedLayoutNames(text)) {
        size_t start = 0;
        // ReadSavedLayoutNames ends each name with a line feed, so nothing is left over when the
        // search finds no more.
        for (size_t end = text.find('\n'); end != std::string::npos;
             start = end + 1, end = text.find('\n', start))
            m_layoutNames.push_back(text.substr(start, end - start));
        return;
    }
    InstallDefaultLayouts();
}

void CQBApp::InstallDefaultLayouts()
{
    for (const BuiltInLayout& layout : kBuiltInLayouts)
        if (!FindSavedLayoutName(layout.name))
            WriteSavedLayout(layout.name, BuiltInLayoutText(layout));
}

BOOL CQBApp::ReadSavedLayoutNames(std::string& text)
{
    text.clear();
    CProfileValueEnum* e = OpenProfileValueEnum(kLayoutsSection);
    if (!e)
        return FALSE;
    // One byte more than the longest name, for the terminating null.
    char name[kLayoutNameLength + 1];
    while (NextProfileValue(e, name, sizeof name))
        text += std::string(name) + "\n";
    CloseProfileValueEnum(e);
    return TRUE;
}

void CQBApp::SaveLayoutNameList()
{
    std::string text;
    for (const std::string& name : m_layoutNames)
        text += name + "\n";
    WriteLayoutNameList(text);
}

void CQBApp::WriteLayoutNameList(const std::string& text)
{
    WriteProfileString("EnumAllLayouts", "Enum", text.c_str());
}

// Ignores case and returns a pointer into m_layoutNames, or null. The pointer holds only until
// that list changes, so callers copy the name before they erase or add.
const std::string* CQBApp::FindSavedLayoutName(const std::string& name) const
{
    for (const std::string& entry : m_layoutNames)
        if (EqualsNoCase(entry, name))
            return &entry;
    return nullptr;
}

void CQBApp::GetSavedLayoutNames(std::vector<std::string>& names) const
{
    names = m_layoutNames;
}

BOOL CQBApp::ReadSavedLayout(const std::string& name, std::string& text)
{
    if (name.empty())
        return FALSE;
    text = GetProfileString(kLayoutsSection, name.c_str(), "");
    // An entry with an empty text is told apart from a missing one by a second default.
    if (text.empty() && GetProfileString(kLayoutsSection, name.c_str(), "a") == "a")
        return FALSE;
    return TRUE;
}

// FALSE means that the name was empty or that the user declined to replace an existing layout;
// nothing has been written then.
BOOL CQBApp::WriteSavedLayout(const std::string& name, const std::string& text)
{
    if (name.empty())
        return FALSE;
    if (const std::string* old = FindSavedLayoutName(name)) {
        if (MessageBox(FormatResourceString(kExistingName, name).c_str(),
                LoadResourceString(kAddLayoutCaption), MB_YESNO | MB_ICONQUESTION)
            != IDYES)
            return FALSE;
        // Copied because the erase below makes the pointer stale. The old entry is deleted under
        // its own spelling, which may differ in case from the new name; the new spelling then goes
        // to the end of the list.
        const std::string oldName = *old;
        DeleteProfileEntry(kLayoutsSection, oldName.c_str());
        m_layoutNames.erase(std::find(m_layoutNames.begin(), m_layoutNames.end(), oldName));
    }
    m_layoutNames.push_back(name);
    WriteProfileString(kLayoutsSection, name.c_str(), text.c_str());
    SaveLayoutNameList();
    return TRUE;
}

// An empty name means no layout: the state is reset and the call succeeds. The active panel is
// dropped first, even if the layout then turns out to be missing.
BOOL CQBApp::ApplySavedLayout(const std::string& name)
{
    SetActivePanel(nullptr);
    if (name.empty()) {
        ResetSavedLayout();
        return TRUE;
    }
    // Refuses a nested call that arrives while the pages are still being loaded, so that two
    // layouts do not mix.
    if (m_applyingLayout)
        return FALSE;
    std::string text;
    if (!ReadSavedLayout(name, text))
        return FALSE;
    m_applyingLayout = TRUE;
    if (m_pDisplayPageSet) {
        m_pDisplayPageSet->LoadLayout(text);
        RedrawPageSetPanels(m_pDisplayPageSet);
        // The monitor panel shows the mirror set, which has to be redrawn along with the pages it
        // copies.
        if (m_pMonitorPanel) {
            RedrawPageSetPanels(m_pDisplayPageSet->GetMirrorSet());
            m_pMonitorPanel->InvalidateMonitor();
        }
    }
    m_savedLayoutName = name;
    m_savedLayoutText = text;
    m_savedLayoutInUse = TRUE;
    SelectTemplateOnBars(name);
    m_applyingLayout = FALSE;
    return TRUE;
}

void CQBApp::RedrawPageSetPanels(CGridPageSet* set)
{
    if (!set)
        return;
    CImagePanelIterator it(set);
    while (it.HasMore())
        if (CImagePanel* panel = it.Next())
            panel->RedrawAll();
}

void CQBApp::SaveCurrentLayout(const std::string& given)
{
    std::string name = given;
    if (name.empty()) {
        // The dialog itself refuses a name of blanks.
        CNewLayoutDlg dialog;
        if (DoModalDialog(&dialog) != IDOK || !dialog.IsAccepted())
            return;
        name = dialog.GetName();
    }
    if (!m_pDisplayPageSet)
        return;
    std::string text;
    // The pages are written out before the name is stored, so the saved text is the layout as it
    // stands on the screen.
    m_pDisplayPageSet->WriteState(text, 1);
    if (WriteSavedLayout(name, text)) {
        // Name, text and mark are set before RefillTemplatesBars, which reads them to show the new
        // layout as the one in use.
        m_savedLayoutName = name;
        m_savedLayoutText = text;
        m_savedLayoutInUse = TRUE;
        RefillTemplatesBars();
        CLayoutLearner::Instance().LearnUserLayout();
    } else {
        ClearSavedLayoutState();
    }
}

void CQBApp::DeleteSavedLayout(const std::string& name)
{
    if (name.empty())
        return;
    if (MessageBox(LoadResourceString(kAreYouSure), LoadResourceString(kDeleteLayoutCaption),
            MB_YESNO | MB_ICONQUESTION)
        != IDYES)
        return;
    // Done before the bars are refilled, so that they do not show the deleted layout as the one in
    // use.
    if (m_savedLayoutInUse && m_savedLayoutName == name)
        ResetSavedLayout();
    DeleteProfileEntry(kLayoutsSection, name.c_str());
    if (const std::string* entry = FindSavedLayoutName(name)) {
        const std::string stored = *entry;
        m_layoutNames.erase(std::find(m_layoutNames.begin(), m_layoutNames.end(), stored));
    }
    SaveLayoutNameList();
    RefillTemplatesBars();
    // Rules and learned choices that refer to the name go too; otherwise they could still propose
    // a layout that no longer exists.
    CLayoutRuleList::Instance().RemoveLayout(name);
    CLayoutLearner::Instance().ForgetLayout(name);
}

BOOL CQBApp::IsCurrentLayout(const std::string& name) const
{
    // With no saved layout in use, the empty name is the current one, in line with
    // ApplySavedLayout.
    if (!m_savedLayoutInUse)
        return name.empty() ? TRUE : FALSE;
    return m_savedLayoutName == name ? TRUE : FALSE;
}

BOOL CQBApp::GetCurrentLayoutName(std::string& name) const
{
    name = m_savedLayoutInUse ? m_savedLayoutName : std::string();
    return name.empty() ? FALSE : TRUE;
}

void CQBApp::ClearSavedLayoutState()
{
    m_savedLayoutName.clear();
    m_savedLayoutText.clear();
    m_savedLayoutInUse = FALSE;
}

// Goes further than ClearSavedLayoutState: it also counts the reset and clears the selection on
// the bars.
void CQBApp::ResetSavedLayout()
{
    ClearSavedLayoutState();
    ++m_savedLayoutResets;
    SelectTemplateOnBars(std::string());
}

void CQBApp::SelectTemplateOnBars(const std::string& name)
{
    // The card windows' frame keeps its bar in a holder of its own, apart from the frames visited
    // below. The cast gives null if that holder is absent or of another kind.
    if (m_pCardWindows && m_pCardWindows->m_pFrame)
        if (auto* bar = dynamic_cast<CTemplatesBarHolder*>(
                m_pCardWindows->m_pFrame->GetHolder(CLMFrame::kTemplates)))
            bar->SelectTemplate(name);
    ForEachFrameBar<CTemplatesBarHolder>(
        CQBMainFrm::kTemplatesBar, [&](CTemplatesBarHolder& bar) { bar.SelectName(name); });
}

void CQBApp::RefillTemplatesBars()
{
    const std::string inUse = m_savedLayoutInUse ? m_savedLayoutName : std::string();
    ForEachFrameBar<CTemplatesBarHolder>(CQBMainFrm::kTemplatesBar,
        [&](CTemplatesBarHolder& bar) { bar.FillList(m_layoutNames, inUse); });
}

void CQBApp::NotifyTemplatesChanged()
{
    const std::string inUse = m_savedLayoutInUse ? m_savedLayoutName : std::string();
    ForEachFrameBar<CTemplatesBarHolder>(CQBMainFrm::kTemplatesBar,
        [&](CTemplatesBarHolder& bar) { bar.OnTemplatesChanged(inUse); });
}

// ---- The layout of the studies just opened ----

int CQBApp::GetModalityTemplate(std::string& name)
{
    name.clear();
    if (!m_pStudyDoc)
        return 0;
    const CModalitySettings& t = m_modalityTables;
    // An entry is one mark character followed by the layout's name, and a lone "*" refers to the
    // entry in slot 0. "+4 up stack" gives the name "4 up stack" and the result 1; another mark in
    // front gives 2.
    std::string entry = t.templateName[size_t(GetModalitySlot())];
    if (entry == "*")
        entry = t.templateName[0];
    if (entry.empty())
        return 0;
    // An entry may name a layout deleted since, and counts as none then. A match returns the
    // spelling in the list, not the one in the settings.
    const std::string* found = FindSavedLayoutName(entry.substr(1));
    if (!found)
        return 0;
    name = *found;
    return entry[0] == '+' ? 1 : 2;
}

// Proposes a built-in name by the number of series for each frame, and only for a single open
// study. The names must match the table of built-in layouts, two blanks after "~" included.
std::string CQBApp::ChooseSeriesLayoutName()
{
    if (!m_pStudyDoc || m_pStudyDoc->GetStudies().size() != 1)
        return {};
    int series = 0;
    for (CDcvStudy* study : m_pStudyDoc->GetStudies())
        series += study->GetGroupCount();
    // At least 1, so the division below is sound with no frame open; further frames beyond two are
    // not counted.
    const int frames = std::clamp(CountOpenFrames(), 1, 2);
    // Rounds up so that no series is left over: 5 series on 2 frames make (5 + 1) / 2 = 3, which
    // leads to "~  4 series".
    const int perFrame = (series + frames - 1) / frames;
    const bool portrait = IsMonitorPortrait(0);
    if (perFrame <= 1)
        return "~  1 series";
    if (perFrame == 2)
        return portrait ? "~  2 series portrait" : "~  2 series landscape";
    if (perFrame <= 4)
        return "~  4 series";
    if (perFrame <= 6)
        return portrait ? "~  6 series portrait" : "~  6 series landscape";
    if (perFrame <= 9)
        return "~  9 series";
    // Also serves more than twelve series to a frame; the built-in text numbers the rest on the
    // following pages.
    return portrait ? "~ 12 series portrait" : "~ 12 series landscape";
}

// Tries a learned rule first, then the template of the modality, then the number of series. The
// last step and the rule need learning to be enabled.
BOOL CQBApp::ApplyLayoutFromRules()
{
    const BOOL learning = IsLayoutLearningEnabled();
    std::string name;
    int result = 0;
    if (learning && CLayoutRuleList::Instance().FindLayout(name) && !name.empty())
        result = 2;
    if (!result)
        result = GetModalityTemplate(name);
    if (!result && learning) {
        // A series-count layout the user deleted leaves the series to the count below
        // rather than the screen empty.
        name = ChooseSeriesLayoutName();
        // An empty proposal, as for several open studies, is not found in the list either and
        // leads to the fallback below.
        result = FindSavedLayoutName(name) ? 2 : 0;
    }
    if (!result) {
        if (!learning)
            return FALSE;
        ApplyLayoutToStudies(nullptr, FALSE);
        return TRUE;
    }
    if (!ApplySavedLayout(name))
        return FALSE;
    // A modality entry marked "+" gives 1: its layout has been applied by now, yet the caller gets
    // FALSE and the learner is not told. Only 2 is recorded as an automatic choice.
    if (result != 2)
        return FALSE;
    CLayoutLearner::Instance().NoteAppliedLayout(name, "automatic from rule");
    return TRUE;
}
