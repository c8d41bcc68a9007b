// A dictation made as a user makes it on a study served by the stand-in server: the study is
// locked, the record command of the main frame records from the (clocked) microphone, the play
// command plays it back, and the report goes to the server with it. What the server took is
// read back and checked as a wave file: its header, its length, and the tone it holds.
#include "support/ServedStudyScreen.h"

#include "../report/AudioTestDevices.h"
#include "../report/DictationFixture.h"
#include "app/AppActive.h"
#include "app/AppLife.h"
#include "app/AppMainFrames.h"
#include "app/AppReports.h"
#include "app/AppStudyDoc.h"
#include "app/AppViews.h"
#include "app/QBWnd.h"
#include "app/ReportAnswer.h"
#include "base/TextEncoding.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "frames/QBMasterFrm.h"
#include "platform/PrivateMessages.h"
#include "report/Report.h"
#include "report/audio/AudioController.h"
#include "report/audio/WaveFile.h"
#include "support/LockAnswers.h"
#include "support/MainFrameReportBars.h"
#include "viewer/ImageViewState.h"

#include "support/MainFrameReportBars.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{

constexpr UINT kPlayCommand = 1103;
constexpr UINT kRecordCommand = 1106;

// A field of a form-encoded body, as the server reads it; nullopt when absent.
std::optional<std::string> FormField(const std::string& body, const std::string& name)
{
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string pair = body.substr(start, end - start);
        if (pair.compare(0, name.size() + 1, name + "=") == 0)
            return UrlDecode(pair.substr(name.size() + 1));
        start = end + 1;
    }
    return std::nullopt;
}

std::uint32_t Le32(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]))
        | static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8
        | static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16
        | static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

std::uint16_t Le16(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(
        static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// The chunks of a RIFF wave file by name: where their data starts and how long it is.
std::map<std::string, std::pair<std::size_t, std::size_t>> WaveChunks(const std::string& file)
{
    std::map<std::string, std::pair<std::size_t, std::size_t>> chunks;
    if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "WAVE") != 0)
        return chunks;
    std::size_t at = 12;
    while (at + 8 <= file.size()) {
        const std::size_t size = Le32(file, at + 4);
        chunks[file.substr(at, 4)] = { at + 8, size };
        at += 8 + size + (size & 1);
    }
    return chunks;
}

// The controller the program makes at start-up, before the frames: their bars keep hearing it
// while they live, so it outlives them all.
CAudioController& Controller()
{
    static CAudioController controller;
    return controller;
}

class CDictationUploadScreenTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        m_saved = std::exchange(AppReports().m_pAudioController, &Controller());
        // The window the start-up makes, where the requests' results arrive.
        m_standby = std::make_unique<CQBWnd>();
        AppLife().m_pStandbyWnd.reset(m_standby.get());
        AppLife().m_requestResults.clear();
        ASSERT_NO_FATAL_FAILURE(OpenServedStudy("sample_study", kSampleStudyUid));
        const std::vector<CImagePanel*> panels = AppViews().GetGridImagePanels();
        ASSERT_FALSE(panels.empty());
        AppActive().SetActivePanel(panels.front(), FALSE);
        m_study = AppStudyDoc().GetStudyInFocus();
        ASSERT_NE(m_study, nullptr);
    }

    void TearDown() override
    {
        Controller().ClearSource(FALSE);
        CServedStudyScreenTest::TearDown();
        CPrivateMessages::Pump();
        AppLife().m_pStandbyWnd.release();
        m_standby.reset();
        AppReports().m_pAudioController = m_saved;
    }

    // The lock is asked of the server, as the report card asks; its answer reaches the application.
    void LockStudy()
    {
        const long before = LockAnswersHandled();
        ASSERT_TRUE(AppReports().StartLockStudy(m_study, "Lock"));
        ASSERT_TRUE(PumpUntil([&] { return LockAnswersHandled() > before; }, 30));
        ASSERT_TRUE(AppReports().IsReportEditable(m_study));
    }

    // Runs a command of the master frame, as its menu or key does.
    void Command(UINT id)
    {
        AppMainFrames().m_pMasterFrame->OnCmdMsg(id, nullptr);
        Settle();
    }

    audiotest::CTestAudioDevices m_devices;
    std::unique_ptr<CQBWnd> m_standby;
    CDcvStudy* m_study = nullptr;
    CAudioController* m_saved = nullptr;
};

} // namespace

