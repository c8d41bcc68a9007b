// The one dictation audio controller and the listeners it tells what the sound does. Its source
// is the dictation of the current interpretation of one study's report; bars, panels and the
// dictation devices drive the sound only through it.
#pragma once

#include "platform/PrivateMessages.h"
#include "platform/WinTypes.h"
#include "report/audio/AudioEngine.h"

#include <memory>
#include <vector>

class CDcvStudy;
class CAudioController;

// The controller's private messages: the report model takes the sound off a dictation file
// while it rewrites it, and gives it back after.
constexpr UINT WM_APP_AUDIO_SET_SOURCE = 0xA026; // lParam: the study
constexpr UINT WM_APP_AUDIO_CLEAR_SOURCE = 0xA027;

class CAudioListener
{
public:
    virtual ~CAudioListener() = default;
    // In slot order.
    virtual void OnSourceChanged(CDcvStudy* /*study*/) { }
    virtual void OnAudioUpdate() { }
    virtual void OnLengthAndPosition(DWORD /*length*/, DWORD /*position*/) { }
    virtual void OnLength(DWORD /*length*/) { }
    virtual void OnPosition(DWORD /*position*/) { }
    // The sound's state or dictation may have changed: show them anew.
    virtual void OnStateChanged() { }
    virtual void OnPlaybackStarted() { }
    virtual void OnRecordingStarted() { }
    virtual void OnStopped(BOOL /*wasRecording*/) { }
    // The rest of the dictation was cut.
    virtual void OnDictationChanged() { }
};

class CAudioController : public CAudioEngine
{
public:
    CAudioController();
    ~CAudioController() override;

    // Newest first; a listener is in the list once.
    void AddListener(CAudioListener* listener);
    void RemoveListener(CAudioListener* listener);
    int GetListenerCount() const { return static_cast<int>(m_listeners.size()); }

    // ---- Source ----
    // Opens the dictation of the study's current interpretation unless it is open already;
    // with tellApp the application hears of its length.
    void SetSource(CDcvStudy* study, BOOL tellApp);
    BOOL OpenSource(CDcvStudy* study);
    void ClearSource(BOOL tellApp);
    BOOL HasAudio() const { return m_pSource != nullptr; }
    CDcvStudy* GetSource() const { return m_pSource; }
    int GetSourceInterpretation() const { return m_sourceInterpretation; }
    // How often a source was asked for.
    int GetSourceSettings() const { return m_sourceSettings; }

    // ---- Transport: each does nothing without a source ----
    BOOL Play(BOOL notify);
    BOOL Record(BOOL notify);
    BOOL Stop(BOOL notify);
    BOOL DeleteRest(BOOL notify);
    void SeekTo(std::int64_t ms);
    void SeekBy(std::int64_t ms);
    DWORD GetLength() const;
    DWORD GetPosition() const;

    // ---- Notices to every listener, in list order ----
    void NotifySource(CDcvStudy* study);
    void NotifyUpdate();
    void NotifyPosition(DWORD length, DWORD position);
    void NotifyRefresh();

    // The formats a new dictation file is created in: GSM 6.10 when there is one, else PCM.
    const WAVEFORMATEX& GetDefaultFormat() const { return m_defaultFormat; }
    const CWaveFormat* GetCompressedFormat() const { return m_pCompressedFormat.get(); }
    // The format of a new, empty dictation: the compressed one when there is one, else PCM.
    CWaveFormat GetRecordingFormat() const { return ChooseRecordingFormat(m_pCompressedFormat.get()); }
    static CWaveFormat ChooseRecordingFormat(const CWaveFormat* compressed);
    static WAVEFORMATEX DefaultPcmFormat();
    MsgTarget GetWindow() const { return m_receiver.Target(); }

    // Written by the dictation devices.
    BOOL m_active = FALSE;
    BOOL m_recordMode = FALSE;
    DWORD m_rewindPressTime = 0;
    DWORD m_forwardPressTime = 0;

protected:
    void OnPositionChanged(DWORD position, DWORD length) override;
    void OnActivityEnded() override;
    void DeleteRestAfterPlayback() override { DeleteRest(TRUE); }

private:
    void CloseSource();
    BOOL IsSameSource(CDcvStudy* study) const;
    BOOL StartPlayback();
    BOOL StartRecording();
    BOOL StopEngine();
    BOOL DeleteRestInternal();
    void TellLength(CDcvStudy* study, BOOL update);
    template <class Fn> void ForEach(Fn fn);

    std::vector<CAudioListener*> m_listeners;
    WAVEFORMATEX m_defaultFormat;
    std::unique_ptr<CWaveFormat> m_pCompressedFormat;
    CDcvStudy* m_pSource = nullptr;
    int m_sourceInterpretation = -1;
    int m_sourceSettings = 0;
    CMessageReceiver m_receiver;
};

// The application's controller, made once at start-up.
CAudioController* CreateAudioController();
