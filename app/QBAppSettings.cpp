// The settings the application keeps in its members: read once at start-up and again after a
// sign-on, written back in one registry batch at exit, when standby is entered, when the server
// changes and at sign-off.
#include "app/CustomizeSettings.h"
#include "app/MonitorInfo.h"
#include "app/QBApp.h"
#include "base/TextCompare.h"
#include "base/ZoomModeCodes.h"
#include "frames/QBMainFrm.h"
#include "platform/InternetRequest.h"
#include "platform/QtColor.h"
#include "platform/Registry.h"

#include <QGuiApplication>
#include <QPalette>

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace
{

// Indexed by the same colour constants as m_colors and kDefaultColors, so the order of the names
// must match both. A changed name would make a colour already stored under the old one fall back
// to its default.
const char* const kColorKeys[CQBApp::kColorCount]
    = { "FrameBgrCol", "PanelBgrCol", "SplitLineCol", "ImageSelCol", "MultiSelCol", "ImageViewCol",
          "MarkLineCol", "Group_0_Col", "Group_1_Col", "Group_2_Col", "Group_3_Col", "CalibPenCol",
          "AnnotPenCol", "AnnotSelCol", "HashLineCol", "HashShadCol", "OrientPenCol", "InfoOvlyCol",
          "InfoBackCol", "InfoTextCol", "ReportBackCol", "ReportTextCol" };

// Entry 0, the frame background, is the workspace colour and not in this table's use.
const DWORD kDefaultColors[CQBApp::kColorCount] = { 0, 0x000000, 0x555555, 0xFFFFFF, 0x00E0E0,
    0xA0A0A0, 0x00FFFF, 0x0000AA, 0x00AA00, 0xAA00AA, 0xAAAA00, 0x00FFFF, 0x00FF00, 0xFFFF00,
    0x00FF00, 0xCCCC00, 0x00FF00, 0xFFFF00, 0xC0C0C0, 0x000000, 0xC0C0C0, 0x000000 };

// Names, defaults and m_spine.sizes run in parallel: entry i of one belongs to entry i of the
// others, as it does for the four region tables below.
const char* const kSpineSizeKeys[12]
    = { "SpnSizeCH", "SpnSizeCV", "SpnSizeTH", "SpnSizeTV", "SpnSizeLH", "SpnSizeLV", "SpnSizeSH",
          "SpnSizeSV", "SpnSizeCCH", "SpnSizeCCV", "SpnSizeTLH", "SpnSizeTLV" };
// Kept as text because they stand in for a missing registry string and pass through TextToDouble
// just as a stored size does.
const char* const kSpineSizeDefaults[12]
    = { "20", "10", "30", "20", "40", "30", "30", "30", "20", "8", "40", "16" };
const char* const kSpineRegionKeys[4] = { "SpnStringC", "SpnStringT", "SpnStringL", "SpnStringS" };
const char* const kSpineRegionDefaults[4] = { "C", "T", "L", "S" };

// Windows keeps the sound events of programs under these keys of the current user. The event key,
// its .Current subkey with the chosen sound file, and the label key are created separately in
// RegisterSoundEvents.
constexpr const char* kSoundEventKey = "AppEvents\\Schemes\\Apps\\.Default\\SpeechMikeClick";
constexpr const char* kSoundCurrentKey
    = "AppEvents\\Schemes\\Apps\\.Default\\SpeechMikeClick\\.Current";
constexpr const char* kSoundLabelKey = "AppEvents\\EventLabels\\SpeechMikeClick";
constexpr const char* kSoundLabel = "SpeechMike Click";
constexpr const char* kDefaultSound = "start.wav";
// Size in bytes of the buffer that receives the sound's file name, terminator included. A longer
// name does not fit, and the default sound is then used.
constexpr std::size_t kMaxSoundName = 100;

// Section of one modality row in the user's profile. Loading and saving both build it here, so the
// two cannot drift apart.
std::string ModalitySection(int row)
{
    return std::string("Modality\\") + CModalitySettings::RowName(row);
}

// The prefetch values of a row lie in the machine store below "Special", apart from the display
// values of the same row in the user's profile.
std::string PrefetchSubKey(int row)
{
    return std::string("Special\\Modality\\") + CModalitySettings::RowName(row);
}

// The C library's reading of a real, whatever the user's locale: a text that is no number is 0.
double TextToDouble(const std::string& text)
{
    const char* begin = text.c_str();
    // Unlike the C library's functions, from_chars accepts neither leading blanks nor a plus sign,
    // so both are stepped over first.
    while (*begin == ' ' || *begin == '\t')
        ++begin;
    if (*begin == '+')
        ++begin;
    double value = 0;
    // Reading stops at the first character that cannot belong to the number, so "12.5mm" gives
    // 12.5. On text without a number, or with one out of range, from_chars leaves value untouched,
    // and the 0 set above is returned.
    std::from_chars(begin, text.c_str() + text.size(), value);
    return value;
}

// "%f" in the C locale.
std::string DoubleToText(double value)
{
    char buffer[64];
    // Six decimals with a point in any locale, so 0.5 becomes "0.500000" and TextToDouble can read
    // it back. to_chars writes no terminator, which is why the string is built from the start and
    // end pointers.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

// A string value below HKEY_CURRENT_USER; sets *created when the key was new.
HKEY CreateUserKey(const char* path, bool* created)
{
    // A null return means that the key could be neither opened nor created, and *created is then
    // left as it was. A returned key belongs to the caller, who must close it.
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
            KEY_ALL_ACCESS, nullptr, &key, &disposition)
        != ERROR_SUCCESS)
        return nullptr;
    *created = disposition == REG_CREATED_NEW_KEY;
    return key;
}

