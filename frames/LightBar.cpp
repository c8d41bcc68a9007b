/*
 * Sets the light window and level of an image through edits, sliders and named presets. CLightBar
 * has the controls and is created anew for an orientation; CLightBarHolder keeps the lasting
 * state, such as the tile, the values and the preset texts. Input goes from a control to the
 * holder's ApplyWindowLevel, which updates the bar and then the tile's panel or, without one, the
 * plug-in in the active cell. In the other direction SetTile calls Refresh, which sets the ranges
 * and reports back through StoreState. Plug-ins exchange a fixed byte record whose writer and
 * reader must agree on every offset.
 */
#include "frames/LightBar.h"

#include "app/AppActive.h"
#include "app/AppCommands.h"
#include "app/AppFrames.h"
#include "app/AppStudyDoc.h"
#include "app/AppViewer.h"
#include "base/TextCompare.h"
#include "data/DcvImage.h"
#include "frames/BarControls.h"
#include "frames/BarHolder.h"
#include "frames/QBMainFrm.h"
#include "frames/WindowLevelDialog.h"
#include "platform/TextCodec.h"
#include "plugins/PluginContainer.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/LightSetting.h"
#include "viewer/TileView.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr UINT kWindowEdit = 1086;
constexpr UINT kWindowSlider = 1087;
constexpr UINT kLevelEdit = 1088;
constexpr UINT kLevelSlider = 1089;
constexpr UINT kListButton = 1093;
constexpr UINT kPresetCombo = 1094;
constexpr UINT kSaveButton = 1096;
constexpr UINT kDeleteButton = 1097;
constexpr LONG kDefaultWindow = 256;
constexpr LONG kDefaultLevel = 128;
constexpr LONG kDefaultWindowMax = 512;
constexpr LONG kDefaultLevelMax = 256;
constexpr int kValueDigits = 6;
constexpr std::size_t kValueRead = 7;
constexpr int kPresetTextLimit = 18;
// The name field runs from byte 20 to byte 1042, which is room for 1023 characters. Byte 1043 ends
// it and the next number starts at 1044.
constexpr std::size_t kRecordNameOffset = 20;
constexpr std::size_t kRecordNameEnd = 1043; // always a terminator

// Writes the low byte first whatever the machine's own byte order: 256 is stored as 00 01 00 00
// and -64 as C0 FF FF FF. The unsigned copy keeps the shifts of negative values well defined.
void PutLong(BYTE* record, std::size_t offset, LONG value)
{
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        record[offset + static_cast<std::size_t>(i)] = static_cast<BYTE>(v >> (8 * i));
}

// Reverses PutLong. Each byte is widened to an unsigned 32-bit value before the shift, so the top
// byte cannot shift into the sign of an int.
LONG GetLong(const BYTE* record, std::size_t offset)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(record[offset + static_cast<std::size_t>(i)]) << (8 * i);
    return static_cast<LONG>(v);
}

CPluginContainer* ActivePluginContainer()
{
    return dynamic_cast<CPluginContainer*>(AppActive().m_pActivePanel);
}

// The values of the plug-in in the active cell; not valid without one or without an answer.
CPluginLightValues AskPlugin()
{
    CPluginContainer* container = ActivePluginContainer();
    if (!container)
        return CPluginLightValues {};
    // The record goes out zeroed except for its size. A plug-in that takes the message but leaves
    // the field at offset 4 untouched is therefore read as not valid.
    BYTE record[kPluginLightRecordSize] = {};
    PutLong(record, 0, static_cast<LONG>(kPluginLightRecordSize));
    if (!container->ForwardToPlugin(kPluginAskMessage, 0, record))
        return CPluginLightValues {};
    return ReadPluginLightRecord(record);
}

int MonitorOf(const CBarHolder* holder)
{
    auto* frame = dynamic_cast<CQBMainFrm*>(holder->GetFrame());
    // Frames other than CQBMainFrm have no monitor index and give -1.
    return frame ? frame->GetMonitorIndex() : -1;
}

