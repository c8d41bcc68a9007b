// Records from the capture device in a wave format: the device's frames are coded into whole
// blocks of the format and passed on; a block's worth not yet complete waits for the next.
#pragma once

#include "platform/AudioDevice.h"
#include "report/audio/WaveCodec.h"
#include "report/audio/WaveFile.h"

#include <memory>
#include <vector>

class CWaveRecorder
{
public:
    CWaveRecorder() = default;
    virtual ~CWaveRecorder();
    CWaveRecorder(const CWaveRecorder&) = delete;
    CWaveRecorder& operator=(const CWaveRecorder&) = delete;

    // Refused when open, or when the device or the format cannot be had.
    BOOL Open(const CWaveFormat& format);
    BOOL Start();
    // Synchronous: what was captured has been passed on when it returns.
    void Stop();
    void Close();
    BOOL IsOpen() const { return m_open; }
    // Time recorded since the start.
    DWORD GetPositionMs() const;

protected:
    // Recorded bytes, whole blocks of the format.
    virtual void OnData(const BYTE* bytes, DWORD count) = 0;

private:
    void OnFrames(const std::int16_t* samples, std::size_t frames);

    std::unique_ptr<CAudioInput> m_device;
    CWaveFormat m_format;
    CWaveCodec m_codec;
    BOOL m_open = FALSE;
    BOOL m_started = FALSE;
    BOOL m_stopping = FALSE;
    // Frames of a block still being filled.
    std::vector<std::int16_t> m_carry;
    std::vector<BYTE> m_coded;
};

// Appends what is recorded to a wave file.
class CFileWaveRecorder : public CWaveRecorder
{
public:
    void SetTarget(CWaveFile* target) { m_pTarget = target; }

protected:
    void OnData(const BYTE* bytes, DWORD count) override;

private:
    CWaveFile* m_pTarget = nullptr;
};
