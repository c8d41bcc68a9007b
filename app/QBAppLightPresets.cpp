// The named window/level presets of every modality slot, kept in the profile per modality,
// with the image's own range items that the range menu adds to the current slot.
#include "app/FrameBars.h"
#include "app/ModalitySettings.h"
#include "app/MonitorInfo.h"
#include "app/QBApp.h"
#include "base/ResourceStrings.h"
#include "base/TextCompare.h"
#include "data/DcvImage.h"
#include "frames/BarHolder.h"
#include "frames/QBMainFrm.h"
#include "frames/QBMasterFrm.h"
#include "frames/WindowLevelDialog.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/LightSetting.h"

#include <algorithm>
#include <cstdio>

namespace
{

// Slot 0 stands for "no modality", so presets live in slots 1 to kPresetSlots - 1 and loops over
// the slots start at 1.
constexpr int kPresetSlots = CQBApp::kModalityCount;
constexpr LONG kDefaultWindow = 256;
constexpr LONG kDefaultLevel = 128;
// Also the number of "Initial" names that BuildLightMenu walks, whatever the image holds; window
// pairs past the eighth are ignored.
constexpr int kInitialPairs = 8;
constexpr UINT kAreYouSure = 40008;
constexpr UINT kProtectedOnAdd = 40336;
constexpr UINT kExistingName = 40337;
constexpr UINT kProtectedOnDelete = 40338;
constexpr UINT kAddPresetCaption = 40345;
constexpr UINT kDeletePresetCaption = 40346;

struct BuiltInPreset {
    const char* name;
    LONG window;
    LONG level;
};

// Used only while the profile has no section for the CT slot. A section that exists but holds no
// presets keeps these from coming back.
const BuiltInPreset kComputedTomography[] = {
    { "Base", 250, 45 },
    { "Bone", 4000, 500 },
    { "Crane", 100, 30 },
    { "Lung", 2000, -500 },
    { "Mediastinum", 440, 45 },
    { "Pelvis", 300, 45 },
};

bool IsPresetSlot(int slot)
{
    return slot >= 1 && slot < kPresetSlots;
}

std::string SectionOf(int slot)
{
    return std::string("Modality\\") + CModalitySettings::RowName(slot) + "\\LightSettings";
}

// Index 2 with "Window" gives "LS_2_Window". The longest int and the suffixes used here fit the
// buffer.
std::string EntryName(int index, const char* what)
{
    char name[32];
    std::snprintf(name, sizeof name, "LS_%d_%s", index, what);
    return name;
}

// Gives "Initial", "Initial 1", "Initial 2" and so on; the first has no number.
std::string InitialItemName(int j)
{
    return j == 0 ? std::string("Initial") : "Initial " + std::to_string(j);
}

int CountProfileValues(const std::string& section)
{
    CProfileValueEnum* e = g_app.OpenProfileValueEnum(section.c_str());
    if (!e)
        return 0;
    char name[256];
    int count = 0;
    while (g_app.NextProfileValue(e, name, sizeof name))
        ++count;
    g_app.CloseProfileValueEnum(e);
    return count;
}

} // namespace

// An invalid slot is mapped to list 0, so the reference can always be formed; code that changes a
// list checks the slot first. The outer vector gets its full size at the first call, so later
// calls don't move the lists.
std::vector<CLightSetting>& CQBApp::LightPresetList(int slot)
{
    if (m_lightPresets.size() != size_t(kPresetSlots))
        m_lightPresets.resize(size_t(kPresetSlots));
    return m_lightPresets[size_t(IsPresetSlot(slot) ? slot : 0)];
}

// The result is a position counted from 1, with 0 for "not found" or an invalid slot; subtract 1
// to index the list. Names match without regard to case, so "bone" finds "Bone".
int CQBApp::FindLightPresetNode(int slot, const std::string& name)
{
    if (!IsPresetSlot(slot))
        return 0;
    const std::vector<CLightSetting>& list = LightPresetList(slot);
    for (size_t i = 0; i < list.size(); ++i)
        if (EqualsTextNoCase(list[i].m_name, name))
            return int(i) + 1;
    return 0;
}