// Does nothing when the active panel is not an image panel or has no current tile view.
void FocusActiveImagePanel()
{
    auto* panel = dynamic_cast<CImagePanel*>(AppActive().m_pActivePanel);
    if (CTileView* view = panel ? panel->GetCurrentTileView() : nullptr)
        view->setFocus();
}

} // namespace

// Covers the edits, the sliders and the preset combo but not the buttons. Refresh uses it to pick
// the controls it enables for a plug-in.
BOOL IsLightBarValueControl(UINT id)
{
    return id == kWindowEdit || id == kWindowSlider || id == kLevelEdit || id == kLevelSlider
        || id == kPresetCombo;
}

void WritePluginLightRecord(const CPluginLightValues& values, BYTE* record)
{
    // The caller must supply kPluginLightRecordSize bytes. Zeroing them first also ends the name:
    // a name of 2000 characters is cut to 1023 and the byte after it stays zero.
    std::memset(record, 0, kPluginLightRecordSize);
    PutLong(record, 0, static_cast<LONG>(kPluginLightRecordSize));
    PutLong(record, 4, values.valid ? 1 : 0);
    PutLong(record, 8, values.window);
    PutLong(record, 12, values.level);
    PutLong(record, 16, values.invert ? 1 : 0);
    const std::size_t n = std::min(values.name.size(), kRecordNameEnd - kRecordNameOffset);
    std::memcpy(record + kRecordNameOffset, values.name.data(), n);
    PutLong(record, 1044, values.windowMax);
    PutLong(record, 1048, values.levelMin);
    PutLong(record, 1052, values.levelMax);
}

CPluginLightValues ReadPluginLightRecord(const BYTE* record)
{
    CPluginLightValues values;
    values.valid = GetLong(record, 4) != 0;
    values.window = GetLong(record, 8);
    values.level = GetLong(record, 12);
    values.invert = GetLong(record, 16) != 0;
    const char* name = reinterpret_cast<const char*>(record + kRecordNameOffset);
    const std::size_t limit = kRecordNameEnd - kRecordNameOffset;
    // The bounded length stops a name without a terminator at 1023 characters, before it runs into
    // the number at 1044.
    values.name.assign(name, strnlen(name, limit));
    values.windowMax = GetLong(record, 1044);
    values.levelMin = GetLong(record, 1048);
    values.levelMax = GetLong(record, 1052);
    return values;
}

// ---- Bar ----