// Writes the key's unnamed default value, which is where Windows looks for both an event's label
// and its sound file. The byte count of a REG_SZ value includes the terminator, hence the added
// one.
void SetDefaultText(HKEY key, const std::string& text)
{
    RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
        static_cast<DWORD>(text.size() + 1));
}

} // namespace

// An index outside the table gives an empty string and not a null pointer, so the result can be
// used as text without a test.
const char* CAppSettings::ColorKey(int index)
{
    return index >= 0 && index < kColorCount ? kColorKeys[index] : "";
}

// The frame background has no fixed default: it follows m_workspaceColor, which must therefore be
// set before this is asked for that index. An index outside the table gives 0, which is black.
DWORD CAppSettings::DefaultColor(int index)
{
    if (index == kFrameBgrCol)
        return g_app.m_workspaceColor;
    return index >= 0 && index < kColorCount ? kDefaultColors[index] : 0;
}

// ---- Reading ----

void CQBApp::LoadStartupSettings()
{
    // The program's own version is the default, so a profile without an entry counts as one of
    // this version. SaveSettings compares this text before it writes the entry.
    m_versionRead = GetProfileString("General", "Version", kVersionText);
    // The palette can only be asked once the GUI application object exists; without one,
    // m_workspaceColor keeps the value it had. This has to come before the colour loop, where the
    // workspace colour serves as the frame's default.
    if (QGuiApplication::instance()) {
        const QColor c = QGuiApplication::palette().color(QPalette::Dark);
        m_workspaceColor = FromQColor(c);
    }
    m_frameBgrDefault = GetProfileBool("General", "FrameBgrDef", FALSE);
    // The FrameBgrDef flag beats a stored frame colour, so a frame that follows the system takes
    // today's workspace colour even if another was saved. The mask clears the top byte, leaving
    // the three channels with red lowest: 0x0000AA is a dark red.
    for (int i = 0; i < kColorCount; ++i) {
        if (i == kFrameBgrCol && m_frameBgrDefault)
            m_colors[i] = m_workspaceColor;
        else
            m_colors[i] = static_cast<DWORD>(GetProfileInt(
                              "General", kColorKeys[i], static_cast<int>(DefaultColor(i))))
                & 0x00FFFFFF;
    }
    // Worked out again from the colour itself: a stored frame colour that happens to equal the
    // workspace colour also counts as the default from here on and will follow later system
    // changes.
    m_frameBgrDefault = m_colors[kFrameBgrCol] == m_workspaceColor;
    SetPanelBackground(m_colors[kPanelBgrCol]);
    m_proposedReportStates = GetProfileString("General", "ProposedReportStates", "RRDP");
    // Every start begins with standby mode off, whatever was saved.
    m_standbyModeSetting = FALSE;

    m_toolTips = GetProfileBool("General", "ToolTips", TRUE);
    m_antMarker = GetProfileBool("General", "AntMarker", TRUE);
    m_showAnnLabels = GetProfileBool("General", "ShowAnnLabels", TRUE);
    m_showTickMarks = GetProfileBool("General", "ShowTickMarks", FALSE);
    m_centerZoom = GetProfileBool("General", "CenterZoom", TRUE);
    m_negLevel = GetProfileBool("General", "NegLevel", FALSE);
    m_cemaxKludge = GetProfileBool("General", "CemaxKludge", TRUE);
    m_middleButtonStep = GetProfileBool("General", "MiddleButtonStep", TRUE);
    m_slowScroll = GetProfileBool("General", "SlowScroll", FALSE);
    m_enableRecordWarning = GetProfileBool("General", "EnableRecordWarning", TRUE);
    m_showImageInfo = GetProfileBool("General", "ShowImageInfo", FALSE);
    m_showAnnotations = GetProfileBool("General", "ShowAnnotations", TRUE);
    m_showCalibrations = GetProfileBool("General", "ShowCalibrations", FALSE);
    m_showOrientation = GetProfileBool("General", "ShowOrientation", TRUE);
    m_showOrientCube = GetProfileBool("General", "ShowOrientCube", FALSE);
    m_showLocalizers = GetProfileBool("General", "ShowLocalizers", TRUE);

    m_hashmarkDist = GetProfileInt("General", "HashmarkDist", 0);
    m_localizerAngle = GetProfileInt("General", "LocalizerAngle", 10);
    // The cosine is derived from m_localizerAngle, so it must be renewed after the angle has been
    // read.
    UpdateLocalizerCosine();
    ReadMagicXLimits();
    const int packetSize = GetMachineInt("Special", "PacketSize", 0);
    m_fixedPacketSize = packetSize > 0 ? static_cast<DWORD>(packetSize) : 0;
    ApplyPriorityBounds();
    ReadSpineSettings();
    LoadMonitorSettings();
    m_normalByDefault = ReadNormalByDefault();
    LoadAnnotationTextHistory();
    // LoadSettings reads the machine values and modality tables through these same methods after a
    // sign-on, so a value added to one of them is covered on both occasions.
    LoadMachineSettings();
    LoadModalitySettings();
    LoadPrefetchModalitySettings();
    // Prefetching too stays off whatever was saved.
    m_prefetchEnabled = FALSE;
    RegisterSoundEvents(TRUE);
    // Four entries, the same number that SaveStdProfileSettings writes or deletes.
    LoadStdProfileSettings(4);
    LoadMonitorCalibDisclaimer();

    // The working copies and the default row's values are in force until a study's modality
    // selects its own.
    CopyTransferTables();
    // Row 0 is the default row. The tables must have been loaded by now, since the values below
    // are plain copies that do not follow later changes to the tables.
    const CModalitySettings& t = m_modalityTables;
    m_customGridX = t.customGridX[0];
    m_customGridY = t.customGridY[0];
    m_splitLength = t.splitLength[0];
    m_thumbSizeEntry = t.thumbSize[0];
    SetThumbnailSize(t.thumbSize[0]);
    // The table holds the code as stored in the registry, which is converted here to the mode the
    // views work with.
    m_zoomMode = StoredCodeToZoomMode(t.zoomFit[0]);
    m_stretchMode = t.stretch[0];
    m_settingsLoaded = TRUE;
}

