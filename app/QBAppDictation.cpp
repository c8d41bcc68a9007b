// The dictation devices' side of the application: the foot pedal on the joystick device, its
// steps, and whether the rest of the active dictation may be cut.
#include "app/QBApp.h"

#include "data/DcvStudy.h"
#include "platform/Joystick.h"
#include "report/Report.h"
#include "report/audio/AudioController.h"
#include "report/audio/SpeechMike.h"

namespace
{

constexpr const char* kDefaultFootPedalDevice = "/dev/input/js0";
constexpr DWORD kCutMarginMs = 100;

} // namespace

BOOL CQBApp::IsActiveReportChanged()
{
    // No study in focus, no report, or a report that may not be edited all give FALSE.
    CDcvStudy* study = GetStudyInFocus();
    CReport* report = study ? study->GetReport() : nullptr;
    if (!report || !IsReportEditable(study))
        return FALSE;
    // Once the lock is answered the report decides; before, the dictation is the user's own.
    if (IsLockAnswered(study))
        return report->CanDeleteRestOfDictation();
    const int interpretation = report->GetCurrentInterpretation();
    // The rest may be cut only if more than the margin remains. For a length of 5000, position
    // 4899 gives 4999 < 5000 and passes, while 4900 gives 5000 < 5000 and fails. The sum is made
    // in 64 bits so that it cannot wrap.
    return static_cast<long long>(report->GetSoundPosition(interpretation)) + kCutMarginMs
        < static_cast<long long>(report->GetSoundLength(interpretation));
}

BOOL CQBApp::CaptureFootPedal()
{
    // FALSE also means that the pedal was captured before, not just that it failed to open.
    if (m_footPedalCaptured)
        return FALSE;
    auto pedal = std::make_unique<CJoystick>();
    const std::string path
        = GetMachineString("Special", "FootPedalDevice", kDefaultFootPedalDevice);
    if (!pedal->Open(path))
        return FALSE;
    // The pedal stays in a local pointer until both steps succeed, so a failure closes it and
    // leaves the members unchanged for another try. The callback holds this, so the capture must
    // end before the application object goes.
    if (!pedal->SetCapture([this](UINT message, WPARAM buttons, DWORD timeMs) {
            if (message == MM_JOY1BUTTONDOWN)
                OnFootPedalDown(buttons, timeMs);
            else if (message == MM_JOY1BUTTONUP)
                OnFootPedalUp(buttons, timeMs);
        }))
        return FALSE;
    m_pFootPedal = std::move(pedal);
    m_footPedalCaptured = TRUE;
    return TRUE;
}

BOOL CQBApp::ReleaseFootPedal()
{
    // If the capture cannot be released, the device and the flag are kept, so the call can be
    // repeated.
    if (!m_footPedalCaptured || !m_pFootPedal || !m_pFootPedal->ReleaseCapture())
        return FALSE;
    m_pFootPedal.reset();
    m_footPedalCaptured = FALSE;
    return TRUE;
}

void CQBApp::OnFootPedalDown(WPARAM buttons, DWORD timeMs)
{
    CAudioController* audio = m_pAudioController;
    if (m_speechMikeSupport || !audio)
        return;
    // The low three bits tell which buttons are down. Two at once, such as 1 and 2 giving 3, match
    // no case and are ignored. Rewind and forward just note the time here; the release handler
    // turns it into a step.
    switch (buttons & 7) {
    case 1:
        audio->m_rewindPressTime = timeMs;
        break;
    case 2:
        audio->m_forwardPressTime = timeMs;
        break;
    case 4:
        if (m_footPedalPlayHoldDown && audio->HasAudio())
            audio->Play(TRUE);
        break;
    default:
        break;
    }
}

void CQBApp::OnFootPedalUp(WPARAM buttons, DWORD timeMs)
{
    CAudioController* audio = m_pAudioController;
    if (m_speechMikeSupport || !audio)
        return;
    // On release the bits from 0x100 up name the button that changed, while the low bits still
    // show those held. So 0x401 is the play button let go with rewind down, which stops without a
    // step back.
    if (buttons & 0x100) {
        DictationSteps::SeekRelative(
            audio, DictationSteps::RewindStep(audio->m_rewindPressTime, timeMs));
    } else if (buttons & 0x200) {
        DictationSteps::SeekRelative(
            audio, DictationSteps::ForwardStep(audio->m_forwardPressTime, timeMs));
    } else if (buttons & 0x400) {
        if (!audio->HasAudio())
            return;
        // With rewind or forward still down the sound stops where it is.
        const int step = (buttons & 7) ? 0 : DictationSteps::kStepBackOnStop;
        // In hold-down mode the press started the sound and this release stops it. Otherwise
        // releases alternate: one starts the sound, the next stops it.
        if (audio->m_active)
            DictationSteps::StopWithStep(audio, step);
        else if (!m_footPedalPlayHoldDown)
            audio->Play(TRUE);
    }
}

void CQBApp::FootPedalSeek(int step)
{
    DictationSteps::SeekRelative(m_pAudioController, step);
}
