// A study of the open document with a report whose dictation is a GSM 6.10 file, the clocked
// sound devices and the application's audio controller, for the dictation tests.
#pragma once

#include "AudioTestDevices.h"
#include "app/AppDocument.h"
#include "app/AppLocks.h"
#include "app/AppReports.h"
#include "app/AppSettings.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"
#include "report/Report.h"
#include "report/audio/AudioController.h"
#include "report/audio/WaveCodec.h"
#include "report/audio/WaveFile.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace audiotest
{

inline CWaveFormat GsmFormat()
{
    // The GSM 6.10 format has to be among those FindGsmFormat knows, since its result is
    // dereferenced at once. Callers get their own copy.
    return *FindGsmFormat(WAVE_FORMAT_GSM610);
}

// A GSM 6.10 file holding ms milliseconds of a tone (whole blocks, rounded up).
inline void WriteGsmTone(const std::string& path, int ms, double hz)
{
    // ms must not be negative, because it is cast to an unsigned type below.
    CWaveCodec codec;
    codec.Open(*GsmFormat().Get());
    // The 64-bit cast comes before the multiplication: as a plain int, ms * 11025 would overflow
    // from about 195 seconds on.
    const std::uint64_t frames = static_cast<std::uint64_t>(ms) * 11025 / 1000;
    // Rounds up to whole blocks, the unit the codec takes. With 320 samples to a block, 1000 ms
    // gives 11025 frames and (11025 + 319) / 320 = 35 blocks, or 11200 samples, slightly more than
    // asked for.
    const std::uint64_t blocks = (frames + kGsmBlockSamples - 1) / kGsmBlockSamples;
    std::vector<std::int16_t> pcm(blocks * kGsmBlockSamples);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = Tone(hz, i);
    std::vector<BYTE> coded(blocks * kGsmBlockBytes);
    // One block per call: the source advances in samples and the target in bytes, so the two
    // strides differ.
    for (std::uint64_t b = 0; b < blocks; ++b)
        codec.Encode(pcm.data() + b * kGsmBlockSamples, coded.data() + b * kGsmBlockBytes);
    CWaveFile file;
    // A failed assertion leaves only this helper, which is why it returns void; the calling test
    // goes on.
    ASSERT_TRUE(file.Create(path, GsmFormat()));
    file.Write(coded.data(), static_cast<DWORD>(coded.size()));
    file.Close();
}

// Puts a wave file where the report keeps the current interpretation's dictation.
inline void PlaceDictation(CReport* report, const std::string& source)
{
    // The target follows the report's current interpretation at the time of the call, so select
    // the interpretation first. An existing dictation is overwritten.
    const std::string target = report->GetSoundFileName(report->GetCurrentInterpretation());
    ASSERT_FALSE(target.empty());
    std::filesystem::copy_file(
        source, target, std::filesystem::copy_options::overwrite_existing);
}

inline std::vector<BYTE> FileBytes(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The data chunk of a wave file.
inline std::vector<BYTE> WaveData(const std::string& path)
{
    CWaveFile file;
    if (!file.Open(path))
        return {};
    // The buffer takes the length the file reports, then shrinks to the bytes really read, so a
    // short read leaves no zero padding at the end.
    std::vector<BYTE> data(file.GetLength());
    data.resize(file.Read(data.data(), file.GetLength()));
    return data;
}

// Records what the listeners hear, by name.
struct CListenerLog : CAudioListener {
    void OnSourceChanged(CDcvStudy* study) override { Add(study ? "source" : "nosource"); }
    void OnLengthAndPosition(DWORD, DWORD) override { Add("lengthposition"); }
    void OnStateChanged() override { Add("refresh"); }
    void OnPlaybackStarted() override { Add("play"); }
    void OnRecordingStarted() override { Add("record"); }
    void OnStopped(BOOL wasRecording) override { Add(wasRecording ? "stoprecord" : "stop"); }
    void OnDictationChanged() override { Add("cut"); }
    void Add(const std::string& what) { log.push_back(name + what); }
    // Compares whole entries, so Has("stop") does not match a logged "stoprecord". The listener's
    // own name is put in front, as Add does.
    bool Has(const std::string& what) const
    {
        return std::find(log.begin(), log.end(), name + what) != log.end();
    }
    // Goes in front of each entry: with the name "a", a started playback is logged as "aplay". Set
    // it before the first event, or Has will miss the earlier entries.
    std::string name;
    std::vector<std::string> log;
};

class CDictationTest : public ::testing::Test
{
protected:
    CDictationTest()
    {
        AppLocks().CreateLocks();
        CPrivateMessages::SetGuiThread();
        CPrivateMessages::Open();
        m_study.Attach(&m_document, "dictation");
        m_document.AddStudy(&m_study);
        // The application's globals now point at members of this fixture; the old pointers are
        // kept so that the destructor can put them back.
        m_savedDoc = std::exchange(AppDocument().m_pStudyDoc, &m_document);
        m_savedController = std::exchange(AppReports().m_pAudioController, &m_controller);
        // Only remembered here, so a test may change the setting freely.
        m_savedKeepActive = AppSettings().m_speechMikeKeepActive;
    }
    ~CDictationTest() override
    {
        // The source is let go first, while the study and the application's pointers to this
        // fixture are still in place.
        m_controller.ClearSource(FALSE);
        AppReports().m_pAudioController = m_savedController;
        AppDocument().m_pStudyDoc = m_savedDoc;
        AppSettings().m_speechMikeKeepActive = m_savedKeepActive;
        AppReports().m_dictationBusy = 0;
        // Must happen here: m_study is declared after m_document and so is destroyed before it,
        // which would leave the document holding a dead study.
        m_document.RemoveStudy(&m_study);
    }

    // The study's dictation: a tone of ms milliseconds (none: an empty GSM file).
    void GiveDictation(int ms, double hz = 300)
    {
        m_soundFile = Report()->GetSoundFileName(Report()->GetCurrentInterpretation());
        ASSERT_FALSE(m_soundFile.empty());
        if (ms > 0) {
            WriteGsmTone(m_soundFile, ms, hz);
        } else {
            // Created and closed with nothing written, so the file has a format but no samples.
            CWaveFile file;
            ASSERT_TRUE(file.Create(m_soundFile, GsmFormat()));
            file.Close();
        }
    }
    CReport* Report() { return m_study.GetReport(); }

    std::filesystem::path m_dir = MakeTestFolder("dictation");
    std::string m_soundFile;
    CTestAudioDevices m_devices;
    CScriptedDialogs m_dialogs;
    CDicomDoc m_document;
    CDcvStudy m_study;
    // Declared after the devices, the document and the study, so it is destroyed before them.
    CAudioController m_controller;
    CDicomDoc* m_savedDoc = nullptr;
    CAudioController* m_savedController = nullptr;
    BOOL m_savedKeepActive = TRUE;
};

} // namespace audiotest