// One number carries both the limit and its switch: the sign says whether the limit is on, the
// absolute value is the limit. A stored -10 gives a limit of 10 that is switched off, so the
// number survives while it is unused. A stored 0 reads as off.
void CQBApp::ReadMagicXLimits()
{
    const int limit1 = GetProfileInt("General", "MagicXLimit1", 10);
    const int limit2 = GetProfileInt("General", "MagicXLimit2", 100);
    m_magicX1 = limit1 > 0;
    m_magicXLimit1 = std::abs(limit1);
    m_magicX2 = limit2 > 0;
    m_magicXLimit2 = std::abs(limit2);
}

// Fills m_spine directly from the profile. LoadStartupSettings and LoadSettings both call it, the
// latter before it fills its record.
void CQBApp::ReadSpineSettings()
{
    m_spine.labelType = GetProfileInt("General", "SpnLabelType", 0);
    m_spine.vertebrae = GetProfileInt("General", "SpnVertebrae", 0);
    m_spine.interspace = GetProfileInt("General", "SpnInterspace", 0);
    m_spine.l6 = GetProfileBool("General", "SpnL6", FALSE);
    m_spine.reverse = GetProfileBool("General", "SpnReverse", FALSE);
    m_spine.lines = GetProfileBool("General", "SpnLines", FALSE);
    for (int i = 0; i < 4; ++i)
        m_spine.regions[i]
            = GetProfileString("General", kSpineRegionKeys[i], kSpineRegionDefaults[i]);
    for (int i = 0; i < 12; ++i)
        m_spine.sizes[i]
            = TextToDouble(GetProfileString("General", kSpineSizeKeys[i], kSpineSizeDefaults[i]));
}