CLightBar::CLightBar(CLightBarHolder* holder, int orientation)
    : CT3DialogBar(holder, orientation, holder->IsVerticalForm(orientation))
    , m_pLight(holder)
{
    const Qt::Orientation along = IsVertical() ? Qt::Vertical : Qt::Horizontal;
    auto* windowLabel = new QLabel(QStringLiteral("Window"));
    AddItem(0, windowLabel);
    m_pWindowEdit = new CT3Edit(kWindowEdit);
    m_pWindowEdit->setMaxLength(kValueDigits);
    // Sized for a minus sign and six digits. The level edit below copies this width so the two
    // match.
    m_pWindowEdit->setFixedWidth(
        m_pWindowEdit->fontMetrics().horizontalAdvance(QStringLiteral("-000000")) + 8);
    AddItem(kWindowEdit, m_pWindowEdit, "Set light window");
    m_pWindowSlider = new CT3Slider(kWindowSlider, along);
    AddItem(kWindowSlider, m_pWindowSlider, "Set light window", 1);
    AddGap();
    auto* levelLabel = new QLabel(QStringLiteral("Level"));
    AddItem(0, levelLabel);
    m_pLevelEdit = new CT3Edit(kLevelEdit);
    m_pLevelEdit->setMaxLength(kValueDigits);
    m_pLevelEdit->setFixedWidth(m_pWindowEdit->width());
    AddItem(kLevelEdit, m_pLevelEdit, "Set light level");
    m_pLevelSlider = new CT3Slider(kLevelSlider, along);
    AddItem(kLevelSlider, m_pLevelSlider, "Set light level", 1);
    AddGap();
    m_pCombo = new QComboBox;
    m_pCombo->setEditable(true);
    // Without this, Enter in the edit would add the typed text to the list, which is meant to hold
    // just what FillPresets puts there.
    m_pCombo->setInsertPolicy(QComboBox::NoInsert);
    m_pCombo->lineEdit()->setMaxLength(kPresetTextLimit);
    m_pCombo->setMinimumContentsLength(kPresetTextLimit);
    m_pCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    AddItem(kPresetCombo, m_pCombo, "Light settings");
    AddButton(kListButton, -1, "Light settings", "List");
    AddButton(kSaveButton, -1, "Add current setting", "Save");
    // Qt sends activated and textEdited only for what the user does, so filling the list or
    // selecting from code does not come back as a command.
    QObject::connect(m_pCombo, &QComboBox::activated, this,
        [this] { OnBarCommand(kPresetCombo, CBN_SELCHANGE); });
    QObject::connect(m_pCombo->lineEdit(), &QLineEdit::textEdited, this,
        [this] { OnBarCommand(kPresetCombo, CBN_EDITCHANGE); });
    if (orientation == kBarVertical) {
        m_pWindowSlider->SetReversed(TRUE);
        m_pLevelSlider->SetReversed(TRUE);
    }
    for (CT3Slider* slider : { m_pWindowSlider, m_pLevelSlider }) {
        slider->setSingleStep(1);
        slider->setPageStep(1);
    }
    FillPresets(holder->GetPresetTexts());
    ShowValues(holder->GetWindow(), holder->GetLevel());
    // With no tile this takes the plug-in's values or the defaults, and StoreState writes them
    // into the holder. The holder's tile pointer is not touched, so the tile can be set again
    // afterwards, as Reorient does.
    Refresh(nullptr, TRUE);
}

void CLightBar::SetRanges(LONG windowMax, LONG levelMin, LONG levelMax)
{
    // A plug-in's answer is outside input: a range that ends below its start is refused, the
    // bar keeps the ranges it has (the edits clamp into them).
    if (windowMax < 0 || levelMin > levelMax)
        return;
    if (windowMax != m_windowMax) {
        m_windowMax = windowMax;
        m_pWindowSlider->setRange(0, windowMax);
        // The default maximum of 512 gives a tick every 64. The lower bound of 1 keeps a maximum
        // below 8 from giving an interval of 0.
        m_pWindowSlider->setTickInterval(std::max<LONG>(windowMax / 8, 1));
    }
    if (levelMin != m_levelMin || levelMax != m_levelMax) {
        m_levelMin = levelMin;
        m_levelMax = levelMax;
        m_pLevelSlider->setRange(levelMin, levelMax);
        m_pLevelSlider->setTickInterval(std::max<LONG>((levelMax - levelMin) / 16, 1));
    }
}

// Controls that already show the value are left alone. Setting an edit's text moves its cursor to
// the end, which would disturb someone typing.
void CLightBar::ShowValues(LONG window, LONG level)
{
    const QString w = QString::number(window);
    const QString l = QString::number(level);
    if (m_pWindowEdit->text() != w)
        m_pWindowEdit->setText(w);
    if (m_pLevelEdit->text() != l)
        m_pLevelEdit->setText(l);
    if (m_pWindowSlider->GetPosition() != window)
        m_pWindowSlider->SetPosition(window);
    if (m_pLevelSlider->GetPosition() != level)
        m_pLevelSlider->SetPosition(level);
}

