// Plays a wave file from its position on the playback device, a few buffers ahead. Positions
// are bytes of the file: a stopped playback leaves the file where the sound stopped.
#pragma once

#include "platform/AudioDevice.h"
#include "report/audio/WaveCodec.h"
#include "report/audio/WaveFile.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class CWavePlayer
{
public:
    CWavePlayer() = default;
    virtual ~CWavePlayer();
    CWavePlayer(const CWavePlayer&) = delete;
    CWavePlayer& operator=(const CWavePlayer&) = delete;

    // Refused when open, or when the device or the format cannot be had.
    BOOL Open(const CWaveFormat& format);
    // Plays the file from its position; FALSE when no buffer could be played.
    BOOL Start(CWaveFile* file);
    // Synchronous: the file is put where the sound stopped and the playback has finished.
    void Stop();
    void Close();
    BOOL IsOpen() const { return m_open; }
    // Played since the start.
    DWORD GetPositionBytes() const;
    DWORD GetPositionMs() const;
    int GetBuffersInDevice() const { return static_cast<int>(m_buffers.size()); }

protected:
    virtual void OnPlaybackFinished() = 0;

private:
    struct CBuffer {
        DWORD fileBytes;
        std::uint64_t firstFrame;
        std::uint64_t endFrame;
    };
    BOOL QueueBuffer();
    void OnProgress();
    void Finish();

    std::unique_ptr<CAudioOutput> m_device;
    CWaveFormat m_format;
    CWaveCodec m_codec;
    BOOL m_open = FALSE;
    BOOL m_stopRequested = FALSE;
    BOOL m_reposition = FALSE;
    BOOL m_draining = FALSE;
    BOOL m_finishing = FALSE;
    std::deque<CBuffer> m_buffers;
    DWORD m_blockSize = 1;
    DWORD m_bufferSize = 0;
    CWaveFile* m_pFile = nullptr;
    DWORD m_startPosition = 0;
    DWORD m_doneBytes = 0; // file bytes of the buffers played out
    std::uint64_t m_queuedFrames = 0;
    std::vector<BYTE> m_read;
    std::vector<std::int16_t> m_frames;
};