// The value is text and not a number: "true" in any case of letters, or a missing entry, gives
// TRUE, and any other text gives FALSE.
BOOL CQBApp::ReadNormalByDefault()
{
    const std::string text = GetProfileString("server\\gui.conf", "isNormalByDefault", "true");
    return EqualsNoCase(text, "true");
}

// Reads the values kept for the machine, plus MultiMonLimit from the user's profile. It runs at
// start-up and again in LoadSettings, so whatever it calls must bear being repeated.
void CQBApp::LoadMachineSettings()
{
    m_disableRangeWarning = GetMachineBool("Special", "DisableRangeWarning", FALSE);
    m_useProxy = GetMachineBool("Special", "UseProxy", TRUE);
    m_speechMikeSupport = GetMachineBool("Special", "SpeechMikeSupport", TRUE);
    m_speechMikeClick = GetMachineBool("Special", "SpeechMikeClick", TRUE);
    m_speechMikeTick = GetMachineBool("Special", "SpeechMikeTick", TRUE);
    m_speechMikeKeepActive = GetMachineBool("Special", "SpeechMikeKeepActive", TRUE);
    m_footPedalPlayHoldDown = GetMachineBool("Special", "FootPedalPlayHoldDown", FALSE);
    m_debugLayout = GetMachineString("Special", "DebugLayout", "");
    LoadMonitorSettings(); // "DebugMonitors", "UsedMonitors", "SplitMonitors", "SplitMonitorsV"
    // The two old values only give the masks their defaults and then go.
    const int domeMode = GetMachineInt("Special", "DebugDomeMode", 0);
    // Both old values have to be read before the masks, for which they are the fallback, and
    // before they are deleted below. A mask that is already stored wins over them. With no colour
    // mask stored, ColorDomeMode set gives 255, the lowest eight bits, and otherwise 0.
    const BOOL colorDome = GetMachineBool("Special", "ColorDomeMode", FALSE);
    m_forcedGreyscaleMonitors
        = static_cast<DWORD>(GetMachineInt("Special", "ForcedGreyscaleMonitors", domeMode));
    m_forcedColorMonitors
        = static_cast<DWORD>(GetMachineInt("Special", "ForcedColorMonitors", colorDome ? 255 : 0));
    DeleteMachineValue("Special", "DebugDomeMode");
    DeleteMachineValue("Special", "ColorDomeMode");
    m_debugAutoRange = GetMachineBool("Special", "DebugAutoRange", FALSE);
    m_disableRangeHeader = GetMachineBool("Special", "DisableRangeHeader", FALSE);
    // How long an answer may stay without a byte before the exchange counts as failed.
    SetInternetStallSeconds(GetMachineInt("Special", "StallSeconds", 60));
    // Held between 100 and 2000000: a stored 50 becomes 100, and a missing entry gives 2000.
    m_printerMemory = std::clamp(GetMachineInt("Special", "PrinterMemory", 2000), 100, 2000000);
    // Zero and negative sizes both end as 0, since a negative number cast to DWORD would turn into
    // a huge size. ApplyPriorityBounds follows once the member is set.
    const int packetSize = GetMachineInt("Special", "PacketSize", 0);
    m_fixedPacketSize = packetSize > 0 ? static_cast<DWORD>(packetSize) : 0;
    ApplyPriorityBounds();
    // At least 1, even if 0 or a negative number is stored. Without an entry the limit is the
    // largest int.
    m_multiMonLimit = std::max(1, GetProfileInt("General", "MultiMonLimit", 0x7FFFFFFF));
}

