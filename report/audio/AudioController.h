// The one dictation audio controller: the least of it until recording and playback come. It
// passes position notices to its listeners.
#pragma once

#include "platform/WinTypes.h"

#include <algorithm>
#include <vector>

class CAudioListener
{
public:
    virtual ~CAudioListener() = default;
    virtual void OnAudioPosition(DWORD length, DWORD position) = 0;
};

class CAudioController
{
public:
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
    // Length first, then position.
    void NotifyPosition(DWORD length, DWORD position)
    {
        for (CAudioListener* listener : m_listeners)
            listener->OnAudioPosition(length, position);
    }

    // Least interface until dictation audio is built: the study whose dictation would play is
    // remembered, nothing is loaded.
    void SetSource(class CDcvStudy* study, int flag)
    {
        (void)flag;
        m_pSource = study;
        ++m_sourceSettings;
    }
    class CDcvStudy* GetSource() const { return m_pSource; }
    int GetSourceSettings() const { return m_sourceSettings; }

private:
    std::vector<CAudioListener*> m_listeners;
    class CDcvStudy* m_pSource = nullptr;
    int m_sourceSettings = 0;
};
