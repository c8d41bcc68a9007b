/*
 * Plays, records and cuts the dictation of one interpretation of a study's report. A source has to
 * be opened first: OpenSource loads the sound file, notes its length in the report and goes back
 * to the stored position, and the transport methods do nothing while m_pSource is null. The engine
 * reports back through OnPositionChanged and OnActivityEnded, which pass the news to the
 * application and the listeners. Sources can also be set and cleared by private message, in which
 * case the application is not told.
 */
#include "report/audio/AudioController.h"

#include "app/AppReports.h"
#include "app/AppSettings.h"
#include "app/AppStudyDoc.h"
#include "data/DcvStudy.h"
#include "report/Report.h"

#include <algorithm>
#include <climits>

namespace
{

constexpr UINT kTimerMs = 200;
// Playing from closer to the end than this starts at the beginning.
constexpr DWORD kNearEndMs = 250;

} // namespace

CAudioController* CreateAudioController()
{
    return new CAudioController();
}

// The fields depend on each other: one channel of 8 bits makes a block of 1 byte, and 11025 blocks
// a second make 11025 bytes. Change them together.
WAVEFORMATEX CAudioController::DefaultPcmFormat()
{
    WAVEFORMATEX format;
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = 11025;
    format.nAvgBytesPerSec = 11025;
    format.nBlockAlign = 1;
    format.wBitsPerSample = 8;
    format.cbSize = 0;
    return format;
}

CWaveFormat CAudioController::ChooseRecordingFormat(const CWaveFormat* compressed)
{
    return compressed ? *compressed : CWaveFormat(DefaultPcmFormat(), nullptr);
}

CAudioController::CAudioController()
    : m_defaultFormat(DefaultPcmFormat())
    , m_pCompressedFormat(FindGsmFormat(WAVE_FORMAT_GSM610))
{
    m_receiver.SetHandler([this](CPrivateMessage& message) -> LRESULT {
        if (message.message == WM_APP_AUDIO_SET_SOURCE)
            SetSource(reinterpret_cast<CDcvStudy*>(message.lParam), FALSE);
        else if (message.message == WM_APP_AUDIO_CLEAR_SOURCE)
            ClearSource(FALSE);
        return 0;
    });
}

CAudioController::~CAudioController()
{
    // The handler captures this, so it is unregistered before the rest is taken down.
    m_receiver.Unregister();
    Close();
}

