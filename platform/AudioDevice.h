// The sound devices under dictation recording and playback: 16-bit PCM in, 16-bit PCM out, on
// the GUI thread. The program uses the system's default devices through Qt Multimedia; tests
// and benchmarks install clocked devices of their own (platform/ClockedAudioDevice.h).
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <functional>
#include <memory>

// Signed 16-bit little-endian samples, interleaved channels.
struct CPcmFormat {
    int sampleRate = 0;
    int channels = 0;
    int FrameBytes() const { return channels * 2; }
    bool IsValid() const { return sampleRate > 0 && channels > 0 && channels <= 2; }
};

// A capture device. Captured frames reach OnData on the GUI thread.
class CAudioInput
{
public:
    using DataHandler = std::function<void(const std::int16_t* samples, std::size_t frames)>;
    virtual ~CAudioInput() = default;
    virtual bool Open(const CPcmFormat& format) = 0;
    virtual bool Start(DataHandler onData) = 0;
    // Synchronous: every frame captured before the call has reached the handler on return,
    // and none comes later.
    virtual void Stop() = 0;
    virtual void Close() = 0;
    // Frames captured since the start.
    virtual std::uint64_t GetCapturedFrames() const = 0;
};

// A playback device with a queue of frames. Progress is told on the GUI thread.
class CAudioOutput
{
public:
    using ProgressHandler = std::function<void()>;
    virtual ~CAudioOutput() = default;
    // onProgress is called whenever frames were played.
    virtual bool Open(const CPcmFormat& format, ProgressHandler onProgress) = 0;
    // Appends frames to the queue and plays them; false when the device refuses.
    virtual bool Write(const std::int16_t* samples, std::size_t frames) = 0;
    // Frames played since the open (or the last Reset).
    virtual std::uint64_t GetPlayedFrames() const = 0;
    // Synchronous: stops at once and drops what was not played; the counts start again.
    virtual void Reset() = 0;
    virtual void Close() = 0;
};

// Makes the devices. The default makes the system's (Qt Multimedia); tests install theirs.
class CAudioDevices
{
public:
    using InputMaker = std::function<std::unique_ptr<CAudioInput>()>;
    using OutputMaker = std::function<std::unique_ptr<CAudioOutput>()>;
    static std::unique_ptr<CAudioInput> MakeInput();
    static std::unique_ptr<CAudioOutput> MakeOutput();
    // Whether the machine has a device to record from, or to play on (installed makers count).
    static bool HasInput();
    static bool HasOutput();
    // Empty makers bring the system's devices back.
    static void Install(InputMaker input, OutputMaker output);
};