void CQBApp::AddLightPreset(
    int slot, const std::string& name, LONG window, LONG level, BOOL isProtected)
{
    if (!IsPresetSlot(slot))
        return;
    std::vector<CLightSetting>& list = LightPresetList(slot);
    // A name already in the list is overwritten in place: it takes the new spelling and values but
    // keeps its position and its protection. The isProtected argument counts only for a new entry.
    if (const int node = FindLightPresetNode(slot, name)) {
        CLightSetting& preset = list[size_t(node) - 1];
        preset.m_name = name;
        preset.m_window = window;
        preset.m_level = level;
        return;
    }
    list.emplace_back(name, window, level, isProtected);
}

void CQBApp::RemoveLightPreset(int slot, const std::string& name)
{
    if (const int node = FindLightPresetNode(slot, name)) {
        std::vector<CLightSetting>& list = LightPresetList(slot);
        // Later presets move down by one, so positions and pointers taken from this list before
        // the call no longer hold.
        list.erase(list.begin() + (node - 1));
    }
}

BOOL CQBApp::IsProtectedLightPreset(int slot, const std::string& name)
{
    if (name.empty())
        return FALSE;
    const int node = FindLightPresetNode(slot, name);
    return node ? LightPresetList(slot)[size_t(node) - 1].m_protected : FALSE;
}

// Start of a walk: pass the result to GetNextLightPresetAt until the position comes back as 0. An
// empty list or an invalid slot gives 0 at once.
int CQBApp::GetLightPresetListHead(int slot)
{
    return IsPresetSlot(slot) && !LightPresetList(slot).empty() ? 1 : 0;
}

// Returns the preset at the position and moves the position on. With three presets, 1 becomes 2, 2
// becomes 3, and 3 becomes 0 along with the last preset. The pointer leads into the list itself,
// so don't add or remove presets while holding it.
const CLightSetting* CQBApp::GetNextLightPresetAt(int slot, int& position)
{
    if (position <= 0 || !IsPresetSlot(slot))
        return nullptr;
    const std::vector<CLightSetting>& list = LightPresetList(slot);
    // The list may have become shorter since the position was handed out; the walk then ends here.
    if (size_t(position) > list.size()) {
        position = 0;
        return nullptr;
    }
    const CLightSetting* preset = &list[size_t(position) - 1];
    position = size_t(position) < list.size() ? position + 1 : 0;
    return preset;
}

int CQBApp::ActiveImageSlot() const
{
    return m_pActiveImage ? ModalityIndex(m_pActiveImage->GetModality().c_str()) : 0;
}

void CQBApp::ClearLightPresets(int slot)
{
    if (!IsPresetSlot(slot))
        return;
    std::vector<CLightSetting> old;
    // The list is emptied before the bars hear of it, while the old names stay readable in the
    // local copy for the loop below.
    old.swap(LightPresetList(slot));
    if (ActiveImageSlot() == slot)
        for (const CLightSetting& preset : old)
            ForEachFrameBar<CLightBarHolder>(CQBMainFrm::kLightBar,
                [&](CLightBarHolder& bar) { bar.RemovePresetName(preset.m_name); });
}

void CQBApp::ClearAllLightPresets()
{
    for (int slot = 1; slot < kPresetSlots; ++slot)
        ClearLightPresets(slot);
}

// Unlike ClearAllLightPresets, this leaves the bars alone and also forgets which slots were read.
// SaveLightPresets then does nothing until a slot is loaded again, so any saving has to come
// before this call.
void CQBApp::DeleteAllLightPresets()
{
    for (int slot = 1; slot < kPresetSlots; ++slot)
        LightPresetList(slot).clear();
    m_lightPresetsRead.clear();
}

