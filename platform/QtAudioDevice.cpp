// The system's default sound devices through Qt Multimedia, and the device makers.
#include "platform/AudioDevice.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{

// The sample format is fixed to Int16 because samples pass through both devices as std::int16_t.
QAudioFormat ToQtFormat(const CPcmFormat& format)
{
    QAudioFormat qt;
    qt.setSampleRate(format.sampleRate);
    qt.setChannelCount(format.channels);
    qt.setSampleFormat(QAudioFormat::Int16);
    return qt;
}

// Open creates the source, Start connects its device's readyRead to Drain, and Drain passes whole
// frames to the handler. Stop keeps the source, so Start can follow again without another Open.
class CQtAudioInput : public CAudioInput
{
public:
    ~CQtAudioInput() override { Close(); }

    bool Open(const CPcmFormat& format) override
    {
        Close();
        if (!format.IsValid())
            return false;
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        const QAudioFormat qt = ToQtFormat(format);
        if (device.isNull() || !device.isFormatSupported(qt))
            return false;
        m_format = format;
        m_source = std::make_unique<QAudioSource>(device, qt);
        // Half a second in the device, as the recorder's buffers hold.
        m_source->setBufferSize(format.sampleRate * format.FrameBytes() / 2);
        return true;
    }

    bool Start(DataHandler onData) override
    {
        if (!m_source)
            return false;
        m_onData = std::move(onData);
        m_frames = 0;
        m_partial.clear();
        // The returned device belongs to the source. m_io only borrows it, doubles as the
        // "running" flag, and is nulled whenever the source stops.
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError) {
            m_source->stop();
            m_io = nullptr;
            return false;
        }
        QObject::connect(m_io, &QIODevice::readyRead, m_io, [this] { Drain(); });
        return true;
    }

    void Stop() override
    {
        if (!m_io)
            return;
        // Bytes already captured are delivered before the source stops. The handler can therefore
        // still be called from Stop, Close, a repeated Open and the destructor, and what it refers
        // to must live that long.
        Drain();
        QObject::disconnect(m_io, nullptr, nullptr, nullptr);
        m_source->stop();
        m_io = nullptr;
    }

    void Close() override
    {
        Stop();
        m_source.reset();
    }

    std::uint64_t GetCapturedFrames() const override { return m_frames; }

private:
    void Drain()
    {
        if (!m_io)
            return;
        // A read may end inside a frame. With 4-byte stereo frames, 10 bytes give 2 frames, and
        // the other 2 bytes wait in m_partial for the next read.
        m_partial.append(m_io->readAll());
        const int frameBytes = m_format.FrameBytes();
        const qsizetype whole = m_partial.size() / frameBytes;
        if (whole == 0)
            return;
        std::vector<std::int16_t> samples(static_cast<size_t>(whole) * m_format.channels);
        // The copy counts 2 bytes per sample and the removal below counts FrameBytes, so
        // FrameBytes must equal channels * 2.
        std::memcpy(samples.data(), m_partial.constData(), samples.size() * 2);
        // The buffer and the frame count are brought up to date before the handler runs, so a
        // handler that asks for the count or calls Stop finds them consistent. The samples it
        // receives are valid only during the call.
        m_partial.remove(0, whole * frameBytes);
        m_frames += static_cast<std::uint64_t>(whole);
        if (m_onData)
            m_onData(samples.data(), static_cast<size_t>(whole));
    }

    CPcmFormat m_format;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice* m_io = nullptr;
    DataHandler m_onData;
    std::uint64_t m_frames = 0;
    QByteArray m_partial;
};

// The frames waiting for the sink, which pulls them.
class CPcmQueue : public QIODevice
{
public:
    void Append(const char* bytes, qint64 count)
    {
        m_data.append(bytes, count);
        emit readyRead();
    }
    void Clear() { m_data.clear(); }
    bool isSequential() const override { return true; }
    // The base class may hold bytes in its own read buffer, so its count is added.
    qint64 bytesAvailable() const override { return m_data.size() + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // An empty queue returns 0, meaning nothing for now; -1 would signal an error or the end
        // of the data.
        const qint64 n = std::min<qint64>(maxSize, m_data.size());
        std::memcpy(data, m_data.constData(), static_cast<size_t>(n));
        m_data.remove(0, n);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
};

// Open only prepares the sink; the first Write starts it and the progress timer. Reset drops what
// is queued and returns to the state before that first Write, while Close also releases the sink.
class CQtAudioOutput : public CAudioOutput
{
public:
    ~CQtAudioOutput() override { Close(); }