// Null and repeated listeners are ignored. A new one goes to the front and so hears before the
// older ones.
void CAudioController::AddListener(CAudioListener* listener)
{
    if (listener
        && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.insert(m_listeners.begin(), listener);
}

void CAudioController::RemoveListener(CAudioListener* listener)
{
    m_listeners.erase(
        std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

// A listener may go (or come) while the others are told: only those still registered hear.
template <class Fn> void CAudioController::ForEach(Fn fn)
{
    // The loop runs over a copy because a callback that adds or removes a listener would
    // invalidate iterators into m_listeners. One added meanwhile hears from the next notice on.
    const std::vector<CAudioListener*> listeners = m_listeners;
    for (CAudioListener* listener : listeners)
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
            fn(listener);
}

// ---- Source ----

BOOL CAudioController::IsSameSource(CDcvStudy* study) const
{
    // The study alone is not enough: when its report has moved to another interpretation, another
    // dictation file is due and the source must be reopened.
    CReport* report = study ? study->GetReport() : nullptr;
    return study && study == m_pSource && report
        && report->GetCurrentInterpretation() == m_sourceInterpretation;
}

void CAudioController::SetSource(CDcvStudy* study, BOOL tellApp)
{
    // Counts the request itself, even when it is null or the source is open already.
    ++m_sourceSettings;
    if (!study || IsSameSource(study))
        return;
    OpenSource(study);
    if (tellApp)
        TellLength(study, TRUE);
    // Sent even when the open failed, since the former source may have been closed on the way.
    NotifyRefresh();
}

BOOL CAudioController::OpenSource(CDcvStudy* study)
{
    if (IsSameSource(study))
        return TRUE;
    // The old source goes first, so a failure below leaves the controller without a source, not
    // with the previous study's.
    if (m_pSource)
        CloseSource();
    CReport* report = study ? study->GetReport() : nullptr;
    if (!report)
        return FALSE;
    const int interpretation = report->GetCurrentInterpretation();
    if (!Open(report->GetSoundFileName(interpretation)))
        return FALSE;
    // The source is recorded only once the file is open; HasAudio and the transport methods rely
    // on that.
    m_sourceInterpretation = interpretation;
    m_pSource = study;
    report->SetSoundLength(GetLength(), interpretation);
    Seek(report->GetSoundPosition(interpretation), 0);
    ForEach([study](CAudioListener* listener) { listener->OnSourceChanged(study); });
    return TRUE;
}

// Tells nobody. ClearSource sends the notices itself, and OpenSource announces the new source when
// it succeeds.
void CAudioController::CloseSource()
{
    Close();
    m_pSource = nullptr;
    m_sourceInterpretation = -1;
}

void CAudioController::ClearSource(BOOL tellApp)
{
    CloseSource();
    if (tellApp)
        AppReports().OnDictationLengthChanged(nullptr, 0, 0, TRUE);
    ForEach([](CAudioListener* listener) { listener->OnSourceChanged(nullptr); });
    NotifyRefresh();
}

void CAudioController::TellLength(CDcvStudy* study, BOOL update)
{
    DWORD position = 0;
    DWORD length = 0;
    GetPositionAndLength(position, length);
    // Mind the order: the engine gives position before length, while the application takes length
    // before position.
    AppReports().OnDictationLengthChanged(study, length, position, update);
}

// ---- Transport ----

BOOL CAudioController::StartPlayback()
{
    if (GetState() != kIdle)
        return FALSE;
    DWORD position = 0;
    DWORD length = 0;
    GetPositionAndLength(position, length);
    // With a length of 10000, position 9800 gives 10050 and starts over, while 9750 gives exactly
    // 10000 and plays on. The margin is added to the position because subtracting it from an
    // unsigned length below 250 would wrap around.
    if (position + kNearEndMs > length)
        CAudioEngine::Seek(0, 0);
    return CAudioEngine::Play(kTimerMs);
}

BOOL CAudioController::Play(BOOL notify)
{
    if (!m_pSource || GetLength() == 0)
        return FALSE;
    // A device that does not start leaves everything as it was.
    if (!StartPlayback())
        return FALSE;
    m_recordMode = FALSE;
    m_active = TRUE;
    if (notify)
        ForEach([](CAudioListener* listener) { listener->OnPlaybackStarted(); });
    return TRUE;
}

BOOL CAudioController::StartRecording()
{
    if (!CAudioEngine::Record(kTimerMs))
        return FALSE;
    AppReports().m_pDictatedStudy = AppStudyDoc().GetStudyInFocus();
    return TRUE;
}

BOOL CAudioController::Record(BOOL notify)
{
    if (!m_pSource)
        return FALSE;
    // Checked before the engine starts, so recording never begins on a report that may not be
    // changed; the user is shown the reason.
    if (!AppReports().IsReportEditable(m_pSource)) {
        AppReports().ShowReportChangeError(AppReports().GetReportLockState(m_pSource));
        return FALSE;
    }
    if (!StartRecording())
        return FALSE;
    m_recordMode = TRUE;
    m_active = TRUE;
    if (notify)
        ForEach([](CAudioListener* listener) { listener->OnRecordingStarted(); });
    return TRUE;
}

BOOL CAudioController::StopEngine()
{
    // Read before the stop, because afterwards the engine no longer tells what it was doing.
    const BOOL wasRecording = IsRecording();
    const BOOL stopped = CAudioEngine::Stop();
    // Stopping playback leaves the length as it was, so only a stopped recording is announced
    // here.
    if (stopped && wasRecording) {
        TellLength(m_pSource, TRUE);
        NotifyRefresh();
    }
    return stopped;
}

BOOL CAudioController::Stop(BOOL notify)
{
    if (!m_pSource)
        return FALSE;
    const BOOL wasRecording = IsRecording();
    StopEngine();
    m_active = FALSE;
    // With the setting on, record mode outlasts a stopped recording; stopping playback turns it
    // off either way.
    m_recordMode = AppSettings().m_speechMikeKeepActive ? wasRecording : FALSE;
    if (notify)
        ForEach([wasRecording](CAudioListener* listener) { listener->OnStopped(wasRecording); });
    return TRUE;
}

// Length and state are sent out whether or not something was cut; the result tells DeleteRest
// whether to announce a change.
BOOL CAudioController::DeleteRestInternal()
{
    const BOOL cut = CAudioEngine::DeleteRest();
    TellLength(m_pSource, TRUE);
    NotifyRefresh();
    return cut;
}

// Without notify only OnDictationChanged is held back; the notices from DeleteRestInternal still
// go out.
BOOL CAudioController::DeleteRest(BOOL notify)
{
    if (!m_pSource)
        return FALSE;
    const BOOL cut = DeleteRestInternal();
    if (cut && notify)
        ForEach([](CAudioListener* listener) { listener->OnDictationChanged(); });
    return cut;
}

void CAudioController::SeekTo(std::int64_t ms)
{
    if (m_pSource)
        CAudioEngine::Seek(ms, 0);
}

void CAudioController::SeekBy(std::int64_t ms)
{
    if (m_pSource)
        CAudioEngine::Seek(ms, 1);
}

DWORD CAudioController::GetLength() const
{
    DWORD position = 0;
    DWORD length = 0;
    GetPositionAndLength(position, length);
    return length;
}

DWORD CAudioController::GetPosition() const
{
    DWORD position = 0;
    DWORD length = 0;
    GetPositionAndLength(position, length);
    return position;
}

// ---- Notices ----

void CAudioController::NotifySource(CDcvStudy* study)
{
    ForEach([study](CAudioListener* listener) { listener->OnSourceChanged(study); });
}

void CAudioController::NotifyUpdate()
{
    ForEach([](CAudioListener* listener) { listener->OnAudioUpdate(); });
}

void CAudioController::NotifyPosition(DWORD length, DWORD position)
{
    ForEach([=](CAudioListener* listener) { listener->OnLengthAndPosition(length, position); });
}

void CAudioController::NotifyRefresh()
{
    ForEach([](CAudioListener* listener) { listener->OnStateChanged(); });
}

// Stores length and position in the report, from where OpenSource later restores the position. The
// stored position is capped at the length, so 5200 of 5000 is kept as 5000, while the application
// and the listeners get the value as it came.
void CAudioController::OnPositionChanged(DWORD position, DWORD length)
{
    if (m_pSource) {
        if (CReport* report = m_pSource->GetReport()) {
            const int interpretation = report->GetCurrentInterpretation();
            report->SetSoundLength(length, interpretation);
            report->SetSoundPosition(std::min(position, length), interpretation);
        }
    }
    // FALSE goes with running progress and the end of an activity; a new or cleared source, a
    // stopped recording and a cut pass TRUE.
    AppReports().OnDictationLengthChanged(m_pSource, length, position, FALSE);
    ForEach([position](CAudioListener* listener) { listener->OnPosition(position); });
}

void CAudioController::OnActivityEnded()
{
    // A sound that ran out is no longer active: the next play button or pedal press plays.
    m_active = FALSE;
    // m_active is cleared before this and the notices below, so a listener that reads it while
    // refreshing sees the sound as ended.
    CAudioEngine::OnActivityEnded();
    TellLength(m_pSource, FALSE);
    NotifyRefresh();
}