void CQBApp::LoadLightPresets(int slot)
{
    if (!IsPresetSlot(slot))
        return;
    ClearLightPresets(slot);
    m_lightPresetsRead.resize(kPresetSlots);
    // Marked even when the profile has no section for the slot, so that a later save may create
    // one.
    m_lightPresetsRead[size_t(slot)] = true;
    const std::string section = SectionOf(slot);
    if (ProfileSectionExists(section.c_str())) {
        // The count is only the profile's word: no more entries are read than the section
        // holds values.
        const int count
            = std::min(GetProfileInt(section.c_str(), "LS_Count", 0), CountProfileValues(section));
        for (int i = 0; i < count; ++i) {
            const std::string id = EntryName(i, "ID");
            // A missing ID reads as "Initial" and is skipped. If LS_Count says 50 but the section
            // holds 7 values (the count and two presets of three values), entries 0 to 6 are tried
            // and the five absent ones drop out here.
            const std::string name = GetProfileString(section.c_str(), id.c_str(), "Initial");
            if (name == "Initial")
                continue;
            const LONG window
                = GetProfileInt(section.c_str(), EntryName(i, "Window").c_str(), kDefaultWindow);
            const LONG level
                = GetProfileInt(section.c_str(), EntryName(i, "Level").c_str(), kDefaultLevel);
            // Unprotected, so the preset is saved again and can be deleted by the user. Of two
            // entries whose names differ only in case, the later one's values win.
            AddLightPreset(slot, name, window, level, FALSE);
        }
    } else if (std::string(CModalitySettings::RowName(slot)) == "CT") {
        for (const BuiltInPreset& preset : kComputedTomography)
            AddLightPreset(slot, preset.name, preset.window, preset.level, FALSE);
    }
    // The name in use may belong to a preset that the reload has just dropped or changed.
    if (ActiveImageSlot() == slot)
        ClearLightSettingName();
}

void CQBApp::LoadAllLightPresets()
{
    for (int slot = 1; slot < kPresetSlots; ++slot)
        LoadLightPresets(slot);
}

void CQBApp::SaveLightPresets(int slot)
{
    // A slot that was never read has an empty list; saving it would write a count of 0 and delete
    // the stored presets.
    if (!IsPresetSlot(slot) || size_t(slot) >= m_lightPresetsRead.size()
        || !m_lightPresetsRead[size_t(slot)])
        return;
    const std::string section = SectionOf(slot);
    // Read before LS_Count is overwritten below, since it tells how many old entries may need
    // deleting.
    const int oldCount = GetProfileInt(section.c_str(), "LS_Count", 0);
    int i = 0;
    for (const CLightSetting& preset : LightPresetList(slot)) {
        // The image's own range items are made anew by BuildLightMenu and stay out of the profile.
        // As i moves only for written presets, the stored numbers have no gaps.
        if (preset.m_protected)
            continue;
        WriteProfileString(section.c_str(), EntryName(i, "ID").c_str(), preset.m_name.c_str());
        WriteProfileInt(section.c_str(), EntryName(i, "Window").c_str(), int(preset.m_window));
        WriteProfileInt(section.c_str(), EntryName(i, "Level").c_str(), int(preset.m_level));
        ++i;
    }
    WriteProfileInt(section.c_str(), "LS_Count", i);
    // Removes what a longer list left behind: with 5 entries before and 3 now, the values of LS_3
    // and LS_4 go.
    for (int j = i; j < oldCount; ++j)
        for (const char* what : { "ID", "Window", "Level" })
            DeleteProfileEntry(section.c_str(), EntryName(j, what).c_str());
}

void CQBApp::SaveAllLightPresets()
{
    for (int slot = 1; slot < kPresetSlots; ++slot)
        SaveLightPresets(slot);
}

// ---- The bars ----

