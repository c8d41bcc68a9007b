/*
 * Turns captured samples into coded wave blocks. Open sets up the codec and the input device,
 * Start hands the device a callback into OnFrames, and OnFrames cuts what arrives into blocks,
 * codes them and gives them to OnData. Captured chunks need not match the block size, so the
 * remainder waits in m_carry for the next chunk. Close stops a running recording before it lets go
 * of the device and the codec.
 */
#include "report/audio/WaveRecorder.h"

#include <QTimer>

namespace
{

// A device may only go once control is back in the event loop: it can be the caller.
void Retire(std::unique_ptr<CAudioInput> device)
{
    if (!device)
        return;
    device->Close();
    QTimer::singleShot(0, [raw = device.release()] { delete raw; });
}

} // namespace

CWaveRecorder::~CWaveRecorder()
{
    Close();
}

BOOL CWaveRecorder::Open(const CWaveFormat& format)
{
    if (m_open || format.IsEmpty() || !m_codec.Open(*format.Get()))
        return FALSE;
    m_device = CAudioDevices::MakeInput();
    if (!m_device || !m_device->Open(m_codec.GetPcmFormat())) {
        m_device.reset();
        m_codec.Close();
        return FALSE;
    }
    m_format = format;
    m_open = TRUE;
    m_carry.clear();
    return TRUE;
}

BOOL CWaveRecorder::Start()
{
    if (!m_open || m_started)
        return FALSE;
    m_stopping = FALSE;
    m_carry.clear();
    if (!m_device->Start(
            [this](const std::int16_t* samples, std::size_t frames) { OnFrames(samples, frames); }))
        return FALSE;
    m_started = TRUE;
    return TRUE;
}

void CWaveRecorder::OnFrames(const std::int16_t* samples, std::size_t frames)
{
    if (!m_open)
        return;
    const std::size_t channels = static_cast<std::size_t>(m_codec.GetPcmFormat().channels);
    const std::size_t blockValues = m_codec.BlockFrames() * channels;
    const std::size_t values = frames * channels;
    const DWORD blockBytes = m_codec.BlockBytes();
    m_coded.clear();
    std::size_t at = 0;
    // The carried frames complete their block first.
    if (!m_carry.empty()) {
        // With blocks of 320 values, 200 carried and 800 arriving, 120 complete the first block,
        // the other 680 hold two whole blocks, and 40 are carried on; OnData then gets three
        // blocks in one call.
        const std::size_t take = std::min(blockValues - m_carry.size(), values);
        m_carry.insert(m_carry.end(), samples, samples + take);
        at = take;
        if (m_carry.size() < blockValues)
            return;
        m_coded.resize(blockBytes);
        m_codec.Encode(m_carry.data(), m_coded.data());
        m_carry.clear();
    }
    const std::size_t whole = (values - at) / blockValues;
    const std::size_t first = m_coded.size();
    m_coded.resize(first + whole * blockBytes);
    for (std::size_t b = 0; b < whole; ++b)
        m_codec.Encode(samples + at + b * blockValues, m_coded.data() + first + b * blockBytes);
    at += whole * blockValues;
    m_carry.assign(samples + at, samples + values);
    if (!m_coded.empty())
        OnData(m_coded.data(), static_cast<DWORD>(m_coded.size()));
}

void CWaveRecorder::Stop()
{
    if (!m_started)
        return;
    m_stopping = TRUE;
    // m_open is still TRUE here, so frames the device delivers during the call are coded and
    // passed on.
    m_device->Stop();
    m_started = FALSE;
    // Less than a block at the end is not kept.
    m_carry.clear();
}

void CWaveRecorder::Close()
{
    if (!m_open)
        return;
    Stop();
    Retire(std::move(m_device));
    m_codec.Close();
    m_format.Clear();
    m_open = FALSE;
}

DWORD CWaveRecorder::GetPositionMs() const
{
    if (!m_open || !m_device)
        return 0;
    const int rate = m_codec.GetPcmFormat().sampleRate;
    // 12000 frames at 8000 a second give 1500 ms.
    return rate > 0
        ? static_cast<DWORD>(m_device->GetCapturedFrames() * 1000u / static_cast<unsigned>(rate))
        : 0;
}

void CFileWaveRecorder::OnData(const BYTE* bytes, DWORD count)
{
    // Without a target the bytes are dropped. Write returns nothing; a failure shows in the
    // target's HasWriteFailed.
    if (m_pTarget)
        m_pTarget->Write(bytes, count);
}
