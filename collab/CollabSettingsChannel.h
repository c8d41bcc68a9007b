// The settings channel (kind 7): the display settings every member shows alike (annotations,
// image information, orientation marks, localizer lines and hash marks, the mouse mode). Each
// setting is a state item that writes its value as tokens and applies a received value; the
// channel sends the items' states, applies received ones and keeps this member's own settings
// from the connection on, to give them back when it closes.
#pragma once

#include "collab/CollabChannel.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CCollabSettingsChannel;

class CCollabStateItem
{
public:
    CCollabStateItem(int id, CCollabSettingsChannel* channel)
        : m_id(id)
        , m_channel(channel)
    {
    }
    virtual ~CCollabStateItem() = default;

    // Appends the current value as state-text tokens.
    virtual void RenderValue(std::string& text) const = 0;
    // Takes a received value; a value that does not read changes nothing.
    virtual void ApplyValue(const std::string& value) = 0;

    int GetId() const { return m_id; }
    // The id as an integer token, then the rendered value as one string token.
    std::string RenderState() const;
    void SendState();
    void RefreshBaseline() { m_baseline = RenderState(); }
    // Appends the state when it differs from the baseline; the baseline is cleared either way.
    void AppendIfChanged(std::string& text);

private:
    int m_id;
    CCollabSettingsChannel* m_channel;
    std::string m_baseline;
};

// An item over a getter and a setter of one integer or flag setting.
class CCollabValueItem : public CCollabStateItem
{
public:
    CCollabValueItem(int id, CCollabSettingsChannel* channel, std::function<int()> get,
        std::function<void(int)> set)
        : CCollabStateItem(id, channel)
        , m_get(std::move(get))
        , m_set(std::move(set))
    {
    }

    void RenderValue(std::string& text) const override;
    void ApplyValue(const std::string& value) override;

private:
    std::function<int()> m_get;
    std::function<void(int)> m_set;
};

class CCollabSettingsChannel : public CCollabChannel
{
public:
    // The item ids every member uses.
    enum ItemId {
        kAnnotations = 1,
        kCalibrationRulers = 2,
        kImageInfo = 3,
        kOrientation = 4,
        kOrientationCube = 5,
        kLocalizerLines = 6,
        kAllLocalizerLines = 7,
        kAllHashMarks = 8,
        kMouseMode = 9,
    };

    // With the application's display settings as its items; a test may give its own.
    explicit CCollabSettingsChannel(CCollabSession* session, bool withApplicationItems = true);

    BYTE GetKind() const override { return CollabKind::kSettings; }
    void OnReceive(const BYTE* payload, std::size_t length, int sender) override;

    void AddItem(std::unique_ptr<CCollabStateItem> item);
    CCollabStateItem* FindItem(int id) const;

    std::string RenderAll() const;
    void SendAll();
    void RefreshAll();
    void SendChanged();
    void ApplyState(const std::string& text);
    void SaveSnapshot();
    void OnConnected();
    void OnClosed();

    bool HasSnapshot() const { return m_snapshotTaken; }
    const std::string& GetSnapshot() const { return m_snapshot; }
    // A received state asks for the images to be drawn again once the session ends.
    void MarkRedrawPending() { m_redrawPending = true; }

private:
    std::vector<std::unique_ptr<CCollabStateItem>> m_items;
    bool m_snapshotTaken = false;
    std::string m_snapshot;
    bool m_redrawPending = false;
};