void CQBApp::BuildLightMenu(CImageTile* tile)
{
    CDcvImage* image = tile ? tile->GetImage() : nullptr;
    // Without a tile or an image the slot is 0, for which the add and remove calls below do
    // nothing.
    const int slot = image ? ModalityIndex(image->GetModality().c_str()) : 0;
    if (slot != m_currentPresetSlot)
        ClearLightMenus();
    int actualWidth = kDefaultWindow, actualCentre = kDefaultLevel;
    int autoWidth = kDefaultWindow, autoCentre = kDefaultLevel;
    std::vector<std::pair<int, int>> initial;
    if (image) {
        image->GetActualRangeWindow(&actualWidth, &actualCentre);
        image->GetBestWindow(&autoWidth, &autoCentre);
        for (int j = 0; j < image->GetWindowCount() && j < kInitialPairs; ++j)
            initial.emplace_back(image->GetWindowPair(j).width, image->GetWindowPair(j).centre);
    }
    // An image with no window pair, or whose first pair is 0/0, gets the automatic window as its
    // single "Initial" item; further pairs are dropped with the first.
    if (initial.empty() || (initial[0].first == 0 && initial[0].second == 0))
        initial.assign(1, { autoWidth, autoCentre });
    if (!image)
        initial.assign(1, { kDefaultWindow, kDefaultLevel });
    if (image) {
        // Added as protected, which keeps these items out of the profile and makes
        // DeleteLightPreset refuse them.
        AddLightPreset(slot, "Actual Range", actualWidth, actualCentre, TRUE);
        AddLightPreset(slot, "Auto Range", autoWidth, autoCentre, TRUE);
    } else {
        RemoveLightPreset(slot, "Actual Range");
        RemoveLightPreset(slot, "Auto Range");
    }
    // All eight names are visited, not just those in use. After an image with three pairs, one
    // with a single pair updates "Initial" and removes "Initial 1" and "Initial 2".
    for (int j = 0; j < kInitialPairs; ++j) {
        if (size_t(j) < initial.size())
            AddLightPreset(slot, InitialItemName(j), initial[size_t(j)].first,
                initial[size_t(j)].second, TRUE);
        else
            RemoveLightPreset(slot, InitialItemName(j));
    }
    // From here on, adding and deleting from the bar act on this slot.
    m_currentPresetSlot = slot;
    ShowLightPresets(slot);
    UpdateLightBars(tile);
}

void CQBApp::AddLightPresetAndShow(
    const std::string& name, LONG window, LONG level, BOOL isProtected, BOOL show)
{
    AddLightPreset(m_currentPresetSlot, name, window, level, isProtected);
    if (show)
        ForEachFrameBar<CLightBarHolder>(CQBMainFrm::kLightBar,
            [&](CLightBarHolder& bar) { bar.AddPresetName(name, isProtected); });
}

void CQBApp::RemoveLightPresetAndHide(const std::string& name, BOOL hide)
{
    RemoveLightPreset(m_currentPresetSlot, name);
    if (hide)
        ForEachFrameBar<CLightBarHolder>(
            CQBMainFrm::kLightBar, [&](CLightBarHolder& bar) { bar.RemovePresetName(name); });
}