void CLightBar::Refresh(CImageTile* tile, BOOL force)
{
    // An unforced call for the same tile ends here. Callers that know the tile's values have
    // changed must pass force.
    if (!force && tile == m_pTile)
        return;
    m_pTile = tile;
    LONG window = kDefaultWindow;
    LONG level = kDefaultLevel;
    BOOL invert = FALSE;
    BOOL greyscale = FALSE;
    std::string name;
    LONG windowMax = kDefaultWindowMax;
    LONG levelMin = 0;
    LONG levelMax = kDefaultLevelMax;
    // With m_negLevel set, the default level range of 0 to 256 becomes -64 to 320, since 512 / 8
    // is 64.
    if (AppStudyDoc().m_negLevel) {
        levelMin -= 64;
        levelMax += windowMax / 8;
    }
    CDcvImage* image = tile ? tile->GetImage() : nullptr;
    // The tile comes first, then a plug-in with a valid answer, then the defaults set above. An
    // image, if the tile has one, replaces the ranges further down.
    if (tile) {
        window = tile->m_windowWidth;
        level = tile->m_windowCentre;
        invert = tile->m_invert;
        greyscale = tile->m_greyscale;
        name = tile->GetLightSettingName();
    } else if (const CPluginLightValues plugin = AskPlugin(); plugin.valid) {
        window = plugin.window;
        level = plugin.level;
        invert = plugin.invert;
        name = plugin.name;
        // A plug-in range that ends below its start is dropped and the default range stays, while
        // the plug-in's window and level are still used.
        if (plugin.windowMax >= 0 && plugin.levelMin <= plugin.levelMax) {
            windowMax = plugin.windowMax;
            levelMin = plugin.levelMin;
            levelMax = plugin.levelMax;
        }
        for (const QPointer<QWidget>& item : GetItems())
            if (item && IsLightBarValueControl(GetControlId(item)))
                item->setEnabled(true);
    }
    if (image) {
        // The bar's own range (the modality's, or a nice range around the samples), not the
        // samples' range: a level outside what the image holds is still a level to type.
        windowMax = image->GetBarMaxWidth();
        levelMin = image->GetBarLower();
        levelMax = image->GetBarUpper();
    }
    // Ranges come before values, because a slider keeps its position inside the range it has at
    // that moment. The edits and sliders are written only when forced; the holder's copy is
    // updated either way.
    SetRanges(windowMax, levelMin, levelMax);
    if (force)
        ShowValues(window, level);
    m_pLight->StoreState(name, window, level, invert, greyscale);
}

void CLightBar::FillPresets(const std::vector<std::string>& texts)
{
    // Clearing and refilling would send index changes, so signals are blocked. The current text is
    // read before the clear and looked up again afterwards; if it is no longer listed, nothing is
    // selected.
    const QSignalBlocker quiet(m_pCombo);
    const QString typed = m_pCombo->currentText();
    m_pCombo->clear();
    for (const std::string& text : texts)
        m_pCombo->addItem(AnsiToQString(text));
    m_pCombo->setCurrentIndex(m_pCombo->findText(typed));
}

void CLightBar::SelectText(const std::string& text)
{
    const QSignalBlocker quiet(m_pCombo);
    const int index = text.empty() ? -1 : m_pCombo->findText(AnsiToQString(text));
    // An index of -1 alone does not mean that the combo is blank, since it can hold typed text
    // that matches no item. The call ends early for -1 only if the edit is empty too.
    if (index == m_pCombo->currentIndex() && (index >= 0 || m_pCombo->currentText().isEmpty()))
        return;
    m_pCombo->setCurrentIndex(index);
    if (index < 0)
        m_pCombo->setEditText(QString());
}

std::string CLightBar::GetSelectedName() const
{
    // The combo shows display texts, so the shown text is turned back into the plain preset name.
    // This covers typed text as well as a chosen item.
    return LightPresetNameOf(QStringToAnsi(m_pCombo->currentText()));
}

void CLightBar::TakeEditValue(UINT id)
{
    const BOOL isWindow = id == kWindowEdit;
    CT3Edit* edit = isWindow ? m_pWindowEdit : m_pLevelEdit;
    const std::string text = QStringToAnsi(edit->text());
    // Text without a number counts as 0 before the clamp. With a level range of -64 to 320, typing
    // 900 gives 320.
    LONG value = std::atoi(text.c_str());
    value = isWindow ? std::clamp<LONG>(value, 0, m_windowMax)
                     : std::clamp<LONG>(value, m_levelMin, m_levelMax);
    // Written back before the comparison, so an entry out of range is corrected on screen even
    // when the clamped value equals the current one.
    edit->setText(QString::number(value));
    const LONG current = isWindow ? m_pLight->GetWindow() : m_pLight->GetLevel();
    if (value == current)
        return;
    // The values no longer match a named preset. The name is cleared first because
    // ApplyWindowLevel ends by choosing between Save and Delete, which depends on the tile's
    // setting name.
    AppViewer().ClearLightSettingName();
    if (isWindow)
        m_pLight->ApplyWindowLevel(value, m_pLight->GetLevel());
    else
        m_pLight->ApplyWindowLevel(m_pLight->GetWindow(), value);
}

