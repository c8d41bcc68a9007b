/*
 * Decodes a wave file block by block and keeps up to three buffers queued in an output device.
 * Open prepares the codec and the device, and Start fills the queue; from then on the device's
 * progress callback drops played buffers and queues new ones. Each buffer keeps its file bytes and
 * its span of frames, which is how a count of played frames turns back into a file position.
 * Running dry and Stop both end in Finish, which closes the player before it calls
 * OnPlaybackFinished.
 */
#include "report/audio/WavePlayer.h"

#include <QTimer>

#include <algorithm>

namespace
{

constexpr int kBuffersAhead = 3;

// The device may be the caller: it goes once control is back in the event loop.
void Retire(std::unique_ptr<CAudioOutput> device)
{
    if (!device)
        return;
    device->Close();
    QTimer::singleShot(0, [raw = device.release()] { delete raw; });
}

} // namespace

CWavePlayer::~CWavePlayer()
{
    // With no buffers OnProgress returns at once, so a callback cannot reach OnPlaybackFinished,
    // whose override is gone by the time this destructor runs.
    m_buffers.clear();
    Close();
}

BOOL CWavePlayer::Open(const CWaveFormat& format)
{
    if (m_open || format.IsEmpty() || !m_codec.Open(*format.Get()))
        return FALSE;
    m_device = CAudioDevices::MakeOutput();
    if (!m_device || !m_device->Open(m_codec.GetPcmFormat(), [this] { OnProgress(); })) {
        m_device.reset();
        m_codec.Close();
        return FALSE;
    }
    const WAVEFORMATEX& f = *format.Get();
    m_format = format;
    m_blockSize = f.nBlockAlign ? f.nBlockAlign : 1;
    // Two seconds a buffer, in whole blocks (a block decodes only whole).
    DWORD size = 2 * f.nAvgBytesPerSec;
    // With 65-byte blocks, 1024 bytes come down to 975. A block larger than 1024 gives 0 here, and
    // the last step then raises the size to one block.
    if (size < 1024)
        size = 1024 - 1024 % m_blockSize;
    size -= size % m_blockSize;
    m_bufferSize = std::max(size, m_blockSize);
    m_open = TRUE;
    return TRUE;
}

BOOL CWavePlayer::Start(CWaveFile* file)
{
    if (!m_open || !file || !file->IsOpen() || !m_buffers.empty())
        return FALSE;
    m_pFile = file;
    m_startPosition = file->GetBlockPosition();
    file->SeekBytes(m_startPosition, CWaveFile::kFromStart);
    m_doneBytes = 0;
    // Frame spans count from 0, so the device's played count, which they are compared with, has to
    // start over too.
    m_queuedFrames = 0;
    m_stopRequested = m_reposition = m_draining = FALSE;
    m_device->Reset();
    while (static_cast<int>(m_buffers.size()) < kBuffersAhead && QueueBuffer()) { }
    return !m_buffers.empty();
}

BOOL CWavePlayer::QueueBuffer()
{
    if (!m_pFile)
        return FALSE;
    const DWORD at = m_pFile->GetPosition();
    m_read.resize(m_bufferSize);
    const DWORD got = m_pFile->ReadBlocks(m_read.data(), m_bufferSize);
    if (got == 0)
        return FALSE;
    m_frames.clear();
    const std::size_t blocks = m_codec.Decode(m_read.data(), got / m_codec.BlockBytes(), m_frames);
    const std::size_t frames = blocks * m_codec.BlockFrames();
    if (blocks == 0 || !m_device->Write(m_frames.data(), frames)) {
        m_pFile->SeekBytes(at, CWaveFile::kFromStart);
        return FALSE;
    }
    const DWORD used = static_cast<DWORD>(blocks * m_codec.BlockBytes());
    if (used < got) // a block that did not decode ends the sound here
        m_pFile->SeekBytes(at + used, CWaveFile::kFromStart);
    m_buffers.push_back(CBuffer { used, m_queuedFrames, m_queuedFrames + frames });
    m_queuedFrames += frames;
    return TRUE;
}

void CWavePlayer::OnProgress()
{
    if (!m_open || m_finishing || m_buffers.empty())
        return;
    const std::uint64_t played = m_device->GetPlayedFrames();
    // With spans of 0 to 16000 and 16000 to 32000 and 16500 frames played, the first buffer is
    // popped and its bytes counted, and the second stays. Once a refill fails, m_draining stops
    // further reads and the rest plays out.
    while (!m_buffers.empty() && m_buffers.front().endFrame <= played) {
        m_doneBytes += m_buffers.front().fileBytes;
        m_buffers.pop_front();
        if (!m_draining && !QueueBuffer())
            m_draining = TRUE;
    }
    if (m_buffers.empty()) {
        m_draining = FALSE;
        Finish();
    }
}

DWORD CWavePlayer::GetPositionBytes() const
{
    if (!m_open || !m_device)
        return m_doneBytes;
    DWORD bytes = m_doneBytes;
    if (!m_buffers.empty()) {
        const CBuffer& front = m_buffers.front();
        const std::uint64_t played = m_device->GetPlayedFrames();
        if (played > front.firstFrame) {
            // With 3250 bytes done, a front span from 16000, 17000 frames played and 65-byte
            // blocks of 320 frames, the 1000 frames make 3 whole blocks: 3250 + 195 = 3445.
            const std::uint64_t frames = std::min(played, front.endFrame) - front.firstFrame;
            const std::uint64_t blocks = frames / std::max<DWORD>(m_codec.BlockFrames(), 1);
            bytes += static_cast<DWORD>(
                std::min<std::uint64_t>(blocks * m_codec.BlockBytes(), front.fileBytes));
        }
    }
    return bytes;
}

DWORD CWavePlayer::GetPositionMs() const
{
    const WAVEFORMATEX* f = m_format.Get();
    if (!f || f->nAvgBytesPerSec == 0)
        return 0;
    return static_cast<DWORD>(
        static_cast<std::uint64_t>(GetPositionBytes()) * 1000u / f->nAvgBytesPerSec);
}

void CWavePlayer::Stop()
{
    if (!m_open)
        return;
    m_stopRequested = TRUE;
    if (!m_buffers.empty()) {
        m_reposition = TRUE;
        // Taken before the buffers are cleared, as the played part of the front buffer counts too.
        m_doneBytes = GetPositionBytes();
        m_buffers.clear();
    }
    m_device->Reset();
    Finish();
}

void CWavePlayer::Finish()
{
    if (m_finishing)
        return;
    m_finishing = TRUE;
    if (m_reposition && m_pFile)
        m_pFile->SeekBlocks(
            static_cast<std::int64_t>(m_startPosition) + m_doneBytes, CWaveFile::kFromStart);
    if (!m_stopRequested && m_device)
        m_device->Reset();
    m_reposition = FALSE;
    Close();
    m_finishing = FALSE;
    // Called last, with the player closed and m_finishing reset, so that the handler can open it
    // again.
    OnPlaybackFinished();
}

void CWavePlayer::Close()
{
    if (!m_open)
        return;
    m_buffers.clear();
    Retire(std::move(m_device));
    m_codec.Close();
    m_format.Clear();
    m_open = FALSE;
}
