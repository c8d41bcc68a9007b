/*
 * Turns button and pedal events of the dictation device into calls on the audio controller, and
 * shows the controller's state on the device. OnSpeechMikeEvent splits an event into group and
 * code and passes it to the handler for buttons or for the foot control. The controller's
 * notifications come back through the listener methods and lead to SetMode, which keeps the
 * controller's two mode flags, the device mode, bit 1 of the busy flags and the standby tick in
 * step. The functions in DictationSteps keep no state of their own.
 */
#include "report/audio/SpeechMike.h"

#include "app/AppDialogs.h"
#include "app/AppLife.h"
#include "app/AppReports.h"
#include "app/AppSettings.h"
#include "app/AppStudyDoc.h"
#include "app/QBWnd.h"
#include "platform/PrivateMessages.h"
#include "platform/SoundEvents.h"

#include <climits>

namespace
{

constexpr WORD kGroupButtons = 1;
constexpr WORD kGroupFootControl = 2;

struct CButton {
    WORD press;
    WORD release;
    int held;
};

// A row pairs a press code with its release code and the value kept in m_heldButton between the
// two: code 6 holds the record button and code 7 lets it go.
constexpr CButton kButtons[] = {
    { 6, 7, CSpeechMike::kHeldRecord },
    { 8, 9, CSpeechMike::kHeldDeleteRest },
    { 10, 11, CSpeechMike::kHeldOther },
    { 12, 13, CSpeechMike::kHeldRewind },
    { 14, 15, CSpeechMike::kHeldForward },
    { 20, 21, CSpeechMike::kHeldPlay },
};

} // namespace

namespace DictationSteps
{

// The unsigned difference stays right when the clock wraps: a press at 0xFFFFFF00 and a release at
// 0x64 are 356 ms apart, a short press that gives -10000. From 501 ms on the result is INT_MIN,
// which stands for the start.
int RewindStep(DWORD pressMs, DWORD timeMs)
{
    return timeMs - pressMs <= kShortPressMs ? -kShortStep : INT_MIN;
}

int ForwardStep(DWORD pressMs, DWORD timeMs)
{
    return timeMs - pressMs <= kShortPressMs ? kShortStep : INT_MAX;
}

void StopWithStep(CAudioController* controller, int step)
{
    controller->Stop(TRUE);
    // The step goes through LONG so that a negative one, such as -2000, keeps its sign when it is
    // cast back. Without a standby window the sound still stops and the step is dropped.
    if (step != 0 && AppLife().m_pStandbyWnd)
        CPrivateMessages::Post(AppLife().m_pStandbyWnd->Target(), WM_APP_FOOT_PEDAL,
            static_cast<WPARAM>(static_cast<LONG>(step)));
}

void SeekRelative(CAudioController* controller, int step)
{
    if (!controller || !controller->HasAudio())
        return;
    // The recording must end first, because the engine refuses a seek while it records.
    if (controller->m_recordMode && controller->m_active)
        controller->Stop(TRUE);
    controller->SeekBy(step);
}

} // namespace DictationSteps

std::unique_ptr<CSpeechMike> CreateSpeechMike(const std::string& devicePath)
{
    auto mike = std::make_unique<CSpeechMike>();
    if (!mike->OpenDevice(devicePath)) {
        mike->CloseDevice();
        return nullptr;
    }
    return mike;
}

CSpeechMike::CSpeechMike()
    : m_pController(AppReports().m_pAudioController)
{
    if (m_pController)
        m_pController->AddListener(this);
    m_tickTimer.setInterval(kTickMs);
    QObject::connect(&m_tickTimer, &QTimer::timeout, [this] { OnTickTimer(); });
}

CSpeechMike::~CSpeechMike()
{
    m_tickTimer.stop();
    if (m_pController)
        m_pController->RemoveListener(this);
    m_device.Close();
}