// Fills the display tables row by row, driven by key lists: each CModalityKey names its registry
// value, the table it belongs to, its default for a row and the function that bounds what was
// stored. A new setting therefore needs an entry in a list and no code here.
void CQBApp::LoadModalitySettings()
{
    CModalitySettings& t = m_modalityTables;
    auto read = [&](const CModalityKey* keys, int count) {
        for (int row = 0; row < CModalitySettings::kRows; ++row) {
            const std::string section = ModalitySection(row);
            for (int k = 0; k < count; ++k) {
                const CModalityKey& key = keys[k];
                // A key without a bound function is not read at all, and its table keeps what it
                // holds.
                if (!key.bound)
                    continue;
                // The stored number goes through the key's bound function before it reaches the
                // table. Both the default and the bound get the row, so they may differ from one
                // modality to another.
                const int stored = GetProfileInt(section.c_str(), key.key, key.defaultOf(row));
                (t.*key.table)[row] = key.bound(stored, row);
            }
        }
    };
    int count = 0;
    const CModalityKey* keys = ModalityDisplayKeys(&count);
    read(keys, count);
    // The read-only keys are loaded like the others, but SaveModalitySettings leaves them out, so
    // a save never creates or changes them.
    keys = ModalityReadOnlyKeys(&count);
    read(keys, count);
    for (int row = 0; row < CModalitySettings::kRows; ++row)
        t.templateName[row] = GetProfileString(
            ModalitySection(row).c_str(), "TemplateName", DefaultTemplateName(row).c_str());
    // Runs after the loops because it works on the complete tables and not on single values.
    ResolveLevelRanges(t);
}

// The same scheme for the prefetch keys, from the machine store. The bound function is called
// without a test here, so every key in this list must have one.
void CQBApp::LoadPrefetchModalitySettings()
{
    CModalitySettings& t = m_modalityTables;
    int count = 0;
    const CModalityKey* keys = ModalityPrefetchKeys(&count);
    for (int row = 0; row < CModalitySettings::kRows; ++row) {
        const std::string subKey = PrefetchSubKey(row);
        for (int k = 0; k < count; ++k) {
            const int stored = GetMachineInt(subKey.c_str(), keys[k].key, keys[k].defaultOf(row));
            (t.*keys[k].table)[row] = keys[k].bound(stored, row);
        }
    }
}

// Empty entries are skipped, which closes gaps: with only File1 and File3 stored, the list has two
// files, and the next save writes them as File1 and File2.
void CQBApp::LoadStdProfileSettings(int entries)
{
    m_recentFiles.clear();
    for (int i = 1; i <= entries; ++i) {
        const std::string key = "File" + std::to_string(i);
        std::string file = GetProfileString("Recent File List", key.c_str(), "");
        if (!file.empty())
            m_recentFiles.push_back(file);
    }
}

// Entries beyond the end of the list are deleted and not just left alone, or files that dropped
// out of the list would return at the next start. List items after the fourth are not stored.
void CQBApp::SaveStdProfileSettings()
{
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string key = "File" + std::to_string(i + 1);
        if (i < m_recentFiles.size())
            WriteProfileString("Recent File List", key.c_str(), m_recentFiles[i].c_str());
        else
            DeleteProfileEntry("Recent File List", key.c_str());
    }
}