TEST_F(CDictationUploadScreenTest, ARecordedDictationReachesTheServerAsAGsmWaveFile)
{
    ASSERT_NO_FATAL_FAILURE(LockStudy());
    CReport* report = m_study->GetReport();
    ASSERT_NE(report, nullptr);
    // The served report has no dictation yet: the lock answer gave its sounds their files, an
    // empty one each, and the controller follows the study.
    CAudioController& audio = Controller();
    ASSERT_EQ(audio.GetSource(), m_study);
    EXPECT_EQ(audio.GetLength(), 0u);

    // Record 1.5 s of the microphone's 1 kHz tone and stop.
    m_devices.m_toneHz = 1000;
    Command(kRecordCommand);
    ASSERT_EQ(audio.GetState(), CAudioController::kRecording);
    m_devices.Advance(1500);
    Command(kRecordCommand);
    ASSERT_EQ(audio.GetState(), CAudioController::kIdle);
    const DWORD recordedMs = audio.GetLength();
    EXPECT_NEAR(recordedMs, 1500, 40);

    // Played back from the start (the position stands at the end): the speaker hears the tone,
    // and the playing stops at the end of the sound.
    Command(kPlayCommand);
    ASSERT_EQ(audio.GetState(), CAudioController::kPlaying);
    ASSERT_NE(m_devices.Output(), nullptr);
    m_devices.Advance(1000);
    const std::vector<std::int16_t> played = m_devices.Output()->m_allWritten;
    const int playedRate = m_devices.Output()->GetFormat().sampleRate;
    m_devices.Advance(700);
    Settle();
    EXPECT_EQ(audio.GetState(), CAudioController::kIdle);
    EXPECT_GE(played.size(), static_cast<std::size_t>(playedRate)); // a second at least
    EXPECT_GT(audiotest::PowerAt(played, 1000), 50 * audiotest::PowerAt(played, 300));

    // Sent with the report: the server's answer gives the interpretation its UID.
    AppReports().SendReport(m_study, FALSE, FALSE, 500);
    ASSERT_TRUE(PumpUntil([&] { return report->m_uploadState.load() != 19; }, 30));
    EXPECT_EQ(report->m_uploadState.load(), 21);
    ASSERT_TRUE(PumpUntil([] { return AppReports().m_pSendingStudy == nullptr; }, 30));
    EXPECT_EQ(report->GetUnsentChanged(), 0);
    EXPECT_EQ(report->GetInterpretationUid(0).rfind("1.2.826.0.1.3680043.9.7401.", 0), 0u)
        << report->GetInterpretationUid(0);

    // The body the server took: the study, the lock kept, one dictation.
    const std::string body = m_server.Get("/main/reportbody?n=0");
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(FormField(body, "unlock"), "false");
    EXPECT_EQ(FormField(body, "study"), std::string(kSampleStudyUid));
    EXPECT_EQ(FormField(body, "int1_sound"), std::nullopt);
    const std::optional<std::string> sound = FormField(body, "int0_sound");
    ASSERT_TRUE(sound.has_value()) << body.substr(0, 400);
    const std::string wave = DecodeBinaryText(*sound);

    // A GSM 6.10 wave file: mono, blocks of 65 bytes of 320 samples, its byte rate that of its
    // sample rate, "fact" the number of blocks, "data" the last chunk.
    const auto chunks = WaveChunks(wave);
    ASSERT_EQ(chunks.count("fmt "), 1u);
    ASSERT_EQ(chunks.count("fact"), 1u);
    ASSERT_EQ(chunks.count("data"), 1u);
    EXPECT_EQ(Le32(wave, 4), wave.size() - 8);
    const std::size_t fmt = chunks.at("fmt ").first;
    ASSERT_GE(chunks.at("fmt ").second, 20u);
    EXPECT_EQ(Le16(wave, fmt), 49); // GSM 6.10
    EXPECT_EQ(Le16(wave, fmt + 2), 1);
    // The controller's recording format: GSM made from 11025 Hz mono.
    const std::uint32_t rate = Le32(wave, fmt + 4);
    ASSERT_EQ(rate, 11025u);
    EXPECT_EQ(Le32(wave, fmt + 8), rate * kGsmBlockBytes / kGsmBlockSamples);
    EXPECT_EQ(Le16(wave, fmt + 12), kGsmBlockBytes);
    EXPECT_EQ(Le16(wave, fmt + 16), 2);
    EXPECT_EQ(Le16(wave, fmt + 18), kGsmBlockSamples);
    const auto [data, dataSize] = chunks.at("data");
    ASSERT_EQ(data + dataSize + (dataSize & 1), wave.size()); // an odd chunk takes a pad byte
    ASSERT_EQ(dataSize % kGsmBlockBytes, 0u);
    const std::size_t blocks = dataSize / kGsmBlockBytes;
    EXPECT_EQ(Le32(wave, chunks.at("fact").first), blocks);
    // 1.5 s in whole blocks, as long as the controller said.
    EXPECT_EQ(blocks, rate * 3 / 2 / kGsmBlockSamples);
    EXPECT_NEAR(blocks * kGsmBlockSamples * 1000.0 / rate, recordedMs, 40);

    // It decodes to the microphone's tone.
    const std::vector<std::int16_t> samples = audiotest::DecodeGsm(std::vector<BYTE>(
        wave.begin() + static_cast<long>(data), wave.begin() + static_cast<long>(data + dataSize)));
    ASSERT_EQ(samples.size(), blocks * kGsmBlockSamples);
    const double tone = 1000.0;
    const int r = static_cast<int>(rate);
    EXPECT_GT(
        audiotest::PowerAt(samples, tone, r), 50 * audiotest::PowerAt(samples, tone * 0.3, r));
    EXPECT_GT(audiotest::PowerAt(samples, tone, r), 50 * audiotest::PowerAt(samples, tone * 2, r));
    EXPECT_NE(m_server.Get("/main/received").find(std::string("putrep ") + kSampleStudyUid + " "),
        std::string::npos);
}

