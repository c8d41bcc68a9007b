// The dictation sound through the application's controller on clocked devices: recording by
// insertion, playing and seeking, cutting, the source rules, the listeners, and the faults a
// device or a disk can bring.
#include "DictationFixture.h"

#include "app/AppReports.h"
#include "app/AppSettings.h"
#include "base/TextEncoding.h"
#include "platform/Folders.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <sys/resource.h>

using namespace audiotest;

namespace
{

// Drives the controller through recording, playing, seeking and cutting while a clock moved by
// Advance feeds and drains the sound devices, then compares state, positions, dialogs and the
// bytes on disk with worked-out values. A recording goes to a working copy first; ClearSource
// brings it into the sound file, and so does reading the report's sound text. The two kinds of
// sound are told apart by pitch: the dictation sounds at 300 Hz, the captured input at 1000 Hz.
// Times are compared within some tens of milliseconds because GSM sound comes in whole blocks of
// about 29 ms.
std::vector<BYTE> Slice(const std::vector<BYTE>& bytes, std::size_t from, std::size_t to)
{
    // The range is half open, so neighbouring slices can share a boundary without sharing a byte.
    // Nothing is checked here: the caller must keep from <= to <= bytes.size().
    return std::vector<BYTE>(
        bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
}

// Counts by the prefix "sou" only, so a file left behind by one test shows up in the count of
// another. A folder that cannot be opened gives an empty iteration and the count 0.
int TempSoundFiles()
{
    int count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Folders::TempFolder(), ec))
        if (entry.path().filename().string().rfind("sou", 0) == 0)
            ++count;
    return count;
}

} // namespace

TEST_F(CDictationTest, RecordingInsertsAtThePositionAndTheSoundFileChangesAtClose)
{
    GiveDictation(4000);
    // Taken before the source is set, so the later comparisons are with the file as the controller
    // first found it.
    const std::vector<BYTE> before = FileBytes(m_soundFile);
    const std::vector<BYTE> old = WaveData(m_soundFile);
    m_controller.SetSource(&m_study, TRUE);
    ASSERT_TRUE(m_controller.HasAudio());
    EXPECT_NEAR(m_controller.GetLength(), 4000, 30);

    m_controller.SeekTo(2000);
    // The insertion point falls on a block boundary. With the 65-byte blocks of GSM 6.10, 2000 *
    // 2239 / 1000 is 4478, which holds 68 whole blocks, so the split is at byte 4420. The order of
    // the integer divisions does the rounding down.
    const std::size_t split = 2000 * 2239 / 1000 / kGsmBlockBytes * kGsmBlockBytes;
    ASSERT_TRUE(m_controller.Record(TRUE));
    EXPECT_EQ(m_controller.GetState(), CAudioController::kRecording);
    EXPECT_EQ(AppReports().m_dictationBusy & 1, 1u);
    m_devices.Advance(1000);
    EXPECT_NEAR(m_controller.GetLength(), 5000, 40);
    ASSERT_TRUE(m_controller.Stop(TRUE));
    EXPECT_EQ(AppReports().m_dictationBusy & 1, 0u);
    EXPECT_NEAR(m_controller.GetLength(), 5000, 40);
    // The position ends behind the inserted second, 2000 + 1000, and not at the end of the
    // dictation.
    EXPECT_NEAR(m_controller.GetPosition(), 3000, 40);
    // Until the sound closes the dictation file is as it was.
    EXPECT_EQ(FileBytes(m_soundFile), before);

    m_controller.ClearSource(FALSE);
    const std::vector<BYTE> now = WaveData(m_soundFile);
    // 11025 samples hold 34 whole blocks of 320, which makes 2210 bytes. The remaining 145 samples
    // do not fill a block and are not expected in the file.
    const std::size_t recorded = 11025 / kGsmBlockSamples * kGsmBlockBytes; // whole blocks of 1 s
    ASSERT_EQ(now.size(), old.size() + recorded);
    EXPECT_EQ(Slice(now, 0, split), Slice(old, 0, split));
    // The old tail must reappear byte for byte behind the insertion; decoding and encoding it
    // again would not be sure to give the same bytes.
    EXPECT_EQ(Slice(now, split + recorded, now.size()), Slice(old, split, old.size()));
    const std::vector<std::int16_t> tone = DecodeGsm(Slice(now, split, split + recorded));
    ASSERT_EQ(tone.size(), recorded / kGsmBlockBytes * kGsmBlockSamples);
    // Only the inserted blocks are decoded, so a strong 1000 Hz against 300 Hz shows that the
    // captured tone is there and not the dictation's own. The 2000 Hz comparison rules out noise
    // or a doubled pitch.
    EXPECT_GT(PowerAt(tone, 1000), 50 * PowerAt(tone, 300));
    EXPECT_GT(PowerAt(tone, 1000), 50 * PowerAt(tone, 2000));
    // "fact" holds the number of blocks.
    const std::vector<BYTE> file = FileBytes(m_soundFile);
    // The count starts at byte 48: 12 bytes of RIFF header, 28 of "fmt " chunk with its 2 extra
    // bytes, then 8 for the id and size of "fact". It is stored low byte first, and three bytes
    // are ample for these lengths.
    EXPECT_EQ(file[48] | (file[49] << 8) | (file[50] << 16),
        static_cast<int>(now.size() / kGsmBlockBytes));
    EXPECT_EQ(TempSoundFiles(), 0);
}