// Works in two directions. With TRUE it takes the sound from the profile and creates the Windows
// sound event if it does not exist yet; with FALSE it fetches the sound now set in Windows back
// into m_speechMikeSound and the profile. LoadStartupSettings and LoadSettings use the first,
// SaveSettings the second.
void CQBApp::RegisterSoundEvents(BOOL registerEvent)
{
    if (registerEvent) {
        m_speechMikeSound = GetProfileString("General", "SpeechMikeClick", kDefaultSound);
        // A key that exists keeps what the user made of it.
        bool created = false;
        if (HKEY key = CreateUserKey(kSoundEventKey, &created)) {
            // The current sound is written only together with a new event key. If it were written
            // each time, a sound the user picked in the Windows sound settings would be lost at
            // the next start.
            if (created) {
                SetDefaultText(key, kSoundLabel);
                bool currentCreated = false;
                if (HKEY current = CreateUserKey(kSoundCurrentKey, &currentCreated)) {
                    SetDefaultText(current, m_speechMikeSound);
                    RegCloseKey(current);
                }
            }
            RegCloseKey(key);
        }
        // The label key is checked by itself, so it is restored even when the event key was
        // already there.
        if (HKEY key = CreateUserKey(kSoundLabelKey, &created)) {
            if (created)
                SetDefaultText(key, kSoundLabel);
            RegCloseKey(key);
        }
        return;
    }
    // Stays in force if the key cannot be opened or its value is missing, empty, too long or not
    // of type REG_SZ. The default is then also what goes into the profile.
    std::string sound = kDefaultSound;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSoundCurrentKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        char buffer[kMaxSoundName] = {};
        DWORD type = 0;
        DWORD size = sizeof buffer;
        if (RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size)
                == ERROR_SUCCESS
            && type == REG_SZ && size > 0 && size <= kMaxSoundName)
            sound.assign(buffer, strnlen(buffer, size));
        RegCloseKey(key);
    }
    m_speechMikeSound = sound;
    WriteProfileString("General", "SpeechMikeClick", sound.c_str());
}

// ---- Writing ----

void CQBApp::SaveSettings(BOOL send)
{
    // One write of each store at the end, so that neither a crash nor another process sees
    // half a save.
    {
        // The batch lives only within the inner braces, so it has ended before SendProfile runs
        // below. A write added after the brace would no longer be part of it.
        CRegistryBatch batch;
        // A profile written by another version keeps its text.
        if (m_versionRead == kVersionText)
            WriteProfileString("General", "Version", kVersionText);
        // An empty text means that no letters have been built, and the stored ones are then left
        // alone.
        if (!m_usedMonitors.empty())
            WriteMachineString("Special", "UsedMonitors", m_usedMonitors.c_str());
        WriteMachineInt(
            "Special", "ForcedGreyscaleMonitors", static_cast<int>(m_forcedGreyscaleMonitors));
        WriteMachineInt("Special", "ForcedColorMonitors", static_cast<int>(m_forcedColorMonitors));
        WriteMachineInt("Special", "SplitMonitors", m_splitColumns);
        WriteMachineInt("Special", "SplitMonitorsV", m_splitRows);

        WriteProfileInt("General", "HashmarkDist", m_hashmarkDist);
        WriteProfileInt("General", "LocalizerAngle", m_localizerAngle);
        // The counterpart of ReadMagicXLimits: a limit of 100 that is switched off is stored as
        // -100 and comes back as off with 100.
        WriteProfileInt("General", "MagicXLimit1", m_magicX1 ? m_magicXLimit1 : -m_magicXLimit1);
        WriteProfileInt("General", "MagicXLimit2", m_magicX2 ? m_magicXLimit2 : -m_magicXLimit2);

        WriteProfileBool("General", "ShowImageInfo", m_showImageInfo);
        WriteProfileBool("General", "ShowAnnotations", m_showAnnotations);
        WriteProfileBool("General", "ShowCalibrations", m_showCalibrations);
        WriteProfileBool("General", "ShowOrientation", m_showOrientation);
        WriteProfileBool("General", "ShowOrientCube", m_showOrientCube);
        WriteProfileBool("General", "ShowLocalizers", m_showLocalizers);
        WriteMachineBool("Special", "DisableRangeWarning", m_disableRangeWarning);
        WriteMachineBool("Special", "UseProxy", m_useProxy);
        WriteProfileBool("General", "EnableRecordWarning", m_enableRecordWarning);
        WriteProfileBool("General", "SlowScroll", m_slowScroll);
        WriteProfileBool("General", "MiddleButtonStep", m_middleButtonStep);
        WriteMachineBool("Special", "SpeechMikeSupport", m_speechMikeSupport);
        WriteMachineBool("Special", "SpeechMikeClick", m_speechMikeClick);
        WriteMachineBool("Special", "SpeechMikeTick", m_speechMikeTick);
        WriteMachineBool("Special", "SpeechMikeKeepActive", m_speechMikeKeepActive);
        WriteMachineBool("Special", "FootPedalPlayHoldDown", m_footPedalPlayHoldDown);
        WriteProfileBool("General", "CemaxKludge", m_cemaxKludge);
        WriteProfileBool("General", "NegLevel", m_negLevel);
        WriteProfileBool("General", "CenterZoom", m_centerZoom);
        WriteProfileBool("General", "ShowTickMarks", m_showTickMarks);
        WriteProfileBool("General", "ShowAnnLabels", m_showAnnLabels);
        WriteProfileBool("General", "AntMarker", m_antMarker);
        WriteProfileBool("General", "ToolTips", m_toolTips);

        // Must run inside the batch, as it writes the SpeechMikeClick entry of the profile. That
        // text entry is the sound's name; the switch of the same name lies in the machine store.
        RegisterSoundEvents(FALSE);

        WriteProfileBool("General", "FrameBgrDef", m_frameBgrDefault);
        // The frame colour is stored even when it is the default. At the next load the FrameBgrDef
        // flag decides whether it is used.
        for (int i = 0; i < kColorCount; ++i)
            WriteProfileHex("General", kColorKeys[i], static_cast<int>(m_colors[i]));
        WriteProfileString("General", "ProposedReportStates", m_proposedReportStates.c_str());

        SaveAnnotationTextHistory();
        SaveModalitySettings();
        SavePrefetchModalitySettings();
        SaveAllLightPresets();

        WriteProfileInt("General", "SpnLabelType", m_spine.labelType);
        WriteProfileInt("General", "SpnVertebrae", m_spine.vertebrae);
        WriteProfileInt("General", "SpnInterspace", m_spine.interspace);
        WriteProfileBool("General", "SpnL6", m_spine.l6);
        WriteProfileBool("General", "SpnReverse", m_spine.reverse);
        WriteProfileBool("General", "SpnLines", m_spine.lines);
        for (int i = 0; i < 4; ++i)
            WriteProfileString("General", kSpineRegionKeys[i], m_spine.regions[i].c_str());
        // Sizes are stored with six decimals, so a default of "20" is written back as "20.000000",
        // which reads as the same number.
        for (int i = 0; i < 12; ++i)
            WriteProfileString(
                "General", kSpineSizeKeys[i], DoubleToText(m_spine.sizes[i]).c_str());
        SaveStdProfileSettings();
    }
    // Comes after the batch so that the finished save is in place before the profile is dealt
    // with.
    SendProfile(send);
}

