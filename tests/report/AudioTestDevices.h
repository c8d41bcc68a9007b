// Clocked sound devices for the dictation tests: installed while the object lives, moved by
// a clock the test advances; the input captures a tone.
#pragma once

#include "platform/ClockedAudioDevice.h"
#include "report/audio/WaveCodec.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace audiotest
{

// Stands in for the sound hardware. While a CTestAudioDevices lives, the factories it installs
// hand out inputs and outputs that take their time from m_now and enter themselves in its lists.
// Advance moves that time in small steps and pumps the listed devices, inputs before outputs; an
// input gets its samples from Tone. PowerAt and DecodeGsm then let a test ask which pitch was
// recorded or played.
inline std::int16_t Tone(double hz, std::uint64_t frame, int rate = 11025, double amplitude = 8000)
{
    // The cast cuts towards zero and does not clamp, so the amplitude must stay within 32767.
    return static_cast<std::int16_t>(
        amplitude * std::sin(2 * M_PI * hz * static_cast<double>(frame) / rate));
}

// The power of one frequency in the samples (Goertzel), per sample.
inline double PowerAt(const std::vector<std::int16_t>& samples, double hz, int rate = 11025)
{
    const double w = 2 * M_PI * hz / rate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::int16_t x : samples) {
        // Each step needs just the two states before it, so one pass finds the strength of one
        // frequency without a full transform.
        const double s = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // This is the squared magnitude, divided once by the count. A steady sine still gives a value
    // that grows with the length, so compare frequencies over the same samples. Empty input gives
    // 0 without dividing by zero.
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return samples.empty() ? 0 : power / static_cast<double>(samples.size());
}

// GSM 6.10 blocks decoded as the player does.
inline std::vector<std::int16_t> DecodeGsm(const std::vector<BYTE>& bytes)
{
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_GSM610;
    f.nChannels = 1;
    f.nSamplesPerSec = 11025;
    // 11025 samples a second in blocks of 320 samples and 65 bytes give 2239 bytes, rounded down.
    f.nAvgBytesPerSec = 2239;
    f.nBlockAlign = kGsmBlockBytes;
    f.cbSize = 2;
    CWaveCodec codec;
    codec.Open(f);
    std::vector<std::int16_t> out;
    // The division drops an incomplete block at the end.
    codec.Decode(bytes.data(), bytes.size() / kGsmBlockBytes, out);
    return out;
}

class CTestAudioDevices
{
public:
    CTestAudioDevices()
    {
        CAudioDevices::Install(
            [this] {
                auto input = std::make_unique<CTrackedInput>(this);
                // The flag is copied when a device is made, so a later change does not reach
                // devices that exist already.
                input->m_refuseOpen = m_refuseInput;
                return std::unique_ptr<CAudioInput>(std::move(input));
            },
            [this] {
                auto output = std::make_unique<CTrackedOutput>(this);
                output->m_refuseOpen = m_refuseOutput;
                return std::unique_ptr<CAudioOutput>(std::move(output));
            });
    }
    ~CTestAudioDevices()
    {
        // The factories hold this object's address, so they go first; no device can then be made
        // for a dying owner.
        CAudioDevices::Install({}, {});
        // Devices put aside by their owners go now, while the clock still exists.
        QCoreApplication::processEvents();
        // Devices that still live would otherwise take themselves off lists that no longer exist
        // when they are destroyed.
        for (CTrackedInput* input : m_inputs)
            input->m_pOwner = nullptr;
        for (CTrackedOutput* output : m_outputs)
            output->m_pOwner = nullptr;
    }
    // The factories and the devices point to this very object, so a copy would have no devices of
    // its own.
    CTestAudioDevices(const CTestAudioDevices&) = delete;
    CTestAudioDevices& operator=(const CTestAudioDevices&) = delete;

    // Moves the clock on in 10 ms steps, the devices catching up at each.
    void Advance(std::int64_t ms)
    {
        // Advance(25) takes steps of 10, 10 and 5 and pumps three times; zero or less does
        // nothing.
        while (ms > 0) {
            const std::int64_t step = std::min<std::int64_t>(ms, 10);
            m_now += step;
            ms -= step;
            Pump();
        }
    }
    void Pump()
    {
        // Pumping can lead to a device being destroyed, which changes the list. The loop therefore
        // runs over a copy and looks each pointer up in the real list before using it. A device
        // made meanwhile waits for the next pump.
        for (CTrackedInput* input : std::vector<CTrackedInput*>(m_inputs))
            if (std::find(m_inputs.begin(), m_inputs.end(), input) != m_inputs.end())
                input->Pump();
        for (CTrackedOutput* output : std::vector<CTrackedOutput*>(m_outputs))
            if (std::find(m_outputs.begin(), m_outputs.end(), output) != m_outputs.end())
                output->Pump();
    }
    // New devices are added at the back, so this is the newest one still alive, or null when there
    // is none.
    CClockedAudioOutput* Output() const { return m_outputs.empty() ? nullptr : m_outputs.back(); }
    CClockedAudioInput* Input() const { return m_inputs.empty() ? nullptr : m_inputs.back(); }

    std::int64_t m_now = 1000000;
    // Read for every frame, so a change is heard in the next samples captured.
    double m_toneHz = 1000;
    bool m_refuseInput = false;
    bool m_refuseOutput = false;

private:
    struct CTrackedInput : CClockedAudioInput {
        // The lambdas capture the parameter and not m_pOwner, because the base is built before
        // that member is set.
        explicit CTrackedInput(CTestAudioDevices* owner)
            : CClockedAudioInput([owner] { return owner->m_now; },
                [owner](std::uint64_t frame, int) { return Tone(owner->m_toneHz, frame); })
            , m_pOwner(owner)
        {
            owner->m_inputs.push_back(this);
        }
        ~CTrackedInput() override
        {
            if (m_pOwner)
                std::erase(m_pOwner->m_inputs, this);
        }
        // Null once the owner is gone; the destructor then leaves the lists alone.
        CTestAudioDevices* m_pOwner;
    };
    struct CTrackedOutput : CClockedAudioOutput {
        explicit CTrackedOutput(CTestAudioDevices* owner)
            : CClockedAudioOutput([owner] { return owner->m_now; })
            , m_pOwner(owner)
        {
            owner->m_outputs.push_back(this);
        }
        ~CTrackedOutput() override
        {
            if (m_pOwner)
                std::erase(m_pOwner->m_outputs, this);
        }
        CTestAudioDevices* m_pOwner;
    };
    // These pointers own nothing: whoever asked for a device destroys it, and its destructor
    // removes the entry.
    std::vector<CTrackedInput*> m_inputs;
    std::vector<CTrackedOutput*> m_outputs;
};

} // namespace audiotest