BOOL CSpeechMike::OpenDevice(const std::string& path)
{
    // A failed open reports whether an earlier registration still stands.
    if (!m_device.Open(path))
        return m_deviceState == kRegistered;
    m_deviceState = kOpened;
    // The callback keeps a plain pointer to this object, so the object must stay at its address
    // while it is registered. If registering fails the state remains opened, and CloseDevice then
    // closes without unregistering.
    if (m_device.Register([this](UINT id, LPARAM event, DWORD timeMs) {
            OnSpeechMikeEvent(id, event, timeMs);
        })) {
        m_deviceState = kRegistered;
        ResetState();
    }
    return m_deviceState == kRegistered;
}

BOOL CSpeechMike::CloseDevice()
{
    if (m_deviceState == kClosed)
        return FALSE;
    if (m_deviceState == kRegistered) {
        // Must run while the state is still registered; SetDeviceMode sends nothing otherwise, and
        // the device would keep its last mode.
        ResetState();
        // On failure the device stays open and registered, so CloseDevice can be called again.
        if (!m_device.Unregister())
            return FALSE;
    }
    m_deviceState = kOpened;
    m_device.Close();
    m_deviceState = kClosed;
    return TRUE;
}

int CSpeechMike::Close()
{
    m_tickTimer.stop();
    return CloseDevice();
}

BOOL CSpeechMike::SetDeviceMode(int mode)
{
    // Without a registered device there is nothing to switch, and that counts as success.
    if (m_deviceState != kRegistered)
        return TRUE;
    return m_device.SetMode(mode);
}

void CSpeechMike::ResetState()
{
    SetMode(FALSE, FALSE);
    m_heldButton = kHeldNone;
}

void CSpeechMike::SetMode(BOOL recordMode, BOOL active)
{
    if (m_pController) {
        m_pController->m_recordMode = recordMode;
        m_pController->m_active = active;
    }
    // Stopped on each change and started again for record standby alone, so a mode with running
    // sound has no tick timer.
    m_tickTimer.stop();
    if (recordMode && active) {
        AppReports().m_dictationBusy |= 2;
        SetDeviceMode(kModeRecording);
    } else if (recordMode) {
        AppReports().m_dictationBusy |= 2;
        m_tickTimer.start();
        SetDeviceMode(kModeRecordStandby);
    } else {
        SetDeviceMode(kModePlay);
        AppReports().m_dictationBusy &= ~2u;
    }
}

void CSpeechMike::PlayClick()
{
    if (!AppSettings().m_speechMikeClick)
        return;
    ++m_clicks;
    SoundEvents::PlayAsync(AppSettings().m_speechMikeSound);
}

// Bit 0 of the busy flags is the engine's mark for playing or recording. A microphone that is not
// the application's current one stays silent.
void CSpeechMike::OnTickTimer()
{
    // No tick over the sound itself.
    if ((AppReports().m_dictationBusy & 1) || AppSettings().m_pSpeechMike.get() != this)
        return;
    if (AppSettings().m_speechMikeClick && AppSettings().m_speechMikeTick)
        PlayClick();
}

void CSpeechMike::OnSourceChanged(CDcvStudy* study)
{
    if (!m_pController || study != m_pController->GetSource())
        SetMode(FALSE, FALSE);
}

void CSpeechMike::OnStopped(BOOL wasRecording)
{
    // With the keep-active setting, or without a controller, the mode follows what has just
    // stopped: a recording leads to record standby, a playback to play mode. Otherwise the
    // controller's own flag decides.
    const BOOL recordMode = AppSettings().m_speechMikeKeepActive || !m_pController
        ? wasRecording
        : m_pController->m_recordMode;
    SetMode(recordMode, FALSE);
}

void CSpeechMike::OnSpeechMikeEvent(UINT deviceId, LPARAM event, DWORD timeMs)
{
    if (deviceId != m_device.GetDeviceId() || !m_pController)
        return;
    if (AppDialogs().m_modalDepth > 0 || AppLife().m_busyCount > 0)
        return;
    // For example, 0x00010006 is group 1, code 6: the press of the record button.
    const WORD group = HIWORD(static_cast<std::uintptr_t>(event));
    const WORD code = LOWORD(static_cast<std::uintptr_t>(event));
    if (group == kGroupButtons)
        OnPressAndRelease(code, timeMs);
    else if (group == kGroupFootControl)
        OnFootControl(code, timeMs);
}