// Mirrors LoadModalitySettings for the display keys and template names. The values were bounded
// when they were loaded and are written as the tables hold them now.
void CQBApp::SaveModalitySettings()
{
    const CModalitySettings& t = m_modalityTables;
    int count = 0;
    const CModalityKey* keys = ModalityDisplayKeys(&count);
    for (int row = 0; row < CModalitySettings::kRows; ++row) {
        const std::string section = ModalitySection(row);
        for (int k = 0; k < count; ++k)
            WriteProfileInt(section.c_str(), keys[k].key, (t.*keys[k].table)[row]);
        WriteProfileString(section.c_str(), "TemplateName", t.templateName[row].c_str());
    }
}

// Uses the same key list and subkeys as LoadPrefetchModalitySettings, so what is written here is
// found again there.
void CQBApp::SavePrefetchModalitySettings()
{
    const CModalitySettings& t = m_modalityTables;
    int count = 0;
    const CModalityKey* keys = ModalityPrefetchKeys(&count);
    for (int row = 0; row < CModalitySettings::kRows; ++row) {
        const std::string subKey = PrefetchSubKey(row);
        for (int k = 0; k < count; ++k)
            WriteMachineInt(subKey.c_str(), keys[k].key, (t.*keys[k].table)[row]);
    }
}

void CQBApp::SaveWindowPositions()
{
    // Counted before the early return, so a call that stores no placement counts too.
    ++m_windowPositionSaves;
    // The dictation and transcription cards keep their own places; they come with their cards,
    // as do the information, explorer, archive, cache and report cards and the layout manager.
    if (m_dictationMode || m_transcriptionMode)
        return;
    CRegistryBatch batch;
    // Entries without a frame have no placement to store and are passed over.
    for (const auto& info : m_monitorInfos)
        if (info->m_pFrame)
            info->m_pFrame->SavePlacement();
}

