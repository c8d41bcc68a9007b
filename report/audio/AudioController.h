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

private:
    std::vector<CAudioListener*> m_listeners;
};