BOOL CLightBar::OnBarCommand(UINT id, UINT notification)
{
    if (id == kWindowEdit || id == kLevelEdit) {
        CT3Edit* edit = id == kWindowEdit ? m_pWindowEdit : m_pLevelEdit;
        if (notification == EN_UPDATE) {
            std::string text = QStringToAnsi(edit->text());
            // The edit is rewritten only when the filter returns true, so accepted typing keeps
            // its cursor place.
            if (FilterNumberText(text, id == kLevelEdit, kValueRead)) {
                edit->setText(AnsiToQString(text));
                ErrorBeep();
            }
        } else if (notification == EN_KILLFOCUS) {
            TakeEditValue(id);
        } else if (notification == BN_CLICKED) {
            // The value is taken before the focus moves to the image. If that move sends
            // EN_KILLFOCUS, TakeEditValue finds the value already current and does nothing more.
            TakeEditValue(id);
            FocusActiveImagePanel();
        }
        return TRUE;
    }
    if (id == kPresetCombo) {
        if (notification == CBN_SELCHANGE) {
            m_pLight->UseLightSetting(GetSelectedName());
        } else if (notification == CBN_EDITCHANGE) {
            // Typing in the combo means that the tile's setting is no longer a named one. Emptying
            // the name before the update turns the button back to Save.
            if (m_pTile)
                m_pTile->SetLightSettingName(std::string());
            m_pLight->UpdateSaveDeleteButton();
        }
        return TRUE;
    }
    return CT3DialogBar::OnBarCommand(id, notification);
}

void CLightBar::OnBarScroll(UINT id, int code)
{
    if (id != kWindowSlider && id != kLevelSlider)
        return;
    const BOOL isWindow = id == kWindowSlider;
    const LONG value = (isWindow ? m_pWindowSlider : m_pLevelSlider)->GetPosition();
    const LONG current = isWindow ? m_pLight->GetWindow() : m_pLight->GetLevel();
    // An unchanged position leaves the preset name alone, so a notification without movement does
    // not unname the setting.
    if (value != current) {
        AppViewer().ClearLightSettingName();
        if (isWindow)
            m_pLight->ApplyWindowLevel(value, m_pLight->GetLevel());
        else
            m_pLight->ApplyWindowLevel(m_pLight->GetWindow(), value);
    }
    // During a drag just the step above runs. Any other code also applies the result through
    // AppCommands, even when the value is unchanged, because the last step of the drag has already
    // stored it.
    if (code != SB_THUMBTRACK && m_pTile)
        AppCommands().ApplyTileWindowLevel(m_pTile->GetPanel(), FALSE);
}

// ---- Holder ----

BOOL CLightBarHolder::CreateBar(int orientation)
{
    // Every new bar starts with "Save".
    m_saveMode = 1;
    // The constructor reads presets and values from this holder and stores its state back into it,
    // so the holder must be usable before the bar exists.
    return InstallBar(new CLightBar(this, orientation));
}

CLightBar* CLightBarHolder::GetLightBar() const
{
    // Gives null while there is no bar, so the callers test it and keep the holder's own state up
    // to date regardless.
    return dynamic_cast<CLightBar*>(GetBar());
}

BOOL CLightBarHolder::Reorient(BOOL force)
{
    if (!CBarHolder::Reorient(force))
        return FALSE;
    // A newly made bar starts without a tile, so the one the holder remembers is given out again.
    AppFrames().SetLightBarsTile(m_pTile);
    return TRUE;
}

