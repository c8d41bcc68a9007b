// Sound devices that keep time by a clock they are given instead of sound hardware: the input
// captures a signal at the clock's pace, the output plays its queue at the clock's pace and
// keeps every frame written. Tests and benchmarks install them (CAudioDevices::Install) and move
// the clock themselves; with the steady clock they run in real time.
#pragma once

#include "platform/AudioDevice.h"

#include <QTimer>

#include <cstdint>
#include <functional>
#include <vector>

// Milliseconds on some fixed origin.
using AudioClock = std::function<std::int64_t()>;
AudioClock SteadyAudioClock();

class CClockedAudioInput : public CAudioInput
{
public:
    // The sample of a channel at a frame counted from the start.
    using Signal = std::function<std::int16_t(std::uint64_t frame, int channel)>;
    CClockedAudioInput(AudioClock clock, Signal signal);
    ~CClockedAudioInput() override;

    bool Open(const CPcmFormat& format) override;
    bool Start(DataHandler onData) override;
    void Stop() override;
    void Close() override;
    std::uint64_t GetCapturedFrames() const override { return m_captured; }

    // Delivers what was captured up to the clock's now. Also runs by itself every 10 ms.
    void Pump();
    bool IsStarted() const { return m_started; }
    // A device that refuses to open or to start.
    bool m_refuseOpen = false;
    bool m_refuseStart = false;

private:
    AudioClock m_clock;
    Signal m_signal;
    CPcmFormat m_format;
    bool m_open = false;
    bool m_started = false;
    std::int64_t m_startMs = 0;
    std::uint64_t m_captured = 0;
    DataHandler m_onData;
    QTimer m_timer;
};

class CClockedAudioOutput : public CAudioOutput
{
public:
    explicit CClockedAudioOutput(AudioClock clock);
    ~CClockedAudioOutput() override;

    bool Open(const CPcmFormat& format, ProgressHandler onProgress) override;
    bool Write(const std::int16_t* samples, std::size_t frames) override;
    std::uint64_t GetPlayedFrames() const override;
    void Reset() override;
    void Close() override;

    // Tells the progress up to the clock's now. Also runs by itself every 10 ms.
    void Pump();
    bool IsOpen() const { return m_open; }
    const CPcmFormat& GetFormat() const { return m_format; }
    // Every frame written since the open, as written (Reset keeps them).
    std::vector<std::int16_t> m_allWritten;
    bool m_refuseOpen = false;
    bool m_refuseWrite = false;

private:
    AudioClock m_clock;
    CPcmFormat m_format;
    bool m_open = false;
    ProgressHandler m_onProgress;
    std::uint64_t m_written = 0;
    // Playing runs from the base on: frames at the base plus the clock's frames since.
    std::int64_t m_baseMs = 0;
    std::uint64_t m_baseFrames = 0;
    std::uint64_t m_toldFrames = 0;
    QTimer m_timer;
};
