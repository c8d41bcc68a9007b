/*
 * Turns display settings into text and back, so that one member's settings can be sent, applied at
 * another and restored later. Each item pairs a getter with a setter of the application; rendering
 * joins the items' id and value tokens in the order they were added, and ApplyState walks such a
 * text and hands each value to the item with that id. The snapshot uses the same text, so closing
 * restores settings through the same path as a received message. RefreshAll before a change and
 * SendChanged after it send just the items that differ.
 */
#include "collab/CollabSettingsChannel.h"

#include "app/AppCommands.h"
#include "app/AppFrames.h"
#include "app/AppModality.h"
#include "app/AppModes.h"
#include "app/AppSettings.h"
#include "app/AppStudyDoc.h"
#include "app/AppViewer.h"
#include "base/StateText.h"

#include <cstring>

namespace
{

// The program mode of the calibration ruler tool.
constexpr int kCalibrationRulerMode = 12;

} // namespace

// ---- State items ----

std::string CCollabStateItem::RenderState() const
{
    std::string value;
    RenderValue(value);
    std::string text;
    AppendIntToken(text, m_id);
    AppendStringToken(text, value);
    return text;
}

void CCollabStateItem::SendState()
{
    m_channel->SendText(RenderState());
}

void CCollabStateItem::AppendIfChanged(std::string& text)
{
    // A cleared baseline differs from any rendered state, so a second SendChanged without a
    // RefreshAll between sends every item.
    const std::string state = RenderState();
    if (state != m_baseline)
        text += state;
    m_baseline.clear();
}

void CCollabValueItem::RenderValue(std::string& text) const
{
    AppendIntToken(text, m_get());
}

void CCollabValueItem::ApplyValue(const std::string& value)
{
    const char* cursor = value.c_str();
    int number = 0;
    // The setter is skipped when the value already holds. The comparison is of raw numbers: a
    // received 2 for a flag that reads 1 still reaches the setter.
    if (ParseIntToken(cursor, number) && number != m_get())
        m_set(number);
}

// ---- Channel ----

CCollabSettingsChannel::CCollabSettingsChannel(CCollabSession* session, bool withApplicationItems)
    : CCollabChannel(session)
{
    if (!withApplicationItems)
        return;
    auto add = [this](int id, std::function<int()> get, std::function<void(int)> set) {
        AddItem(std::make_unique<CCollabValueItem>(id, this, std::move(get), std::move(set)));
    };
    auto flag = [](int value) { return value ? TRUE : FALSE; };
    add(
        kAnnotations, [] { return AppViewer().m_showAnnotations ? 1 : 0; },
        [flag](int on) { AppModality().ApplyShowAnnotations(flag(on)); });
    add(
        kCalibrationRulers, [] { return AppViewer().m_showCalibrations ? 1 : 0; },
        [flag](int on) { AppModality().SetShowCalibrationRulers(flag(on)); });
    add(
        kImageInfo, [] { return AppViewer().m_showImageInfo ? 1 : 0; },
        [flag](int on) { AppModality().SetShowImageInfo(flag(on)); });
    add(
        kOrientation, [] { return AppViewer().m_showOrientation ? 1 : 0; },
        [flag](int on) { AppModality().SetShowOrientation(flag(on)); });
    add(
        kOrientationCube, [] { return AppViewer().m_showOrientCube ? 1 : 0; },
        [flag](int on) { AppModality().SetShowOrientCube(flag(on)); });
    add(
        kLocalizerLines, [] { return AppViewer().m_showLocalizers ? 1 : 0; },
        [](int on) {
            // The command can only toggle, so both sides are compared as booleans. With the lines
            // shown, a received 2 passes the item's own test against 1, and an unchecked toggle
            // would hide them.
            if ((on != 0) != (AppViewer().m_showLocalizers != FALSE))
                AppModality().ToggleShowLocalizers();
        });
    // Modes 0 to 2 only: a peer's other number is no mode.
    add(
        kAllLocalizerLines, [] { return AppStudyDoc().m_allLocalizerLines; },
        [](int mode) {
            if (mode >= 0 && mode <= 2)
                AppCommands().SetAllLocalizerLinesMode(mode, FALSE);
        });
    add(
        kAllHashMarks, [] { return AppStudyDoc().m_allHashMarks; },
        [](int mode) {
            // The same command serves both settings; its last argument selects hash marks here and
            // localizer lines above.
            if (mode >= 0 && mode <= 2)
                AppCommands().SetAllLocalizerLinesMode(mode, TRUE);
        });
    add(
        kMouseMode, [] { return AppFrames().m_cursorMode; },
        [](int mode) {
            // The number comes from a peer, so a mode outside 0 to 63 is dropped and the current
            // one stays.
            if (mode >= 0 && mode < 64)
                AppModes().SetCursorMode(mode);
        });
}