void CLightBarHolder::UpdateBar()
{
    CBarHolder::UpdateBar();
    UpdateSaveDeleteButton();
}

void CLightBarHolder::SetTile(CImageTile* tile, BOOL force)
{
    // Stored even without a bar, so that the tile is known when one is created.
    m_pTile = tile;
    if (CLightBar* bar = GetLightBar())
        bar->Refresh(tile, force);
}

void CLightBarHolder::RefreshFromActiveTile(BOOL force)
{
    SetTile(AppActive().GetActiveTile(), force);
    AppFrames().UpdateLightMenuForActiveTile();
}

void CLightBarHolder::RefreshFromTile()
{
    SetTile(m_pTile, TRUE);
}

void CLightBarHolder::ApplyFrameState(CLightBarHolder* other)
{
    if (!other)
        return;
    const int slot = AppViewer().m_currentPresetSlot;
    int position = AppViewer().GetLightPresetListHead(slot);
    while (const CLightSetting* preset = AppViewer().GetNextLightPresetAt(slot, position))
        AddPresetName(preset->m_name, preset->m_protected);
    // The forced refresh loads the tile's own values into this holder, so the other bar's window
    // and level must be set after it.
    SetTile(other->m_pTile, TRUE);
    SetWindowLevel(other->m_window, other->m_level);
}

void CLightBarHolder::StoreState(
    const std::string& name, LONG window, LONG level, BOOL invert, BOOL greyscale)
{
    // Only records what Refresh found and selects the name in the combo. Nothing is applied to the
    // image from here, so a refresh cannot set off a new change.
    m_window = window;
    m_level = level;
    m_invert = invert;
    m_greyscale = greyscale;
    if (CLightBar* bar = GetLightBar())
        bar->SelectText(name.empty()
                ? std::string()
                : LightPresetDisplayText(name,
                    AppViewer().IsProtectedLightPreset(AppViewer().m_currentPresetSlot, name)));
}

BOOL CLightBarHolder::SetWindowLevel(LONG window, LONG level)
{
    // Compared before the members are overwritten. ApplyWindowLevel relies on this result to
    // decide whether there is anything to pass on.
    const BOOL changed = window != m_window || level != m_level;
    m_window = window;
    m_level = level;
    if (CLightBar* bar = GetLightBar())
        bar->ShowValues(window, level);
    return changed;
}

void CLightBarHolder::ApplyWindowLevel(LONG window, LONG level)
{
    // An unchanged pair stops here, which would also end an echo if the same values came back from
    // another bar.
    if (!SetWindowLevel(window, level))
        return;
    if (CImagePanel* panel = m_pTile ? m_pTile->GetPanel() : nullptr) {
        // The plug-in is reached only when the tile gives no panel. It receives the invert flag
        // and the preset name along with the pair, so the record replaces its whole light state.
        panel->UseLightWindowLevel(window, level, TRUE, TRUE, TRUE);
    } else if (CPluginContainer* container = ActivePluginContainer()) {
        CPluginLightValues values;
        values.window = window;
        values.level = level;
        values.invert = m_invert;
        values.name = GetSelectedPreset();
        BYTE record[kPluginLightRecordSize];
        WritePluginLightRecord(values, record);
        container->ForwardToPlugin(kPluginGiveMessage, 0, record);
    }
    UpdateSaveDeleteButton();
    AppViewer().SetLightBarsWindowLevel(MonitorOf(this), window, level);
}

void CLightBarHolder::UseInitialWindowLevel()
{
    // The defaults of 256 and 128 go in first and stand unless the tile's "Initial" preset
    // overwrites them. Without a panel only the bar changes.
    int window = kDefaultWindow;
    int level = kDefaultLevel;
    if (m_pTile)
        m_pTile->GetPresetWindow("Initial", &window, &level);
    SetWindowLevel(window, level);
    if (CImagePanel* panel = m_pTile ? m_pTile->GetPanel() : nullptr) {
        panel->ResetLightWindowLevel(TRUE, TRUE, TRUE);
        AppViewer().SetLightBarsWindowLevel(MonitorOf(this), window, level);
    }
}

