/*
 * Converts whole dictation blocks to 16-bit samples and back, by plain byte work for PCM and
 * through libgsm for GSM 6.10. Open chooses the path and sets the block sizes by which callers
 * must measure their buffers; without it Decode returns 0 and Encode writes nothing. The libgsm
 * states carry memory from frame to frame, so blocks must pass through in the order of the sound.
 */
#include "report/audio/WaveCodec.h"

#include <gsm.h>

#include <algorithm>

namespace
{

// libgsm's frame in the wave-file framing: the first of two takes 33 bytes to decode and
// 32 to encode (the halves share a nibble).
constexpr int kGsmFrameSamples = 160;

gsm NewGsm()
{
    gsm state = gsm_create();
    if (state) {
        int on = 1;
        gsm_option(state, GSM_OPT_WAV49, &on);
    }
    return state;
}

} // namespace

CWaveCodec::~CWaveCodec()
{
    Close();
}

void CWaveCodec::Close()
{
    if (m_encoder)
        gsm_destroy(static_cast<gsm>(m_encoder));
    if (m_decoder)
        gsm_destroy(static_cast<gsm>(m_decoder));
    m_encoder = m_decoder = nullptr;
    // A block size of 0 is what IsOpen takes as closed.
    m_blockBytes = m_blockFrames = 0;
    m_pcm = CPcmFormat();
}

BOOL CWaveCodec::Open(const WAVEFORMATEX& format)
{
    Close();
    if (!IsDictationFormat(format))
        return FALSE;
    m_format = format;
    m_pcm.sampleRate = static_cast<int>(format.nSamplesPerSec);
    m_pcm.channels = format.nChannels;
    if (format.wFormatTag == WAVE_FORMAT_GSM610) {
        // Encoding and decoding need separate states, because each direction has its own frame
        // history. If one of the two cannot be made, Close frees the other.
        m_encoder = NewGsm();
        m_decoder = NewGsm();
        if (!m_encoder || !m_decoder) {
            Close();
            return FALSE;
        }
        m_blockBytes = kGsmBlockBytes;
        m_blockFrames = kGsmBlockSamples;
    } else {
        m_blockBytes = format.nBlockAlign;
        m_blockFrames = 1;
    }
    return TRUE;
}

std::size_t CWaveCodec::Decode(
    const BYTE* bytes, std::size_t blocks, std::vector<std::int16_t>& out)
{
    if (!IsOpen())
        return 0;
    if (m_format.wFormatTag == WAVE_FORMAT_GSM610) {
        gsm_signal samples[kGsmBlockSamples];
        for (std::size_t b = 0; b < blocks; ++b) {
            // libgsm takes a pointer to bytes that are not const, so the block is copied first.
            gsm_byte frame[kGsmBlockBytes];
            std::copy(bytes + b * kGsmBlockBytes, bytes + (b + 1) * kGsmBlockBytes, frame);
            auto* decoder = static_cast<gsm>(m_decoder);
            if (gsm_decode(decoder, frame, samples) < 0
                || gsm_decode(decoder, frame + 33, samples + kGsmFrameSamples) < 0)
                return b;
            out.insert(out.end(), samples, samples + kGsmBlockSamples);
        }
        return blocks;
    }
    const std::size_t values = blocks * m_format.nChannels;
    out.reserve(out.size() + values);
    // Bytes 0, 128 and 255 become -32768, 0 and 32512.
    if (m_format.wBitsPerSample == 8) {
        // 8-bit PCM is unsigned around 128.
        for (std::size_t i = 0; i < values; ++i)
            out.push_back(static_cast<std::int16_t>((static_cast<int>(bytes[i]) - 128) << 8));
    } else {
        // Low byte first: 0x34 0x12 becomes 0x1234.
        for (std::size_t i = 0; i < values; ++i)
            out.push_back(static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    }
    return blocks;
}

void CWaveCodec::Encode(const std::int16_t* frames, BYTE* out)
{
    if (!IsOpen())
        return;
    if (m_format.wFormatTag == WAVE_FORMAT_GSM610) {
        gsm_signal samples[kGsmBlockSamples];
        std::copy(frames, frames + kGsmBlockSamples, samples);
        auto* encoder = static_cast<gsm>(m_encoder);
        gsm_encode(encoder, samples, out);
        // 32 bytes from the first frame and 33 from the second fill the block of 65.
        gsm_encode(encoder, samples + kGsmFrameSamples, out + 32);
        return;
    }
    const std::size_t values = m_format.nChannels;
    for (std::size_t i = 0; i < values; ++i) {
        // Eight bits cannot hold the low byte: 300 is stored as 129, which decodes to 256.
        if (m_format.wBitsPerSample == 8) {
            out[i] = static_cast<BYTE>((frames[i] >> 8) + 128);
        } else {
            out[2 * i] = static_cast<BYTE>(frames[i]);
            out[2 * i + 1] = static_cast<BYTE>(static_cast<std::uint16_t>(frames[i]) >> 8);
        }
    }
}