    bool Open(const CPcmFormat& format, ProgressHandler onProgress) override
    {
        Close();
        if (!format.IsValid())
            return false;
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        const QAudioFormat qt = ToQtFormat(format);
        if (device.isNull() || !device.isFormatSupported(qt))
            return false;
        m_format = format;
        m_sink = std::make_unique<QAudioSink>(device, qt);
        m_queue.open(QIODevice::ReadOnly);
        m_onProgress = std::move(onProgress);
        m_timer.setInterval(40);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_onProgress)
                m_onProgress();
        });
        return true;
    }

    bool Write(const std::int16_t* samples, std::size_t frames) override
    {
        if (!m_sink)
            return false;
        // The frames are queued before the sink starts, so its first pull finds data. Write does
        // not wait for playback; the queue simply grows.
        m_queue.Append(reinterpret_cast<const char*>(samples),
            static_cast<qint64>(frames) * m_format.FrameBytes());
        m_written += frames;
        if (!m_started) {
            m_sink->start(&m_queue);
            if (m_sink->error() != QAudio::NoError) {
                m_sink->stop();
                return false;
            }
            m_started = true;
            m_timer.start();
        }
        return true;
    }

    std::uint64_t GetPlayedFrames() const override
    {
        if (!m_sink || !m_started)
            return 0;
        // Converts playing time to frames: 500000 microseconds at 8000 Hz are 4000 frames. The
        // result is capped at the frames written.
        const std::uint64_t played = static_cast<std::uint64_t>(m_sink->processedUSecs())
            * static_cast<std::uint64_t>(m_format.sampleRate) / 1000000u;
        return std::min(played, m_written);
    }

    void Reset() override
    {
        // The sink stops before the queue it pulls from is cleared.
        if (m_sink)
            m_sink->stop();
        m_queue.Clear();
        m_timer.stop();
        m_started = false;
        m_written = 0;
    }

    void Close() override
    {
        Reset();
        // Open connects the timer each time, so without this a reopened device would report
        // progress twice per tick.
        QObject::disconnect(&m_timer, nullptr, nullptr, nullptr);
        m_sink.reset();
        m_queue.close();
    }

private:
    CPcmFormat m_format;
    std::unique_ptr<QAudioSink> m_sink;
    // Declared after m_sink, the queue is destroyed before it; the destructor's Close has by then
    // released the sink that reads from it.
    CPcmQueue m_queue;
    QTimer m_timer;
    ProgressHandler m_onProgress;
    bool m_started = false;
    std::uint64_t m_written = 0;
};

std::mutex g_makersLock;
CAudioDevices::InputMaker g_inputMaker;
CAudioDevices::OutputMaker g_outputMaker;

} // namespace

std::unique_ptr<CAudioInput> CAudioDevices::MakeInput()
{
    // The lock is held while an installed maker runs, so a maker must not call back into
    // CAudioDevices: the mutex is not recursive.
    std::lock_guard<std::mutex> hold(g_makersLock);
    if (g_inputMaker)
        return g_inputMaker();
    return std::make_unique<CQtAudioInput>();
}

std::unique_ptr<CAudioOutput> CAudioDevices::MakeOutput()
{
    std::lock_guard<std::mutex> hold(g_makersLock);
    if (g_outputMaker)
        return g_outputMaker();
    return std::make_unique<CQtAudioOutput>();
}

bool CAudioDevices::HasInput()
{
    {
        // An installed maker counts as a device without being called. The lock ends with this
        // block, before the system is asked.
        std::lock_guard<std::mutex> hold(g_makersLock);
        if (g_inputMaker)
            return true;
    }
    // Asked of the system once: the bars ask on every idle turn.
    static const bool present = !QMediaDevices::defaultAudioInput().isNull();
    return present;
}

bool CAudioDevices::HasOutput()
{
    {
        std::lock_guard<std::mutex> hold(g_makersLock);
        if (g_outputMaker)
            return true;
    }
    // The first answer stays for the life of the process, whereas Open looks up the default device
    // each time.
    static const bool present = !QMediaDevices::defaultAudioOutput().isNull();
    return present;
}

void CAudioDevices::Install(InputMaker input, OutputMaker output)
{
    // Both makers are replaced together; an empty one brings back the Qt device for its direction.
    std::lock_guard<std::mutex> hold(g_makersLock);
    g_inputMaker = std::move(input);
    g_outputMaker = std::move(output);
}