void CLightBarHolder::SetInvert(BOOL on)
{
    // Any nonzero value is reduced to TRUE so that the comparisons with the stored flags hold.
    on = on ? TRUE : FALSE;
    const BOOL changed = on != m_invert;
    m_invert = on;
    // The panel is also told when the bar already agrees but the tile's own flag differs. A panel
    // implies a tile, so the inner test can use m_pTile directly.
    if (CImagePanel* panel = m_pTile ? m_pTile->GetPanel() : nullptr)
        if (changed || m_pTile->m_invert != on)
            panel->UseLightInvert(on, TRUE, TRUE, TRUE);
}

void CLightBarHolder::SetGreyscale(BOOL on)
{
    on = on ? TRUE : FALSE;
    const BOOL changed = on != m_greyscale;
    m_greyscale = on;
    // Same rule as in SetInvert: a difference in either the bar's flag or the tile's is enough.
    if (CImagePanel* panel = m_pTile ? m_pTile->GetPanel() : nullptr)
        if (changed || m_pTile->m_greyscale != on)
            panel->UseGreyscale(on, TRUE, TRUE, TRUE);
}

void CLightBarHolder::UseLightSetting(const std::string& given)
{
    std::string name = given;
    if (name == "Initial") {
        UseInitialWindowLevel();
    } else {
        const int slot = AppViewer().m_currentPresetSlot;
        // Node numbers start at 1 and 0 means not found, so node 3 is element 2 of the list.
        const int node = AppViewer().FindLightPresetNode(slot, name);
        if (node) {
            const CLightSetting& preset = AppViewer().LightPresetList(slot)[std::size_t(node) - 1];
            // The stored numbers serve as they are for ordinary presets, and for the two range
            // presets when there is no image to compute them from.
            int window = static_cast<int>(preset.m_window);
            int level = static_cast<int>(preset.m_level);
            CDcvImage* image = m_pTile ? m_pTile->GetImage() : nullptr;
            // The range items always follow the image, whatever numbers they hold.
            if (image && preset.m_name == "Auto Range")
                image->GetBestWindow(&window, &level);
            else if (image && preset.m_name == "Actual Range")
                image->GetActualRangeWindow(&window, &level);
            ApplyWindowLevel(window, level);
        } else {
            name.clear();
        }
    }
    // Comes last because ApplyWindowLevel deals with numbers only. An unknown name was emptied
    // above, so it leaves the setting unnamed instead of keeping the old name.
    AppViewer().SetLightSettingName(name);
}

void CLightBarHolder::UseInitialLightSetting()
{
    UseLightSetting("Initial");
}

void CLightBarHolder::SavePreset()
{
    // Saves the holder's current window and level under the text in the combo, whether typed or
    // chosen.
    AppViewer().AddLightPresetFromBar(GetSelectedPreset(), m_window, m_level);
}

void CLightBarHolder::DeletePreset()
{
    const std::string name = GetSelectedPreset();
    if (!name.empty())
        AppViewer().DeleteLightPreset(name);
}

std::string CLightBarHolder::GetSelectedPreset() const
{
    CLightBar* bar = GetLightBar();
    return bar ? bar->GetSelectedName() : std::string();
}

void CLightBarHolder::RebuildPresetList(int slot)
{
    std::vector<std::string> texts;
    int position = AppViewer().GetLightPresetListHead(slot);
    while (const CLightSetting* preset = AppViewer().GetNextLightPresetAt(slot, position)) {
        // Texts that are empty or already collected are skipped, so each display text appears
        // once.
        const std::string text = LightPresetDisplayText(preset->m_name, preset->m_protected);
        if (!text.empty() && std::find(texts.begin(), texts.end(), text) == texts.end())
            texts.push_back(text);
    }
    std::sort(texts.begin(), texts.end());
    // Both lists are sorted, so equal contents compare equal and the combo is not refilled
    // needlessly.
    if (texts == m_presetTexts)
        return;
    m_presetTexts = texts;
    if (CLightBar* bar = GetLightBar())
        bar->FillPresets(m_presetTexts);
}

