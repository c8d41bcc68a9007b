// The one dictation audio controller and the listeners it tells what the sound does.
// Least interface until recording and playback are built: no sound device is opened, so play,
// stop and record do nothing and the state stays as the notices set it; it keeps the length
// and position of the dictation it was told of, seeks within it, and passes the notices it is
// given (by the dictation devices and the application) to its listeners.
#pragma once

#include "platform/WinTypes.h"

#include <algorithm>
#include <vector>

class CDcvStudy;

class CAudioListener
{
public:
    virtual ~CAudioListener() = default;
    // In the order the controller's side calls them.
    virtual void OnSourceChanged(CDcvStudy* /*study*/) { }
    virtual void OnAudioUpdate() { }
    virtual void OnLengthAndPosition(DWORD /*length*/, DWORD /*position*/) { }
    virtual void OnLength(DWORD /*length*/) { }
    virtual void OnPosition(DWORD /*position*/) { }
    virtual void OnStateChanged() { }
    virtual void OnPlaybackStarted() { }
    virtual void OnRecordingStarted() { }
    virtual void OnStopped(BOOL /*wasRecording*/) { }
    virtual void OnDictationChanged() { }
};

class CAudioController
{
public:
    // 0 idle, 1 playing, 2 recording.
    static constexpr int kIdle = 0;
    static constexpr int kPlaying = 1;
    static constexpr int kRecording = 2;

    void AddListener(CAudioListener* listener)
    {
        if (listener
            && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
            m_listeners.push_back(listener);
    }
    void RemoveListener(CAudioListener* listener)
    {
        m_listeners.erase(
            std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
    }
    int GetListenerCount() const { return static_cast<int>(m_listeners.size()); }

    // A dictation is there to play or seek in.
    BOOL HasAudio() const { return m_length > 0; }
    int GetState() const { return m_state; }
    void Play(BOOL /*notify*/) { }
    void Stop(BOOL /*notify*/) { }
    void Record(BOOL /*notify*/) { }
    // The listeners hear where playback stands now.
    void SeekTo(DWORD position)
    {
        m_position = std::min(position, m_length);
        const DWORD at = m_position;
        ForEach([&](CAudioListener* listener) { listener->OnPosition(at); });
    }
    DWORD GetLength() const { return m_length; }
    DWORD GetPosition() const { return m_position; }

    // Length first, then position.
    void NotifyPosition(DWORD length, DWORD position)
    {
        m_length = length;
        m_position = std::min(position, length);
        ForEach([&](CAudioListener* listener) { listener->OnLengthAndPosition(length, position); });
    }
    // The study whose dictation is played and recorded.
    void SetSource(CDcvStudy* study, BOOL /*notify*/)
    {
        m_pSource = study;
        ++m_sourceSettings;
        NotifySource(study);
    }
    CDcvStudy* GetSource() const { return m_pSource; }
    // How often a source was set, for the callers that must set it once.
    int GetSourceSettings() const { return m_sourceSettings; }
    void NotifySource(CDcvStudy* study)
    {
        ForEach([&](CAudioListener* listener) { listener->OnSourceChanged(study); });
    }
    // The sound's state as the device reports it; the listeners hear the change.
    void NotifyState(int state)
    {
        const int was = m_state;
        m_state = state;
        ForEach([&](CAudioListener* listener) {
            if (state == kPlaying)
                listener->OnPlaybackStarted();
            else if (state == kRecording)
                listener->OnRecordingStarted();
            else if (was != kIdle)
                listener->OnStopped(was == kRecording);
            else
                listener->OnStateChanged();
        });
    }
    // The study cards were built again: the listeners show the study anew.
    void NotifyUpdate()
    {
        ForEach([](CAudioListener* listener) { listener->OnAudioUpdate(); });
    }
    void NotifyDictationChanged()
    {
        ForEach([](CAudioListener* listener) { listener->OnDictationChanged(); });
    }

private:
    // A listener may go (or come) while the others are told: only those still registered hear.
    template <class Fn> void ForEach(Fn fn)
    {
        const std::vector<CAudioListener*> listeners = m_listeners;
        for (CAudioListener* listener : listeners)
            if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
                fn(listener);
    }

    std::vector<CAudioListener*> m_listeners;
    int m_state = kIdle;
    DWORD m_length = 0;
    DWORD m_position = 0;
    CDcvStudy* m_pSource = nullptr;
    int m_sourceSettings = 0;
};