void CQBApp::AddLightPresetFromBar(const std::string& given, LONG window, LONG level)
{
    const char* caption = LoadResourceString(kAddPresetCaption);
    std::string name = given;
    // A protected name can't be overwritten from the bar; emptying it makes the loop below ask for
    // another.
    if (IsProtectedLightPreset(m_currentPresetSlot, name)) {
        ClearLightSettingName();
        name.clear();
    }
    // Skipped when the given name is usable. Otherwise it ends with a usable name, a cancelled
    // dialog or an empty entry; a protected name is reported and asked for again.
    while (name.empty()) {
        CWindowLevelDlg dialog(window, level);
        if (DoModalDialog(&dialog) != IDOK)
            return;
        name = dialog.GetName();
        if (IsProtectedLightPreset(m_currentPresetSlot, name)) {
            MessageBox(FormatResourceString(kProtectedOnAdd, name).c_str(), caption, MB_ICONSTOP);
            name.clear();
        } else if (name.empty()) {
            return; // nothing typed: the dialog would only come again
        }
    }
    // On "Yes", AddLightPreset overwrites the existing entry rather than adding a second one.
    if (FindLightPresetNode(m_currentPresetSlot, name)
        && MessageBox(FormatResourceString(kExistingName, name).c_str(), caption,
               MB_YESNO | MB_ICONQUESTION)
            != IDYES)
        return;
    // The preset has to be in the list and on the bars before its name is selected in the next
    // step.
    AddLightPresetAndShow(name, window, level, FALSE, TRUE);
    SetLightSettingName(name);
}

void CQBApp::DeleteLightPreset(const std::string& name)
{
    const char* caption = LoadResourceString(kDeletePresetCaption);
    if (IsProtectedLightPreset(m_currentPresetSlot, name)) {
        MessageBox(FormatResourceString(kProtectedOnDelete, name).c_str(), caption, MB_ICONSTOP);
        return;
    }
    if (MessageBox(LoadResourceString(kAreYouSure), caption, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    RemoveLightPresetAndHide(name, TRUE);
    ClearLightSettingName();
}

void CQBApp::SetLightSettingName(const std::string& name)
{
    auto* panel = dynamic_cast<CImagePanel*>(m_pActivePanel);
    if (panel)
        panel->SetLightSettingName(name, TRUE, FALSE);
    bool first = true;
    ForEachFrameBar<CLightBarHolder>(CQBMainFrm::kLightBar, [&](CLightBarHolder& bar) {
        // With an active image panel, the panel has already taken the name and every bar gets
        // FALSE. Without one, only the first bar gets TRUE, so the request isn't repeated for each
        // frame.
        bar.SelectAndUsePreset(name, first && !panel ? TRUE : FALSE);
        first = false;
    });
}

void CQBApp::ClearLightSettingName()
{
    SetLightSettingName(std::string());
}

std::string CQBApp::GetActiveLightSettingName()
{
    auto* panel = dynamic_cast<CImagePanel*>(m_pActivePanel);
    return panel ? panel->GetLightSettingName() : std::string();
}

void CQBApp::UseLightSetting(const std::string& name)
{
    // The bar of the frame the user works in (the dialog's "Apply" comes from its "List").
    CQBMainFrm* frame = m_pActiveFrame ? m_pActiveFrame : m_pMasterFrame;
    if (frame)
        if (auto* bar = dynamic_cast<CLightBarHolder*>(frame->GetBarHolder(CQBMainFrm::kLightBar)))
            bar->UseLightSetting(name);
}

void CQBApp::SetLightBarsWindowLevel(int monitor, LONG window, LONG level)
{
    for (size_t m = 0; m < m_monitorInfos.size(); ++m) {
        CQBMainFrm* frame = m_monitorInfos[m] ? m_monitorInfos[m]->m_pFrame : nullptr;
        // Passes over the given monitor's own bar. A negative number matches no monitor, so every
        // bar is set.
        if (!frame || int(m) == monitor)
            continue;
        if (auto* bar = dynamic_cast<CLightBarHolder*>(frame->GetBarHolder(CQBMainFrm::kLightBar)))
            bar->SetWindowLevel(window, level);
    }
}

void CQBApp::ShowLightPresets(int slot)
{
    ForEachFrameBar<CLightBarHolder>(
        CQBMainFrm::kLightBar, [slot](CLightBarHolder& bar) { bar.SelectPresetIndex(slot); });
}

void CQBApp::ClearLightMenus()
{
    ForEachFrameBar<CLightBarHolder>(
        CQBMainFrm::kLightBar, [](CLightBarHolder& bar) { bar.ClearPresetSelection(); });
}
