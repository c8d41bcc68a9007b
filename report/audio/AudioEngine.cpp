/*
 * Plays, records and cuts one dictation sound held in two wave file objects, the current one and a
 * spare. Recording and cutting build the new sound in the spare and then swap the two, so the
 * current file stays in use until the new one is complete. Playing, recording and cutting start
 * from the idle state. A seek or a cut asked for during playback sets a pending flag and stops the
 * player, and the finish notification then carries it out. Closing copies the working file over
 * the sound file.
 */
#include "report/audio/AudioEngine.h"

#include "app/AppDialogs.h"
#include "app/AppReports.h"
#include "app/AppSettings.h"
#include "base/ResourceStrings.h"
#include "platform/Folders.h"
#include "platform/TempFiles.h"
#include "report/audio/SpeechMike.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace
{

constexpr UINT kDeleteRestQuestion = 40190;

// The error code overload keeps a failed removal from throwing; the failure itself is ignored.
void RemoveFile(const std::string& name)
{
    std::error_code ec;
    std::filesystem::remove(name, ec);
}

// The first %s is replaced by hand and not by a printf call, so a percent sign inside the file
// name is shown as it is. A pattern without %s is shown whole.
void ShowNamedMessage(const char* format, const std::string& name)
{
    const std::string_view pattern = format;
    const auto at = pattern.find("%s");
    std::string text(pattern.substr(0, at));
    if (at != std::string_view::npos) {
        text += name;
        text += pattern.substr(at + 2);
    }
    AppDialogs().MessageBox(text.c_str(), nullptr, MB_ICONHAND);
}

} // namespace

void CEngineWavePlayer::OnPlaybackFinished()
{
    m_pEngine->OnPlaybackFinished();
}

std::string MakeTempSoundFileName()
{
    std::string name = TempFiles::CreateUnique(Folders::TempFolder(), "sou");
    // An empty name means that no file could be made in the first folder, so the system's
    // temporary folder is tried. The result can still be empty, and callers must test it.
    if (name.empty()) {
        std::error_code ec;
        name = TempFiles::CreateUnique(std::filesystem::temp_directory_path(ec).string(), "sou");
    }
    return name;
}

std::unique_ptr<CWaveFormat> FindGsmFormat(WORD formatTag)
{
    if (formatTag != WAVE_FORMAT_GSM610)
        return nullptr;
    // What the first source tried (mono, 8 bits, 11025 Hz) suggests: 320 samples a block.
    WAVEFORMATEX format;
    format.wFormatTag = WAVE_FORMAT_GSM610;
    format.nChannels = 1;
    format.nSamplesPerSec = 11025;
    // Integer division: 11025 * 65 / 320 gives 2239 bytes a second.
    format.nAvgBytesPerSec = 11025 * kGsmBlockBytes / kGsmBlockSamples;
    format.nBlockAlign = kGsmBlockBytes;
    format.wBitsPerSample = 0;
    format.cbSize = 2;
    // The samples of a block as a little-endian word: 320 is 0x0140, so the bytes are 0x40 and
    // 0x01.
    const BYTE extra[2]
        = { static_cast<BYTE>(kGsmBlockSamples & 0xFF), static_cast<BYTE>(kGsmBlockSamples >> 8) };
    auto result = std::make_unique<CWaveFormat>(format, extra);
    if (result->IsEmpty())
        return nullptr;
    return result;
}

CAudioEngine::CAudioEngine()
{
    // A tick can still arrive after Stop has set the state to idle, because after playback the
    // timer is ended in OnPlaybackFinished; the state test drops it.
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (m_state == kPlaying || m_state == kRecording)
            NotifyPositionChanged();
    });
}

// Virtual calls made during destruction reach this class's own versions, so an override of
// CommitWorkingFile in a derived class does not run from here.
CAudioEngine::~CAudioEngine()
{
    Close();
}

// A zero interval means no periodic position reports; playing or recording goes on without them.
void CAudioEngine::StartTimer(UINT timerMs)
{
    if (timerMs == 0)
        return;
    m_timer.start(static_cast<int>(timerMs));
}

void CAudioEngine::KillTimer()
{
    m_timer.stop();
}

void CAudioEngine::NotifyPositionChanged()
{
    DWORD position = 0;
    DWORD length = 0;
    GetPositionAndLength(position, length);
    OnPositionChanged(position, length);
}

void CAudioEngine::OnPositionChanged(DWORD, DWORD) { }

BOOL CAudioEngine::Open(const std::string& fileName)
{
    Close();
    if (!m_pCurrent->Open(fileName))
        return FALSE;
    // Equal names mean that nothing has been recorded or cut yet. SwapFiles makes them differ,
    // which tells CommitWorkingFile that there is something to copy.
    m_soundFileName = m_workingFileName = fileName;
    m_state = kIdle;
    NotifyPositionChanged();
    return TRUE;
}