void CCollabSettingsChannel::AddItem(std::unique_ptr<CCollabStateItem> item)
{
    m_items.push_back(std::move(item));
}

CCollabStateItem* CCollabSettingsChannel::FindItem(int id) const
{
    // The first match wins: a later item with a duplicate id would be rendered but never receive a
    // value.
    for (const auto& item : m_items)
        if (item->GetId() == id)
            return item.get();
    return nullptr;
}

std::string CCollabSettingsChannel::RenderAll() const
{
    std::string text;
    for (const auto& item : m_items)
        text += item->RenderState();
    return text;
}

void CCollabSettingsChannel::SendAll()
{
    const std::string text = RenderAll();
    if (!text.empty())
        SendText(text);
}

void CCollabSettingsChannel::RefreshAll()
{
    for (const auto& item : m_items)
        item->RefreshBaseline();
}

void CCollabSettingsChannel::SendChanged()
{
    std::string text;
    for (const auto& item : m_items)
        item->AppendIfChanged(text);
    if (!text.empty())
        SendText(text);
}

void CCollabSettingsChannel::ApplyState(const std::string& text)
{
    const char* cursor = text.c_str();
    int id = 0;
    if (!ParseIntToken(cursor, id))
        return;
    std::string value;
    while (ParseStringToken(cursor, value)) {
        // An id without an item has its value read and skipped, so the pairs after it still apply.
        if (CCollabStateItem* item = FindItem(id))
            item->ApplyValue(value);
        // The end of the text and a malformed id both stop here; values applied before stay
        // applied.
        if (!ParseIntToken(cursor, id))
            return;
    }
}

void CCollabSettingsChannel::SaveSnapshot()
{
    m_snapshotTaken = true;
    m_snapshot = RenderAll();
}

void CCollabSettingsChannel::OnConnected()
{
    SaveSnapshot();
    m_redrawPending = false;
}

void CCollabSettingsChannel::OnClosed()
{
    // Read before the snapshot returns: restoring the mouse mode ends any tool.
    const bool calibrating = AppModes().m_toolMode == kCalibrationRulerMode;
    if (m_snapshotTaken)
        ApplyState(m_snapshot);
    // The calibration ruler tool chosen during the session does not outlive it: the
    // annotations are hidden, ending the tool first, as their command does.
    if (calibrating) {
        // This follows the restore on purpose, overriding the mouse mode and annotation setting
        // the snapshot has just brought back.
        AppModes().SetCursorMode(0);
        AppModality().ApplyShowAnnotations(FALSE);
    }
    m_snapshotTaken = false;
    m_snapshot.clear();
    if (m_redrawPending) {
        m_redrawPending = false;
        AppSettings().RedrawAllImages();
    }
}

void CCollabSettingsChannel::OnReceive(const BYTE* payload, std::size_t length, int)
{
    if (!payload || length == 0)
        return;
    // The text ends at the first zero byte or, without one, at the payload's length, so the
    // payload need not be terminated.
    const void* nul = std::memchr(payload, 0, length);
    const std::size_t size
        = nul ? static_cast<std::size_t>(static_cast<const BYTE*>(nul) - payload) : length;
    ApplyState(std::string(reinterpret_cast<const char*>(payload), size));
    m_redrawPending = true;
}