void CLightBarHolder::ClearPresetList()
{
    m_presetTexts.clear();
    if (CLightBar* bar = GetLightBar())
        bar->FillPresets(m_presetTexts);
}

void CLightBarHolder::AddPresetName(const std::string& name, BOOL flagged)
{
    const std::string text = LightPresetDisplayText(name, flagged);
    if (text.empty())
        return;
    // The application names presets without regard to case: "lung" saved over "Lung" replaces it.
    m_presetTexts.erase(std::remove_if(m_presetTexts.begin(), m_presetTexts.end(),
                            [&](const std::string& t) {
                                // Plain names are compared, not display texts, so the protected
                                // and unprotected forms of one name also replace each other.
                                return EqualsTextNoCase(LightPresetNameOf(t), name);
                            }),
        m_presetTexts.end());
    m_presetTexts.push_back(text);
    std::sort(m_presetTexts.begin(), m_presetTexts.end());
    if (CLightBar* bar = GetLightBar())
        bar->FillPresets(m_presetTexts);
}

void CLightBarHolder::RemovePresetName(const std::string& name)
{
    // The display text depends on the protected flag, which the caller does not give, so both
    // forms are tried. The first match is removed and the search ends.
    for (BOOL flagged : { FALSE, TRUE }) {
        const std::string text = LightPresetDisplayText(name, flagged);
        auto it = std::find_if(m_presetTexts.begin(), m_presetTexts.end(),
            [&](const std::string& t) { return EqualsTextNoCase(t, text); });
        if (it != m_presetTexts.end()) {
            m_presetTexts.erase(it);
            break;
        }
    }
    if (CLightBar* bar = GetLightBar())
        bar->FillPresets(m_presetTexts);
}

void CLightBarHolder::SelectPresetByName(const std::string& name)
{
    CLightBar* bar = GetLightBar();
    // An empty name clears the combo and the tile's setting name. Any other name is only selected
    // in the combo here; SelectAndUsePreset also gives it to the tile.
    if (name.empty()) {
        if (bar)
            bar->SelectText(std::string());
        if (m_pTile)
            m_pTile->SetLightSettingName(std::string());
        return;
    }
    if (bar)
        bar->SelectText(LightPresetDisplayText(
            name, AppViewer().IsProtectedLightPreset(AppViewer().m_currentPresetSlot, name)));
    UpdateSaveDeleteButton();
}

void CLightBarHolder::SelectAndUsePreset(const std::string& name, BOOL)
{
    SelectPresetByName(name);
    if (m_pTile)
        m_pTile->SetLightSettingName(name);
}

void CLightBarHolder::UpdateSaveDeleteButton()
{
    // A vertical bar keeps the button it was built with.
    if (!GetBar() || GetBarOrientation() == kBarVertical)
        return;
    int mode = 1;
    // The tile's name counts only while this tile is the active one shown; otherwise the plug-in
    // in the active cell is asked. A named setting gives mode 0, Delete, and an unnamed one gives
    // mode 1, Save.
    CImageTile* tile = m_pTile == ShownActiveTile() ? m_pTile : nullptr;
    if (tile) {
        mode = tile->GetLightSettingName().empty() ? 1 : 0;
    } else {
        const CPluginLightValues plugin = AskPlugin();
        mode = plugin.valid && !plugin.name.empty() ? 0 : 1;
    }
    if (mode == m_saveMode)
        return;
    // One button serves both commands by changing its id and text. The id it has now follows from
    // m_saveMode, so that value must match the real button, and CreateBar sets it to 1 for each
    // new bar.
    m_saveMode = mode;
    if (mode == 1) {
        SetItemId(kDeleteButton, kSaveButton);
        SetItemText(kSaveButton, "Save");
    } else {
        SetItemId(kSaveButton, kDeleteButton);
        SetItemText(kDeleteButton, "Delete");
    }
}