void CAudioEngine::Close()
{
    if (m_state == kPlaying || m_state == kRecording)
        Stop();
    // Set before the player is closed, so that a finish notification leaves the state at no sound
    // instead of turning it to idle.
    m_state = kNoSound;
    m_player.Close();
    m_recorder.Close();
    // The file must be closed before it is copied, since closing writes the final sizes into its
    // header.
    m_pCurrent->Close();
    CommitWorkingFile();
    m_soundFileName.clear();
    m_workingFileName.clear();
}

void CAudioEngine::CommitWorkingFile()
{
    if (m_workingFileName.empty() || m_workingFileName == m_soundFileName)
        return;
    std::error_code ec;
    std::filesystem::copy_file(
        m_workingFileName, m_soundFileName, std::filesystem::copy_options::overwrite_existing, ec);
    // The working copy is the only one holding the new dictation until it is copied.
    if (ec) {
        ShowNamedMessage("Couldn't store the dictation; it is kept in\n%s", m_workingFileName);
        return;
    }
    RemoveFile(m_workingFileName);
}

BOOL CAudioEngine::Play(UINT timerMs)
{
    if (m_state != kIdle)
        return FALSE;
    // The player's time counts from the start of this playback, so GetPositionAndLength adds the
    // point where it began.
    m_positionBase = m_pCurrent->GetPositionMs();
    if (!m_player.Open(m_pCurrent->GetFormat()) || !m_player.Start(m_pCurrent)) {
        m_player.Close();
        return FALSE;
    }
    StartTimer(timerMs);
    m_state = kPlaying;
    AppReports().m_dictationBusy |= 1;
    return TRUE;
}

BOOL CAudioEngine::CreateSpare()
{
    const std::string temp = MakeTempSoundFileName();
    if (temp.empty())
        return FALSE;
    if (!m_pSpare->Create(temp, m_pCurrent->GetFormat())) {
        // Create can refuse before it touches the file, for example on an empty format, so the
        // name made above is removed here.
        RemoveFile(temp);
        return FALSE;
    }
    m_spareFileName = temp;
    return TRUE;
}

void CAudioEngine::DropSpare()
{
    m_pSpare->Close();
    // A write that failed closed the file and forgot its name: the name kept here removes it.
    if (!m_spareFileName.empty())
        RemoveFile(m_spareFileName);
    m_spareFileName.clear();
}

BOOL CAudioEngine::Record(UINT timerMs)
{
    if (m_state != kIdle)
        return FALSE;
    if (!CreateSpare())
        return FALSE;
    StartTimer(timerMs);
    m_positionBase = m_pCurrent->GetPositionMs();
    // At 4000 ms of a 10000 ms sound the tail is 6000. After 1500 ms of recording,
    // GetPositionAndLength reports position 5500 and length 11500.
    m_tail = m_pCurrent->GetLengthMs() - m_positionBase;
    const DWORD split = m_pCurrent->GetBlockPosition();
    m_pCurrent->SeekBytes(0, CWaveFile::kFromStart);
    BOOL started = CopyWavePrefix(*m_pCurrent, *m_pSpare, split);
    // Leaves the current file at the split, where Stop picks up the rest to append behind the
    // recording.
    m_pCurrent->SeekBytes(split, CWaveFile::kFromStart);
    if (started) {
        m_recorder.SetTarget(m_pSpare);
        started = m_recorder.Open(m_pSpare->GetFormat()) && m_recorder.Start();
    }
    if (!started) {
        m_recorder.Close();
        KillTimer();
        DropSpare();
        m_positionBase = m_tail = 0;
        return FALSE;
    }
    m_state = kRecording;
    AppReports().m_dictationBusy |= 1;
    return TRUE;
}

void CAudioEngine::SwapFiles()
{
    std::swap(m_pCurrent, m_pSpare);
    // The file now belongs to the current sound, so DropSpare must no longer know its name.
    m_spareFileName.clear();
    // Read before Close, which clears the name. An earlier working copy is deleted, but the sound
    // file stays until CommitWorkingFile replaces it.
    const std::string oldName = m_pSpare->GetFileName();
    m_pSpare->Close();
    if (!oldName.empty() && oldName != m_soundFileName)
        RemoveFile(oldName);
    m_workingFileName = m_pCurrent->GetFileName();
}

