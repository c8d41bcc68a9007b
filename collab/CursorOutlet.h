// The members' mouse pointers over the shared pages (kind 5): this member's positions are
// collected as short samples and sent once a second; each other member's samples are played
// back over the following second as a moving pointer in the member's colour.
#pragma once

#include "collab/CollabChannel.h"
#include "platform/WinTypes.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QRect;
class QTimer;
class QWidget;
class CCursorOutlet;
class CGridPage;
class CQBPanel;
class CTileView;
struct CCollabPeer;

// The last 30 samples: a full ring overwrites its oldest.
class CSampleRing
{
public:
    static constexpr int kCapacity = 30;

    void Push(const std::string& sample);
    // The oldest sample; empty when none waits.
    std::string Pop();
    void Clear() { m_count = 0; }
    int Count() const { return m_count; }
    // The waiting samples, oldest first, left waiting.
    std::vector<std::string> Peek() const;

private:
    std::array<std::string, kCapacity> m_samples;
    int m_write = 0;
    int m_count = 0;
};

// A pointer record as drawn: its page, the icon's rectangle on the screen, its colour and
// whether its member holds the control.
struct CPointerRecord {
    int page = -1;
    RECT rect {};
    int colour = 0;
    bool control = false;

    bool operator==(const CPointerRecord& other) const
    {
        return page == other.page && rect.left == other.rect.left && rect.top == other.rect.top
            && rect.right == other.rect.right && rect.bottom == other.rect.bottom
            && colour == other.colour && control == other.control;
    }
};

// One other member's pointer.
class CRemotePointer
{
public:
    CRemotePointer(CCollabPeer* peer, CCursorOutlet* outlet);

    // The samples of one "send" message, oldest first; the first playback step runs at once.
    void Receive(const std::vector<std::string>& samples, bool stepTimerRunning);
    // One tenth of the second that the samples cover.
    void Step();
    int GetStep() const { return m_step; }
    int GetPlayedCount() const { return m_played; }
    int WaitingCount() const { return m_ring.Count(); }
    // The last sample taken for showing, whether or not its place exists here.
    const std::string& GetLastShown() const { return m_lastShown; }

    bool IsVisible() const { return m_visible; }
    int GetPage() const { return m_page; }
    // In client coordinates of the page.
    POINT GetPosition() const { return m_position; }
    // The icon's rectangle on the screen.
    RECT GetScreenRect() const { return m_rect; }
    // Index into the colour table; -1 until the member announces one.
    int GetColour() const { return m_colour; }
    void SetColour(int colour) { m_colour = colour; }
    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }
    bool IsSuppressed() const { return m_suppressed; }
    void SetSuppressed(bool suppressed) { m_suppressed = suppressed; }
    bool IsDrawn() const;
    CPointerRecord MakeRecord() const;
    // The icon last drawn goes to the outlet's list of areas to repaint.
    void QueueErase();

private:
    void Apply(const std::string& sample);
    // Shown at a screen point over a displayed page.
    void Show(int pageIndex, CGridPage* page, POINT screen);

    CCollabPeer* m_peer;
    CCursorOutlet* m_outlet;
    CSampleRing m_ring;
    bool m_visible = false;
    int m_page = -1;
    POINT m_position {};
    RECT m_rect {};
    int m_colour = -1;
    bool m_changed = false;
    bool m_suppressed = false;
    int m_step = 10;
    int m_played = 0;
    std::string m_lastShown;
};

class CCursorOutlet : public CCollabChannel
{
public:
    explicit CCursorOutlet(CCollabSession* session);
    ~CCursorOutlet() override;

    BYTE GetKind() const override { return CollabKind::kCursor; }
    void OnReceive(const BYTE* payload, std::size_t length, int sender) override;

    static constexpr int kColourCount = 8;
    static const char* ColourName(int index);
    // The index of a colour name; -1 for a name not in the table.
    static int ColourIndex(const std::string& name);

    void Start();
    void Stop();
    bool IsRunning() const;
    bool IsStepTimerRunning() const;

    // Local pointer samples: over an image tile (its panel position text) and over a panel of a
    // grid page (page index, cell id, the point as fractions of the panel's client area).
    void OnTileSample(POINT screen, const std::string& panelPosition);
    void OnPanelMouseMove(int page, int cell, int x, int y, int width, int height);
    // The mouse moved over a tile view, or over a panel (client points).
    void OnLocalMouseMove(CTileView* view, int x, int y);
    void OnPanelMouseMove(CQBPanel* panel, int x, int y);

    // The displayed page a tile view or panel window lies in; -1 for none.
    static int PageIndexOf(const QWidget* window);
    // Draws the pointers of the window's page that meet it, and keeps them as drawn there.
    void DrawPointerIcons(QPainter& painter, QWidget* window);
    // The areas of the window (its coordinates) to repaint for the pointers of its page.
    std::vector<RECT> DrawPointers(const QWidget* window);
    // The pointer icon of a colour, for a member that holds the control or not.
    static void PaintPointerIcon(QPainter& painter, const QRect& rect, int colour, bool control);
    static constexpr int kIconSize = 16;

    // The session's events 5 (once a second) and 4 (every 100 ms).
    void PointerSend();
    void PointerStep();

    // The least used colour among this member and its peers, the lowest index on ties.
    int ChooseColour() const;
    void SetOwnColour(int colour) { m_ownColour = colour; }
    int GetOwnColour() const { return m_ownColour; }

    void QueueRepaint(const CPointerRecord& record) { m_pendingRepaint.push_back(record); }
    const std::vector<CPointerRecord>& GetPendingRepaint() const { return m_pendingRepaint; }
    int GetRepaintCount() const { return m_repaints; }
    int GetWaitingSamples() const { return m_ring.Count(); }
    std::vector<std::string> PeekSamples() const { return m_ring.Peek(); }
    int GetReceivedCount() const { return m_received; }

private:
    // Whether the screen cursor lies over a shared place; false where the system gives no
    // cursor position.
    bool IsCursorOverSharedPlace() const;
    void RepaintPointers();
    // The records of the pointers drawn now over the page.
    std::vector<CPointerRecord> CurrentRecords(int page) const;

    CSampleRing m_ring;
    bool m_shown = false;
    POINT m_last {};
    std::unique_ptr<QTimer> m_sendTimer;
    std::unique_ptr<QTimer> m_stepTimer;
    std::vector<CPointerRecord> m_pendingRepaint;
    // What each window drew last; keys are only compared, never followed.
    std::map<const QWidget*, std::vector<CPointerRecord>> m_drawn;
    int m_ownColour = -1;
    int m_repaints = 0;
    int m_received = 0;
};