TEST_F(CDictationTest, RecordingIntoAnEmptyDictationKeepsOnlyTheNewAudio)
{
    GiveDictation(0);
    m_controller.SetSource(&m_study, TRUE);
    ASSERT_TRUE(m_controller.HasAudio());
    EXPECT_EQ(m_controller.GetLength(), 0u);
    EXPECT_FALSE(m_controller.Play(TRUE)); // nothing to play
    ASSERT_TRUE(m_controller.Record(TRUE));
    m_devices.Advance(500);
    m_controller.Stop(TRUE);
    m_controller.ClearSource(FALSE);
    const std::vector<BYTE> data = WaveData(m_soundFile);
    // Half a second is 5512 samples, which makes 17 whole blocks or 1105 bytes.
    EXPECT_EQ(data.size(), 5512u / kGsmBlockSamples * kGsmBlockBytes);
    const std::vector<BYTE> file = FileBytes(m_soundFile);
    // The lowest byte of the block count is enough here, since 17 fits in it.
    EXPECT_EQ(file[48], data.size() / kGsmBlockBytes);
}

TEST_F(CDictationTest, PlayingFollowsTheClockAndStopsWhereTheSoundStopped)
{
    GiveDictation(4000);
    m_controller.SetSource(&m_study, TRUE);
    ASSERT_TRUE(m_controller.Play(TRUE));
    EXPECT_EQ(m_controller.GetState(), CAudioController::kPlaying);
    EXPECT_TRUE(m_controller.m_active);
    m_devices.Advance(1500);
    EXPECT_NEAR(m_controller.GetPosition(), 1500, 60);
    m_controller.Stop(TRUE);
    EXPECT_EQ(m_controller.GetState(), CAudioController::kIdle);
    EXPECT_FALSE(m_controller.m_active);
    // Kept as measured, so that the next play is compared with where the sound really stopped and
    // the tolerance of the first check does not add to that of the second.
    const DWORD stopped = m_controller.GetPosition();
    EXPECT_NEAR(stopped, 1500, 60);
    // Stopping also writes the position into the report, from where a later opening of the
    // dictation takes it up.
    EXPECT_EQ(Report()->GetSoundPosition(0), stopped);
    // The next play goes on from there, and the output hears the dictation's tone.
    ASSERT_TRUE(m_controller.Play(TRUE));
    m_devices.Advance(500);
    EXPECT_NEAR(m_controller.GetPosition(), stopped + 500, 60);
    // Fetched only after Play, because Output() gives the newest living device and a play may have
    // made a new one.
    CClockedAudioOutput* output = m_devices.Output();
    ASSERT_NE(output, nullptr);
    // The power is taken over what this output has been given, so 300 Hz must dominate and the
    // input's 1000 Hz must be absent.
    EXPECT_GT(PowerAt(output->m_allWritten, 300), 50 * PowerAt(output->m_allWritten, 1000));
    // Played to the end, it stops by itself there.
    m_devices.Advance(3000);
    // The clock runs past the end on purpose: from about 2000 ms another 3000 ms would lead to
    // 5000 in a sound of 4000.
    EXPECT_EQ(m_controller.GetState(), CAudioController::kIdle);
    EXPECT_EQ(m_controller.GetPosition(), m_controller.GetLength());
    EXPECT_EQ(AppReports().m_dictationBusy & 1, 0u);
}

