// Between a dictation file's blocks and 16-bit PCM frames: PCM of 8 or 16 bits as it is, GSM
// 6.10 through libgsm in its wave-file framing (two frames, 320 samples, in 65 bytes).
#pragma once

#include "platform/AudioDevice.h"
#include "report/audio/WaveFile.h"

#include <cstdint>
#include <vector>

class CWaveCodec
{
public:
    CWaveCodec() = default;
    ~CWaveCodec();
    CWaveCodec(const CWaveCodec&) = delete;
    CWaveCodec& operator=(const CWaveCodec&) = delete;

    // FALSE for a format that is no dictation format.
    BOOL Open(const WAVEFORMATEX& format);
    void Close();
    BOOL IsOpen() const { return m_blockBytes != 0; }
    const CPcmFormat& GetPcmFormat() const { return m_pcm; }
    // File bytes of one block, and the frames it holds.
    DWORD BlockBytes() const { return m_blockBytes; }
    DWORD BlockFrames() const { return m_blockFrames; }
    // Whole blocks only: appends their frames to out; returns the blocks decoded (a GSM
    // block that does not decode stops there).
    std::size_t Decode(const BYTE* bytes, std::size_t blocks, std::vector<std::int16_t>& out);
    // One block of BlockFrames() frames into BlockBytes() bytes.
    void Encode(const std::int16_t* frames, BYTE* out);

private:
    WAVEFORMATEX m_format;
    CPcmFormat m_pcm;
    DWORD m_blockBytes = 0;
    DWORD m_blockFrames = 0;
    void* m_encoder = nullptr; // libgsm states
    void* m_decoder = nullptr;
};