BOOL CAudioEngine::Stop()
{
    BOOL result = FALSE;
    if (m_state == kPlaying) {
        // A seek still waiting would make OnPlaybackFinished start the sound again after this
        // stop.
        m_seekPending = FALSE;
        m_state = kIdle;
        m_player.Stop();
        result = TRUE;
    } else if (m_state == kRecording) {
        m_state = kIdle;
        KillTimer();
        m_recorder.Stop();
        m_recorder.Close();
        m_recorder.SetTarget(nullptr);
        // The end of the new audio, taken before the rest is appended, because the position
        // belongs there and not at the end of the file.
        const DWORD end = m_pSpare->GetBlockPosition();
        // A recording that could not be written whole must not replace the sound: the
        // previous one stays, at the point where the recording began.
        BOOL whole = m_pSpare->IsOpen() && !m_pSpare->HasWriteFailed();
        if (whole)
            whole = CopyWaveRest(*m_pCurrent, *m_pSpare) && m_pSpare->IsOpen();
        if (whole) {
            SwapFiles();
            m_pCurrent->SeekBytes(end, CWaveFile::kFromStart);
        } else {
            DropSpare();
            m_pCurrent->SeekBytes(m_pCurrent->GetBlockPosition(), CWaveFile::kFromStart);
            AppDialogs().MessageBox("Couldn't write the recording: the dictation stays as it was.",
                nullptr, MB_ICONHAND);
        }
        m_positionBase = m_tail = 0;
        NotifyPositionChanged();
        result = TRUE;
    }
    // Clears bit 0 alone; bit 1 belongs to the microphone's record mode, so 3 becomes 2.
    if (result)
        AppReports().m_dictationBusy &= ~1u;
    return result;
}

BOOL CAudioEngine::Seek(std::int64_t ms, int origin)
{
    if (m_state == kIdle) {
        m_pCurrent->SeekMs(ms, origin);
        NotifyPositionChanged();
        return TRUE;
    }
    if (m_state == kPlaying) {
        // A waiting cut refuses the seek, and DeleteRest refuses while a seek waits, so the finish
        // has one request to serve.
        if (m_deleteRestPending)
            return FALSE;
        // Stopping the player leads to OnPlaybackFinished, which seeks and starts again. The state
        // stays at playing meanwhile, and a further seek replaces the waiting one.
        m_seekPending = TRUE;
        m_seekValue = ms;
        m_seekOrigin = origin;
        m_player.Stop();
        return TRUE;
    }
    return FALSE;
}

void CAudioEngine::OnPlaybackFinished()
{
    if (m_seekPending) {
        m_pCurrent->SeekMs(m_seekValue, m_seekOrigin);
        m_seekPending = FALSE;
        m_positionBase = m_pCurrent->GetPositionMs();
        NotifyPositionChanged();
        // After a restart the state and the timer stay as they are. If the device does not start,
        // the ordinary end below follows.
        if (m_player.Open(m_pCurrent->GetFormat()) && m_player.Start(m_pCurrent))
            return;
        m_player.Close();
    }
    KillTimer();
    m_state = m_state == kNoSound ? kNoSound : kIdle;
    NotifyPositionChanged();
    OnActivityEnded();
    // The state is idle by now, so DeleteRest takes the cutting path instead of stopping the
    // player again.
    if (m_deleteRestPending) {
        m_deleteRestPending = FALSE;
        DeleteRestAfterPlayback();
    }
}

void CAudioEngine::OnActivityEnded()
{
    // The microphone's display leaves play mode when the sound ran out by itself.
    if (AppSettings().m_pSpeechMike)
        AppSettings().m_pSpeechMike->OnStopped(FALSE);
    AppReports().m_dictationBusy &= ~1u;
}

// TRUE means that the cut is done. During playback the answer is FALSE although the cut may be
// waiting; the question then comes once the sound has stopped.
BOOL CAudioEngine::DeleteRest()
{
    if (m_state == kPlaying) {
        if (m_seekPending)
            return FALSE;
        m_deleteRestPending = TRUE;
        m_player.Stop();
        return FALSE;
    }
    if (m_state != kIdle || !AppReports().IsActiveReportChanged())
        return FALSE;
    if (AppDialogs().MessageBox(LoadResourceString(kDeleteRestQuestion), nullptr, MB_YESNO)
        != IDYES)
        return FALSE;
    if (!CreateSpare())
        return FALSE;
    // Whole blocks are kept: with 65-byte blocks, position 200 keeps 195 bytes.
    const DWORD keep = m_pCurrent->GetBlockPosition();
    m_pCurrent->SeekBytes(0, CWaveFile::kFromStart);
    if (!CopyWavePrefix(*m_pCurrent, *m_pSpare, keep) || !m_pSpare->IsOpen()) {
        m_pCurrent->SeekBytes(keep, CWaveFile::kFromStart);
        DropSpare();
        return FALSE;
    }
    SwapFiles();
    m_pCurrent->SeekBytes(0, CWaveFile::kFromEnd);
    NotifyPositionChanged();
    return TRUE;
}

void CAudioEngine::GetPositionAndLength(DWORD& position, DWORD& length) const
{
    switch (m_state) {
    case kIdle:
        position = m_pCurrent->GetPositionMs();
        length = m_pCurrent->GetLengthMs();
        return;
    case kPlaying:
        position = m_player.GetPositionMs() + m_positionBase;
        length = m_pCurrent->GetLengthMs();
        return;
    case kRecording: {
        const DWORD recorded = m_recorder.GetPositionMs();
        position = recorded + m_positionBase;
        length = m_tail + m_positionBase + recorded;
        return;
    }
    default:
        position = length = 0;
    }
}