TEST_F(CDictationTest, ASeekWhilePlayingRestartsThereStillPlaying)
{
    GiveDictation(4000);
    m_controller.SetSource(&m_study, TRUE);
    ASSERT_TRUE(m_controller.Play(TRUE));
    m_devices.Advance(300);
    // A relative step counts from where the sound stood when it was asked for.
    struct Case {
        const char* name;
        std::int64_t ms;
        bool relative;
    } cases[] = {
        { "absolute", 2500, false },
        { "back", -1000, true },
        { "to the start", INT_MIN, true },
        { "to the end", INT_MAX, true },
    };
    // The cases build on each other. Play has reached about 300; the absolute seek goes to 2500
    // and runs on to 2700, the step back leads to 1700 and then 1900, the huge negative step is
    // clamped to 0, and the huge positive one to the length.
    for (const Case& c : cases) {
        // A case that ended in idle has to be started again, or the next seek would not be one
        // made while playing.
        if (m_controller.GetState() != CAudioController::kPlaying) {
            ASSERT_TRUE(m_controller.Play(TRUE)) << c.name;
        }
        const DWORD at = m_controller.GetPosition();
        // Reckoned in 64 bits, so that adding INT_MIN or INT_MAX to the position cannot overflow
        // before the clamp.
        const std::int64_t target = c.relative ? at + c.ms : c.ms;
        const DWORD expected
            = static_cast<DWORD>(std::clamp<std::int64_t>(target, 0, m_controller.GetLength()));
        if (c.relative)
            m_controller.SeekBy(c.ms);
        else
            m_controller.SeekTo(c.ms);
        // The length is unsigned, so the subtraction relies on a dictation longer than 100 ms;
        // here it is about 4000.
        if (expected < m_controller.GetLength() - 100) {
            EXPECT_EQ(m_controller.GetState(), CAudioController::kPlaying) << c.name;
            EXPECT_NEAR(m_controller.GetPosition(), expected, 60) << c.name << " from " << at;
            m_devices.Advance(200);
            EXPECT_NEAR(m_controller.GetPosition(), expected + 200, 60) << c.name;
        } else {
            // Nothing is left to play there.
            EXPECT_EQ(m_controller.GetState(), CAudioController::kIdle) << c.name;
            EXPECT_EQ(m_controller.GetPosition(), m_controller.GetLength()) << c.name;
        }
    }
}

TEST_F(CDictationTest, PlayNearTheEndStartsFromTheBeginning)
{
    GiveDictation(4000);
    m_controller.SetSource(&m_study, TRUE);
    const DWORD length = m_controller.GetLength();
    struct Case {
        DWORD beforeEnd;
        bool fromStart;
    } cases[] = { { 200, true }, { 300, false }, { 0, true } };
    // The 200 and 300 ms cases enclose the limit: with 200 ms left the sound starts over, with 300
    // ms left it goes on from where it stands.
    for (const Case& c : cases) {
        m_controller.SeekTo(length - c.beforeEnd);
        // Read back after the seek, since the sound may stand a little off the time asked for.
        const DWORD at = m_controller.GetPosition();
        ASSERT_TRUE(m_controller.Play(TRUE));
        EXPECT_NEAR(m_controller.GetPosition(), c.fromStart ? 0 : at, 40) << c.beforeEnd;
        m_controller.Stop(TRUE);
    }
}

TEST_F(CDictationTest, ADeviceThatDoesNotStartStartsNothing)
{
    GiveDictation(2000);
    m_controller.SetSource(&m_study, TRUE);
    CListenerLog log;
    m_controller.AddListener(&log);
    // The flag is read when the controller has a device made, so it must be set before Play.
    m_devices.m_refuseOutput = true;
    EXPECT_FALSE(m_controller.Play(TRUE));
    EXPECT_FALSE(m_controller.m_active);
    EXPECT_EQ(m_controller.GetState(), CAudioController::kIdle);
    m_devices.m_refuseInput = true;
    EXPECT_FALSE(m_controller.Record(TRUE));
    EXPECT_FALSE(m_controller.m_active);
    EXPECT_FALSE(m_controller.m_recordMode);
    EXPECT_EQ(m_controller.GetState(), CAudioController::kIdle);
    EXPECT_FALSE(log.Has("play"));
    EXPECT_FALSE(log.Has("record"));
    // A refused recording must not leave a working copy behind either.
    EXPECT_EQ(TempSoundFiles(), 0);
    EXPECT_EQ(AppReports().m_dictationBusy, 0u);
    m_controller.RemoveListener(&log);
}