TEST_F(CDictationUploadScreenTest, TheServersDictationAndFigureComeBackWithTheLockAnswer)
{
    // The server's answer carries a 1.2 s dictation and a figure of the study's first image.
    const std::string tone = m_root + "/served-tone.wav";
    ASSERT_NO_FATAL_FAILURE(audiotest::WriteGsmTone(tone, 1200, 700));
    std::string wave;
    {
        std::ifstream file(tone, std::ios::binary);
        wave.assign(std::istreambuf_iterator<char>(file), {});
    }
    ASSERT_GT(wave.size(), 60u);
    CDcvImage* image = m_study->GetGroups().front()->GetImages().front();
    std::unique_ptr<CImageViewState> state(image->CreateViewState(nullptr));
    ASSERT_TRUE(state);
    const std::string figure = "\n" + state->Format();
    const std::string answer = "status=20\nint0_typeid=REPORT\nint0_statid=RECORDED\n"
                               "int0_sopiuid=1.2.826.0.1.3680043.9.7401.77\nint0_figure="
        + UrlEncode(figure) + "\nint0_sound="
        + UrlEncode(EncodeBinaryText(reinterpret_cast<const BYTE*>(wave.data()), wave.size()))
        + "\n";
    CReport* report = m_study->GetReport();
    CPrivateMessages::PostOwned(m_standby->Target(), WM_APP_REPORT_ANSWER, 0,
        std::make_unique<CReportAnswer>(report, answer, "locked", "", "lock-1"));
    Settle();
    ASSERT_EQ(report->GetInterpretationUid(0), "1.2.826.0.1.3680043.9.7401.77");

    ASSERT_NO_FATAL_FAILURE(LockStudy());
    EXPECT_EQ(report->GetFigureCount(0), 1);
    CAudioController& audio = Controller();
    ASSERT_EQ(audio.GetSource(), m_study);
    EXPECT_NEAR(audio.GetLength(), 1200, 40);
    // What plays is the server's tone.
    Command(kPlayCommand);
    ASSERT_EQ(audio.GetState(), CAudioController::kPlaying);
    ASSERT_NE(m_devices.Output(), nullptr);
    m_devices.Advance(800);
    const std::vector<std::int16_t> played = m_devices.Output()->m_allWritten;
    EXPECT_GT(audiotest::PowerAt(played, 700), 50 * audiotest::PowerAt(played, 300));
}

// The server's answer that leaves an approved report with an open addendum: every main frame's
// report bar turns to the addendum and offers its states, as the report does.
TEST_F(CDictationUploadScreenTest, TheReportBarsFollowTheAnswersOpenAddendum)
{
    ASSERT_NO_FATAL_FAILURE(LockStudy());
    CReport* report = m_study->GetReport();
    const std::string answer = "status=100\nint0_typeid=REPORT\nint0_statid=APPROVED\n"
                               "int0_sopiuid=1.2.826.0.1.3680043.9.7401.78\n"
                               "int1_typeid=AMENDMENT\nint1_statid=RECORDED\n";
    CPrivateMessages::PostOwned(m_standby->Target(), WM_APP_REPORT_ANSWER, 0,
        std::make_unique<CReportAnswer>(report, answer, "locked", "", "lock-1"));
    Settle();
    ASSERT_EQ(report->GetCurrentInterpretation(), 1);
    const std::vector<CReportCombo*> combos = MainFrameReportCombos();
    ASSERT_FALSE(combos.empty());
    for (CReportCombo* combo : combos) {
        EXPECT_EQ(combo->GetInterpretation(), 1);
        EXPECT_EQ(combo->GetFirstState(), report->GetInterpretationStateIndex(1));
        ASSERT_GT(combo->count(), 0);
        EXPECT_EQ(combo->itemText(0).toStdString(), "Dictated");
    }
}
