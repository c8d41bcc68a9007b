// The dictation microphone: its buttons drive the audio controller, and its display follows
// what the controller does (it is one of the controller's listeners).
#pragma once

#include "platform/DictationDevice.h"
#include "report/audio/AudioController.h"

#include <QTimer>

#include <memory>
#include <string>

class CSpeechMike : public CAudioListener
{
public:
    // Device states.
    static constexpr int kClosed = 0;
    static constexpr int kOpened = 1;
    static constexpr int kRegistered = 2;
    // Held buttons.
    static constexpr int kHeldNone = 0;
    static constexpr int kHeldRecord = 3;
    static constexpr int kHeldDeleteRest = 4;
    static constexpr int kHeldOther = 5;
    static constexpr int kHeldRewind = 6;
    static constexpr int kHeldForward = 7;
    static constexpr int kHeldPlay = 10;
    // Device modes.
    static constexpr int kModePlay = 1;
    static constexpr int kModeRecording = 7;
    static constexpr int kModeRecordStandby = 9;
    static constexpr int kTickMs = 1500;

    CSpeechMike();
    ~CSpeechMike() override;
    CSpeechMike(const CSpeechMike&) = delete;
    CSpeechMike& operator=(const CSpeechMike&) = delete;

    // Opens and registers with the device; TRUE when registered.
    BOOL OpenDevice(const std::string& path);
    BOOL CloseDevice();
    // Closes the device; the object goes with its owner.
    int Close();
    BOOL SetDeviceMode(int mode);
    void ResetState();
    void SetMode(BOOL recordMode, BOOL active);
    void PlayClick();
    void OnTickTimer();
    // A device event: group in the high word of the event, the event in the low word.
    void OnSpeechMikeEvent(UINT deviceId, LPARAM event, DWORD timeMs);

    int GetDeviceState() const { return m_deviceState; }
    int GetHeldButton() const { return m_heldButton; }
    BOOL IsTicking() const { return m_tickTimer.isActive(); }
    const CDictationDevice& GetDevice() const { return m_device; }
    int GetClicks() const { return m_clicks; }

    // Listener operations.
    void OnSourceChanged(CDcvStudy* study) override;
    void OnPlaybackStarted() override { SetMode(FALSE, TRUE); }
    void OnRecordingStarted() override { SetMode(TRUE, TRUE); }
    void OnStopped(BOOL wasRecording) override;

private:
    void OnPressAndRelease(WORD code, DWORD timeMs);
    void OnFootControl(WORD code, DWORD timeMs);
    void ToggleRecordMode();
    void PlayButton(int step);

    CAudioController* m_pController;
    CDictationDevice m_device;
    int m_deviceState = kClosed;
    int m_heldButton = kHeldNone;
    QTimer m_tickTimer;
    int m_clicks = 0;
};

// The microphone on the configured device, or null when there is none (or it does not
// register).
std::unique_ptr<CSpeechMike> CreateSpeechMike(const std::string& devicePath);

// The steps of the dictation devices, shared with the foot pedal.
namespace DictationSteps
{
constexpr int kStepBackOnStop = -2000;
constexpr int kShortStep = 10000;
constexpr DWORD kShortPressMs = 500;
// Rewind or forward released at timeMs after a press at pressMs: a short step, or to the start
// or the end.
int RewindStep(DWORD pressMs, DWORD timeMs);
int ForwardStep(DWORD pressMs, DWORD timeMs);
// Stops; a step that is not 0 is posted to the standby window, so the seek follows the stop.
void StopWithStep(CAudioController* controller, int step);
// With a source: a running recording is stopped first, then the step is taken.
void SeekRelative(CAudioController* controller, int step);
} // namespace DictationSteps