TEST_F(CDictationTest, ARecordingThatCannotBeWrittenKeepsThePreviousSound)
{
    GiveDictation(3000);
    const std::vector<BYTE> old = WaveData(m_soundFile);
    m_controller.SetSource(&m_study, TRUE);
    m_controller.SeekTo(1000);
    const DWORD length = m_controller.GetLength();
    ASSERT_TRUE(m_controller.Record(TRUE));
    // The working copy may hold the prefix and no more (a full disk).
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with an error the controller can handle.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // The prefix of 1000 ms takes about 2.2 KB and fits, but the recorded second needs as much
    // again and does not. Only the soft limit is lowered, as a lowered hard limit could not be
    // raised again without privileges.
    limited.rlim_cur = 3000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    m_devices.Advance(1000);
    // Lifted before Stop, so the failure must have come up while recording and still be known when
    // Stop reports it.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    m_controller.Stop(TRUE);
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_EQ(
        m_dialogs.Boxes()[0].text, "Couldn't write the recording: the dictation stays as it was.");
    EXPECT_EQ(m_controller.GetLength(), length);
    EXPECT_NEAR(m_controller.GetPosition(), 1000, 40);
    m_controller.ClearSource(FALSE);
    EXPECT_EQ(WaveData(m_soundFile), old);
    EXPECT_EQ(TempSoundFiles(), 0);
}

TEST_F(CDictationTest, AWorkingCopyThatCannotBeStoredIsKept)
{
    GiveDictation(2000);
    m_controller.SetSource(&m_study, TRUE);
    ASSERT_TRUE(m_controller.Record(TRUE));
    m_devices.Advance(500);
    m_controller.Stop(TRUE);
    const std::string working = m_controller.GetWorkingFileName();
    ASSERT_NE(working, m_soundFile);
    // The sound file's place is taken by a folder: the copy over it fails.
    std::filesystem::remove(m_soundFile);
    // The file had to be removed first, because a folder cannot be created under a name that is
    // taken.
    std::filesystem::create_directory(m_soundFile);
    m_controller.ClearSource(FALSE);
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_EQ(m_dialogs.Boxes()[0].text, "Couldn't store the dictation; it is kept in\n" + working);
    EXPECT_TRUE(std::filesystem::is_regular_file(working));
    // The kept copy lies in the temp folder and would otherwise be counted by the tests that
    // expect none there.
    std::filesystem::remove(working);
}