// ---- Loading into a record ----

void CQBApp::LoadSettings()
{
    auto record = std::make_unique<CCustomizeSettings>();
    LoadAnnotationTextHistory();
    LoadMachineSettings();
    LoadModalitySettings();
    m_prefetchEnabled = FALSE;
    RegisterSoundEvents(TRUE);

    CCustomizeSettings& r = *record;
    r.toolTips = GetProfileBool("General", "ToolTips", TRUE);
    r.antMarker = GetProfileBool("General", "AntMarker", TRUE);
    r.showAnnLabels = GetProfileBool("General", "ShowAnnLabels", TRUE);
    r.showTickMarks = GetProfileBool("General", "ShowTickMarks", FALSE);
    r.centerZoom = GetProfileBool("General", "CenterZoom", TRUE);
    r.negLevel = GetProfileBool("General", "NegLevel", FALSE);
    r.cemaxKludge = GetProfileBool("General", "CemaxKludge", TRUE);
    r.speechMikeSupport = GetMachineBool("Special", "SpeechMikeSupport", TRUE);
    r.speechMikeClick = GetMachineBool("Special", "SpeechMikeClick", TRUE);
    r.speechMikeTick = GetMachineBool("Special", "SpeechMikeTick", TRUE);
    r.speechMikeKeepActive = GetMachineBool("Special", "SpeechMikeKeepActive", TRUE);
    r.footPedalPlayHoldDown = GetMachineBool("Special", "FootPedalPlayHoldDown", FALSE);
    r.middleButtonStep = GetProfileBool("General", "MiddleButtonStep", TRUE);
    r.slowScroll = GetProfileBool("General", "SlowScroll", FALSE);
    r.enableRecordWarning = GetProfileBool("General", "EnableRecordWarning", TRUE);
    const BOOL frameDefault = GetProfileBool("General", "FrameBgrDef", FALSE);
    for (int i = 0; i < kColorCount; ++i) {
        // As at start-up, the flag beats the stored frame colour. DefaultColor returns the
        // workspace colour for this index.
        if (i == kFrameBgrCol && frameDefault)
            r.colors[i] = DefaultColor(i);
        else
            r.colors[i] = static_cast<DWORD>(
                GetProfileInt("General", kColorKeys[i], static_cast<int>(DefaultColor(i))));
    }
    m_proposedReportStates = GetProfileString("General", "ProposedReportStates", "RRDP");
    // Held in locals for now, because they may enter the record only after FillCustomizeRecord has
    // run.
    const int hashmarkDist = GetProfileInt("General", "HashmarkDist", 0);
    const int localizerAngle = GetProfileInt("General", "LocalizerAngle", 10);
    const int packetSize = GetMachineInt("Special", "PacketSize", 0);
    r.packetSize = packetSize > 0 ? static_cast<DWORD>(packetSize) : 0;
    // The spine values and Magic X limits are only stored by the apply: read them in place.
    ReadSpineSettings();
    ReadMagicXLimits();

    // The frames' state, the tables just read and the groups that are never applied.
    FillCustomizeRecord(r,
        CCustomizeSettings::kView | CCustomizeSettings::kLayout | CCustomizeSettings::kImages
            | CCustomizeSettings::kPrefetch | CCustomizeSettings::kCache
            | CCustomizeSettings::kSpine | CCustomizeSettings::kHashMarks);
    // Set after the fill so that the values just read have the last word in the record. Moved
    // above it, they could be replaced by the state from before the sign-on.
    r.hashmarkDist = hashmarkDist;
    r.localizerAngle = localizerAngle;
    r.standbyMode = m_standbyModeSetting;
    r.useProxy = m_useProxy;
    r.tables = m_modalityTables;

    // The current modality's multi-monitor value is passed twice: as its own row holds it, and as
    // Effective resolves it for that row.
    const int slot = m_currentModality;
    ApplySettings(r, CCustomizeSettings::kAllGroups, m_modalityTables.multiMon[slot],
        CModalitySettings::Effective(m_modalityTables.multiMon, slot));
    // Read only after the apply, and before the templates bars are filled again.
    m_normalByDefault = ReadNormalByDefault();
    RefillTemplatesBars();
}
