/*
 * Captures and plays by arithmetic on the given clock: each device works out how many frames are
 * due since a remembered start and catches up to that count. The timers only call Pump, and
 * because the amount comes from the clock, a late tick delays frames but loses none. The input
 * must be opened, then started, and hands its samples to the handler from Pump. The output
 * computes the played count on demand and uses Pump just to report a change.
 */
#include "platform/ClockedAudioDevice.h"

#include <algorithm>
#include <chrono>

namespace
{

constexpr int kPumpMs = 10;

// Rounds down: 1 ms at 44100 Hz is 44 frames, 10 ms is 441. Callers pass the whole time since
// their start, not one tick's, so the lost fractions do not add up.
std::uint64_t FramesIn(std::int64_t ms, int rate)
{
    return ms <= 0 ? 0 : static_cast<std::uint64_t>(ms) * static_cast<std::uint64_t>(rate) / 1000u;
}

} // namespace

AudioClock SteadyAudioClock()
{
    return [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
}

// ---- Input ----

CClockedAudioInput::CClockedAudioInput(AudioClock clock, Signal signal)
    : m_clock(std::move(clock))
    , m_signal(std::move(signal))
{
    m_timer.setInterval(kPumpMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Pump(); });
}

CClockedAudioInput::~CClockedAudioInput()
{
    Close();
}

bool CClockedAudioInput::Open(const CPcmFormat& format)
{
    if (m_refuseOpen || !format.IsValid())
        return false;
    m_format = format;
    m_open = true;
    return true;
}

bool CClockedAudioInput::Start(DataHandler onData)
{
    if (!m_open || m_refuseStart)
        return false;
    m_onData = std::move(onData);
    m_startMs = m_clock();
    m_captured = 0;
    m_started = true;
    m_timer.start();
    return true;
}

void CClockedAudioInput::Pump()
{
    if (!m_started)
        return;
    const std::uint64_t due = FramesIn(m_clock() - m_startMs, m_format.sampleRate);
    // In pieces of at most a second, as a device's buffers come.
    while (m_captured < due) {
        const std::uint64_t frames = std::min<std::uint64_t>(
            due - m_captured, static_cast<std::uint64_t>(m_format.sampleRate));
        std::vector<std::int16_t> samples(frames * static_cast<std::uint64_t>(m_format.channels));
        for (std::uint64_t f = 0; f < frames; ++f)
            for (int c = 0; c < m_format.channels; ++c)
                samples[f * m_format.channels + c] = m_signal ? m_signal(m_captured + f, c) : 0;
        // Counted before the handler runs, so a handler that calls Stop gets the remaining pieces
        // from the nested Pump and not this one again.
        m_captured += frames;
        if (m_onData)
            m_onData(samples.data(), frames);
    }
}

void CClockedAudioInput::Stop()
{
    if (!m_started)
        return;
    // Must come before m_started is cleared, since Pump does nothing on a stopped device and the
    // last frames would be lost.
    Pump();
    m_started = false;
    m_timer.stop();
}

void CClockedAudioInput::Close()
{
    Stop();
    m_open = false;
}

// ---- Output ----

CClockedAudioOutput::CClockedAudioOutput(AudioClock clock)
    : m_clock(std::move(clock))
{
    m_timer.setInterval(kPumpMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Pump(); });
}

CClockedAudioOutput::~CClockedAudioOutput()
{
    Close();
}

bool CClockedAudioOutput::Open(const CPcmFormat& format, ProgressHandler onProgress)
{
    if (m_refuseOpen || !format.IsValid())
        return false;
    m_format = format;
    m_onProgress = std::move(onProgress);
    m_open = true;
    m_allWritten.clear();
    Reset();
    return true;
}

std::uint64_t CClockedAudioOutput::GetPlayedFrames() const
{
    if (!m_open)
        return 0;
    return std::min(m_written, m_baseFrames + FramesIn(m_clock() - m_baseMs, m_format.sampleRate));
}

bool CClockedAudioOutput::Write(const std::int16_t* samples, std::size_t frames)
{
    if (!m_open || m_refuseWrite)
        return false;
    // After the queue ran dry, playing goes on from now.
    const std::uint64_t played = GetPlayedFrames();
    // Without a new base the idle time would count as playing. At 8000 Hz, 800 frames written at 0
    // ms and 800 more at 500 ms give 1200 played at 550 ms; from the old base all 1600 would count
    // as played at once.
    if (played == m_written) {
        m_baseMs = m_clock();
        m_baseFrames = played;
    }
    m_allWritten.insert(m_allWritten.end(), samples, samples + frames * m_format.channels);
    m_written += frames;
    m_timer.start();
    return true;
}

void CClockedAudioOutput::Pump()
{
    const std::uint64_t played = GetPlayedFrames();
    if (played == m_toldFrames)
        return;
    m_toldFrames = played;
    // Stopped before the handler is called, because a handler that writes more starts it again.
    if (played == m_written)
        m_timer.stop();
    if (m_onProgress)
        m_onProgress();
}

void CClockedAudioOutput::Reset()
{
    m_written = 0;
    m_baseFrames = 0;
    m_toldFrames = 0;
    m_baseMs = m_clock();
    m_timer.stop();
}

void CClockedAudioOutput::Close()
{
    Reset();
    m_open = false;
}