TEST_F(CDictationTest, DeleteRestCutsAtThePositionWhenTheUserSaysYes)
{
    struct Case {
        const char* name;
        DWORD position;
        int answer;
        bool cut;
        DWORD length; // after
    } cases[] = {
        { "no changes nothing", 1000, IDNO, false, 3000 },
        { "yes at 1 s", 1000, IDYES, true, 1000 },
        { "yes at 0 empties", 0, IDYES, true, 0 },
    };
    for (const Case& c : cases) {
        GiveDictation(3000);
        m_controller.SetSource(&m_study, TRUE);
        CListenerLog log;
        m_controller.AddListener(&log);
        m_controller.SeekTo(c.position);
        // A scripted service for each case, so the count of boxes starts at zero and an answer
        // cannot carry over.
        CScriptedDialogs dialogs;
        dialogs.AnswerBox(c.answer);
        EXPECT_EQ(m_controller.DeleteRest(TRUE), c.cut) << c.name;
        ASSERT_EQ(dialogs.Boxes().size(), 1u) << c.name;
        EXPECT_EQ(dialogs.Boxes()[0].text, "Do you want to delete the rest of the dictation?");
        EXPECT_NEAR(m_controller.GetLength(), c.length, 40) << c.name;
        EXPECT_EQ(log.Has("cut"), c.cut) << c.name;
        m_controller.RemoveListener(&log);
        m_controller.ClearSource(FALSE);
        // Turns bytes back into milliseconds: 34 blocks are 2210 bytes, which gives 987 and lies
        // within 40 of 1000.
        EXPECT_NEAR(WaveData(m_soundFile).size() * 1000 / 2239, c.length, 40) << c.name;
    }
    // At the end nothing is left to cut: no question.
    GiveDictation(3000);
    m_controller.SetSource(&m_study, TRUE);
    m_controller.SeekBy(INT_MAX);
    CScriptedDialogs dialogs;
    EXPECT_FALSE(m_controller.DeleteRest(TRUE));
    EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST_F(CDictationTest, DeleteRestWhilePlayingCutsOnceThePlaybackStopped)
{
    GiveDictation(3000);
    m_controller.SetSource(&m_study, TRUE);
    ASSERT_TRUE(m_controller.Play(TRUE));
    m_devices.Advance(1000);
    CScriptedDialogs dialogs;
    dialogs.AnswerBox(IDYES);
    // The clock stands still between the last step and the cut, so the length left must be the
    // time played so far.
    m_controller.DeleteRest(TRUE);
    EXPECT_EQ(m_controller.GetState(), CAudioController::kIdle);
    EXPECT_NEAR(m_controller.GetLength(), 1000, 60);
}

TEST_F(CDictationTest, TheSameStudyAndInterpretationNeitherReopenNorNotify)
{
    GiveDictation(2000);
    CListenerLog log;
    m_controller.AddListener(&log);
    m_controller.SetSource(&m_study, TRUE);
    EXPECT_TRUE(log.Has("source"));
    m_controller.SeekTo(700);
    // Emptied so that only what the second SetSource tells would show; the position checked below
    // would also be lost by a reopening.
    log.log.clear();
    m_controller.SetSource(&m_study, TRUE);
    EXPECT_TRUE(log.log.empty());
    EXPECT_NEAR(m_controller.GetPosition(), 700, 40);

    // Another interpretation opens its own dictation at its stored play position; the report
    // itself moves the sound there when its current interpretation changes.
    WriteGsmTone(Report()->GetSoundFileName(1), 3000, 500);
    // Stored before the switch, because the position is taken up when the dictation opens.
    Report()->SetSoundPosition(1200, 1);
    Report()->SetCurrentInterpretation(1);
    EXPECT_TRUE(log.Has("source"));
    log.log.clear();
    m_controller.SetSource(&m_study, TRUE);
    EXPECT_TRUE(log.log.empty());
    EXPECT_NEAR(m_controller.GetLength(), 3000, 40);
    EXPECT_EQ(m_controller.GetSourceInterpretation(), 1);
    EXPECT_NEAR(m_controller.GetPosition(), 1200, 40);

    // A missing file leaves no source and tells no listener of one.
    m_controller.ClearSource(FALSE);
    log.log.clear();
    std::filesystem::remove(Report()->GetSoundFileName(Report()->GetCurrentInterpretation()));
    // ClearSource has made the controller let go of the study, so this call is a real attempt to
    // open and not the repeated one that is passed over.
    m_controller.SetSource(&m_study, TRUE);
    EXPECT_FALSE(m_controller.HasAudio());
    EXPECT_FALSE(log.Has("source"));
    m_controller.RemoveListener(&log);
}

TEST_F(CDictationTest, ListenersAreToldNewestFirst)
{
    GiveDictation(1000);
    std::vector<std::string> order;
    CListenerLog first, second, third;
    first.name = "1";
    second.name = "2";
    third.name = "3";
    for (CListenerLog* l : { &first, &second, &third })
        m_controller.AddListener(l);
    m_controller.AddListener(&first); // once only
    EXPECT_EQ(m_controller.GetListenerCount(), 3);
    // The three objects write into one shared list, which shows the order among listeners;
    // separate logs could not.
    struct COrder : CAudioListener {
        COrder(std::vector<std::string>& o, std::string n)
            : order(o)
            , name(std::move(n))
        {
        }
        void OnAudioUpdate() override { order.push_back(name); }
        std::vector<std::string>& order;
        std::string name;
    } a(order, "a"), b(order, "b"), c(order, "c");
    m_controller.AddListener(&a);
    m_controller.AddListener(&b);
    m_controller.AddListener(&c);
    m_controller.NotifyUpdate();
    EXPECT_EQ(order, (std::vector<std::string> { "c", "b", "a" }));
    // The controller outlives these local objects and keeps pointers to them, so each must be
    // taken off before the test ends.
    for (CAudioListener* l :
        std::initializer_list<CAudioListener*> { &first, &second, &third, &a, &b, &c })
        m_controller.RemoveListener(l);
    EXPECT_EQ(m_controller.GetListenerCount(), 0);
}

TEST_F(CDictationTest, KeepActiveDecidesTheRecordModeAfterAStop)
{
    GiveDictation(1000);
    m_controller.SetSource(&m_study, TRUE);
    for (BOOL keep : { TRUE, FALSE }) {
        AppSettings().m_speechMikeKeepActive = keep;
        ASSERT_TRUE(m_controller.Record(TRUE));
        EXPECT_TRUE(m_controller.m_recordMode);
        EXPECT_TRUE(m_controller.m_active);
        m_devices.Advance(200);
        m_controller.Stop(TRUE);
        // With the setting on, record mode outlasts the stop although the controller is no longer
        // active; with it off, both end together.
        EXPECT_EQ(m_controller.m_recordMode, keep);
        EXPECT_FALSE(m_controller.m_active);
    }
    // A stopped playback never leaves record mode on.
    AppSettings().m_speechMikeKeepActive = TRUE;
    ASSERT_TRUE(m_controller.Play(TRUE));
    m_controller.Stop(TRUE);
    EXPECT_FALSE(m_controller.m_recordMode);
}

TEST_F(CDictationTest, ARecordingIsRefusedWithoutTheReportLock)
{
    GiveDictation(1000);
    m_controller.SetSource(&m_study, TRUE);
    m_study.m_lockRequestFlag = 2;
    Report()->SetLockState("", "failed someone", 0);
    CListenerLog log;
    m_controller.AddListener(&log);
    // The input device would start here, so the refusal comes from the report's lock state alone.
    EXPECT_FALSE(m_controller.Record(TRUE));
    EXPECT_EQ(m_controller.GetState(), CAudioController::kIdle);
    EXPECT_FALSE(log.Has("record"));
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_EQ(m_dialogs.Boxes()[0].text, "Cannot change an unlocked report");
    m_study.m_lockRequestFlag = 0;
    m_controller.RemoveListener(&log);
}

TEST_F(CDictationTest, TheReportModelTakesTheSoundOffAndGivesItBack)
{
    GiveDictation(1000);
    m_controller.SetSource(&m_study, TRUE);
    ASSERT_TRUE(m_controller.HasAudio());
    // The message is handled before Send returns, so the result can be checked on the next line.
    CPrivateMessages::Send(m_controller.GetWindow(), WM_APP_AUDIO_CLEAR_SOURCE);
    EXPECT_FALSE(m_controller.HasAudio());
    CPrivateMessages::Send(
        m_controller.GetWindow(), WM_APP_AUDIO_SET_SOURCE, 0, reinterpret_cast<LPARAM>(&m_study));
    EXPECT_EQ(m_controller.GetSource(), &m_study);
}

// What an upload or a local save reads of the dictation is the sound with the recording just
// made, and the controller holds the sound again afterwards.
TEST_F(CDictationTest, TheReportReadsTheRecordingTheControllerHolds)
{
    GiveDictation(2000);
    m_controller.SetSource(&m_study, TRUE);
    ASSERT_TRUE(m_controller.Record(TRUE));
    m_devices.Advance(1000);
    m_controller.Stop(TRUE);
    // Shows that the recording is still apart from the sound file, so that the read below has
    // something to bring over.
    ASSERT_NE(m_controller.GetWorkingFileName(), m_soundFile);

    const std::string bytes = DecodeBinaryText(Report()->GetSoundText(0));
    const std::string sent = (m_dir / "sent.wav").string();
    {
        // The inner scope closes the stream, which writes out its buffer before CWaveFile opens
        // the file.
        std::ofstream out(sent, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    CWaveFile file;
    ASSERT_TRUE(file.Open(sent));
    EXPECT_NEAR(file.GetLengthMs(), 3000, 40);
    // Reading the text has also stored the recording: the sound file now equals what was sent, and
    // no working copy is left.
    EXPECT_EQ(FileBytes(m_soundFile), FileBytes(sent));
    EXPECT_TRUE(m_controller.HasAudio());
    EXPECT_NEAR(m_controller.GetLength(), 3000, 40);
    EXPECT_EQ(TempSoundFiles(), 0);
}