// Actions run on release; a press clicks and, for rewind and forward, notes the time from which
// the release works out its step. While record (6) is held, a press of rewind (12) is ignored, and
// so is its release (13), since the held value does not match.
void CSpeechMike::OnPressAndRelease(WORD code, DWORD timeMs)
{
    for (const CButton& button : kButtons) {
        if (code == button.press) {
            // One button at a time.
            if (m_heldButton != kHeldNone)
                return;
            m_heldButton = button.held;
            PlayClick();
            if (button.held == kHeldRewind)
                m_pController->m_rewindPressTime = timeMs;
            else if (button.held == kHeldForward)
                m_pController->m_forwardPressTime = timeMs;
            return;
        }
        if (code == button.release) {
            if (m_heldButton != button.held)
                return;
            // Freed before the audio test, so a release without audio does not leave the button
            // held.
            m_heldButton = kHeldNone;
            if (!m_pController->HasAudio())
                return;
            switch (button.held) {
            case kHeldRecord:
                ToggleRecordMode();
                break;
            case kHeldDeleteRest:
                m_pController->DeleteRest(TRUE);
                break;
            case kHeldRewind:
                DictationSteps::SeekRelative(m_pController,
                    DictationSteps::RewindStep(m_pController->m_rewindPressTime, timeMs));
                break;
            case kHeldForward:
                DictationSteps::SeekRelative(m_pController,
                    DictationSteps::ForwardStep(m_pController->m_forwardPressTime, timeMs));
                break;
            case kHeldPlay:
                PlayButton(0);
                break;
            default:
                break;
            }
            return;
        }
    }
}

void CSpeechMike::OnFootControl(WORD code, DWORD timeMs)
{
    CAudioController* c = m_pController;
    switch (code) {
    // With the hold-down setting the press (4) plays and the release (5) stops. Without it the
    // press just clicks, and the release stops running sound or starts playing. A stop here steps
    // back 2000 ms.
    case 4:
        if (!AppSettings().m_footPedalPlayHoldDown)
            PlayClick();
        else if (c->HasAudio())
            c->Play(TRUE);
        break;
    case 5:
        if (!c->HasAudio())
            break;
        if (AppSettings().m_footPedalPlayHoldDown || c->m_active)
            DictationSteps::StopWithStep(c, DictationSteps::kStepBackOnStop);
        else
            c->Play(TRUE);
        break;
    // The pedal shares the press times with the buttons but not m_heldButton, so the rule of one
    // button at a time does not cover it.
    case 12:
        PlayClick();
        c->m_rewindPressTime = timeMs;
        break;
    case 13:
        DictationSteps::SeekRelative(c, DictationSteps::RewindStep(c->m_rewindPressTime, timeMs));
        break;
    case 14:
        PlayClick();
        c->m_forwardPressTime = timeMs;
        break;
    case 15:
        DictationSteps::SeekRelative(c, DictationSteps::ForwardStep(c->m_forwardPressTime, timeMs));
        break;
    default:
        break;
    }
}

void CSpeechMike::ToggleRecordMode()
{
    const BOOL recordMode = !m_pController->m_recordMode;
    // Entering record mode from a standstill needs a study; if the selection fails, the mode stays
    // as it was.
    if (recordMode && !m_pController->m_active && !AppStudyDoc().SelectStudyForDictation())
        return;
    // Set before the stop, because OnStopped may read this flag to choose the next mode.
    m_pController->m_recordMode = recordMode;
    if (m_pController->m_active)
        DictationSteps::StopWithStep(m_pController, 0);
    else
        SetMode(recordMode, FALSE);
    if (recordMode)
        AppReports().ShowReportForDictation();
}

void CSpeechMike::PlayButton(int step)
{
    // Running sound is stopped whatever the mode. From a standstill, play mode plays and record
    // mode records, unless a step other than 0 asks for playing.
    if (m_pController->m_active) {
        DictationSteps::StopWithStep(m_pController, step);
    } else if (!m_pController->m_recordMode || step != 0) {
        m_pController->Play(TRUE);
    } else {
        AppReports().ShowReportForDictation();
        m_pController->Record(TRUE);
    }
}
