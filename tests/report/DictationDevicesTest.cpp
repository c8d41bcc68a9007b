// The dictation microphone and the foot pedal, driven by event records written into pipes that
// stand in for their devices, with the records' own times as the clock.
#include "DictationFixture.h"

#include "app/AppLife.h"
#include "app/AppProfile.h"
#include "app/AppReports.h"
#include "app/AppSettings.h"
#include "app/QBWnd.h"
#include "platform/DictationDevice.h"
#include "platform/Joystick.h"
#include "report/audio/SpeechMike.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <array>
#include <climits>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/joystick.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace audiotest;

namespace
{

// A seek to 20 s and a step from there each round down to a GSM block (about 29 ms).
constexpr int kTwoBlocksMs = 60;

// A named pipe the device layer reads; the test writes records into it.
class CEventPipe
{
public:
    // The pipe must exist before the device layer is handed its path, so it is made here and
    // opened for writing only later, in Connect.
    explicit CEventPipe(const std::filesystem::path& path)
        : m_path(path.string())
    {
        ::mkfifo(m_path.c_str(), 0600);
    }
    ~CEventPipe()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        ::unlink(m_path.c_str());
    }
    const std::string& Path() const { return m_path; }
    // Once the reader is open.
    void Connect()
    {
        // A test may open the microphone twice on the same pipe, so the earlier writing end is
        // closed first.
        if (m_fd >= 0)
            ::close(m_fd);
        // Opening a pipe for writing without blocking fails when nobody has it open for reading,
        // hence the order: device first, then Connect. A failure here shows at the first Write.
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }

    // Value 1 is a press, 0 a release and 2 an auto-repeat. The time is split as the kernel does
    // it: 5400 ms becomes 5 s and 400000 µs. The time a button was held is the difference of two
    // such stamps, so no test has to wait for it.
    void Key(WORD code, int value, DWORD timeMs)
    {
        input_event record {};
        record.input_event_sec = timeMs / 1000;
        record.input_event_usec = (timeMs % 1000) * 1000;
        record.type = EV_KEY;
        record.code = code;
        record.value = value;
        Write(&record, sizeof record);
    }
    void Click(WORD code, DWORD pressMs, DWORD releaseMs)
    {
        Key(code, 1, pressMs);
        Key(code, 0, releaseMs);
    }
    // Joystick buttons count from 0, so the pedal's button 3 is number 2 here. The initial flag
    // marks the state a joystick reports when it is opened, as against a real press.
    void Button(int number, bool down, DWORD timeMs, bool initial = false)
    {
        js_event record {};
        record.time = timeMs;
        record.value = down ? 1 : 0;
        record.type = JS_EVENT_BUTTON | (initial ? JS_EVENT_INIT : 0);
        record.number = static_cast<__u8>(number);
        Write(&record, sizeof record);
    }
    // Half a record first, the rest later: the reader must wait for whole records.
    void WriteSplitKey(WORD code, int value, DWORD timeMs)
    {
        input_event record {};
        record.input_event_sec = timeMs / 1000;
        record.type = EV_KEY;
        record.code = code;
        record.value = value;
        const char* bytes = reinterpret_cast<const char*>(&record);
        // Ten bytes are less than a whole input_event. The event loop runs before the rest is
        // written, since otherwise both parts could reach the reader in one read and the test
        // would prove nothing.
        Write(bytes, 10);
        Settle();
        Write(bytes + 10, sizeof record - 10);
    }

    // Handles what is already waiting and does not sleep. Steps that are posted or run on a timer
    // need Wait instead.
    static void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

private:
    void Write(const void* bytes, std::size_t size)
    {
        // A failed ASSERT leaves only Write, so the calling test goes on with the failure
        // recorded. On success the event loop runs at once, and the test can check the effect of a
        // record on its next line.
        ASSERT_EQ(::write(m_fd, bytes, size), static_cast<ssize_t>(size));
        Settle();
    }
    std::string m_path;
    int m_fd = -1;
};

class CDictationDevicesTest : public CDictationTest
{
protected:
    CDictationDevicesTest()
    {
        CPrivateMessages::SetGuiThread();
        CPrivateMessages::Open();
        // Pedal steps are posted to the standby window, so one must exist. The flag records that
        // the fixture made it, and the destructor then removes only its own.
        if (!AppLife().m_pStandbyWnd) {
            AppLife().m_pStandbyWnd = std::make_unique<CQBWnd>();
            m_ownStandby = true;
        }
        // These settings belong to the whole application and would carry over into other tests.
        // The destructor puts them back by index, so the order here and there must stay the same.
        m_saved = { AppSettings().m_speechMikeSupport, AppSettings().m_speechMikeClick,
            AppSettings().m_speechMikeTick, AppSettings().m_footPedalPlayHoldDown };
        AppSettings().m_speechMikeClick = TRUE;
        AppSettings().m_speechMikeTick = TRUE;
        AppSettings().m_footPedalPlayHoldDown = FALSE;
    }
    ~CDictationDevicesTest() override
    {
        // The microphone and the pedal read from m_pipe and are let go here, while it still
        // exists, since members are destroyed only after this body has run.
        m_mike.reset();
        AppReports().ReleaseFootPedal();
        AppSettings().m_speechMikeSupport = m_saved[0];
        AppSettings().m_speechMikeClick = m_saved[1];
        AppSettings().m_speechMikeTick = m_saved[2];
        AppSettings().m_footPedalPlayHoldDown = m_saved[3];
        if (m_ownStandby)
            AppLife().m_pStandbyWnd.reset();
    }

    // A 30-second dictation, at 20 s, with the microphone on the pipe.
    void OpenMike()
    {
        GiveDictation(30000);
        m_controller.SetSource(&m_study, TRUE);
        m_controller.SeekTo(20000);
        m_mike = CreateSpeechMike(m_pipe.Path());
        ASSERT_NE(m_mike, nullptr);
        // CreateSpeechMike has opened the reading end by now. Before that, Connect would fail.
        m_pipe.Connect();
        EXPECT_EQ(m_mike->GetDeviceState(), CSpeechMike::kRegistered);
    }
    // The foot pedal on the pipe, with the microphone support off unless said.
    void CapturePedal()
    {
        GiveDictation(30000);
        m_controller.SetSource(&m_study, TRUE);
        // The pedal's device path is read from the machine profile, so it has to be written before
        // CaptureFootPedal is called.
        AppProfile().WriteMachineString("Special", "FootPedalDevice", m_pipe.Path().c_str());
        ASSERT_TRUE(AppReports().CaptureFootPedal());
        m_pipe.Connect();
    }
    // Waits while the posted steps arrive.
    static void Wait(int ms)
    {
        // This is real time, unlike the stamps in the records and the sound clock that
        // m_devices.Advance moves. It is needed for posted messages and for the tick.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // Uses m_dir of the base class, which is already built when this member is initialised.
    CEventPipe m_pipe { m_dir / "events" };
    std::unique_ptr<CSpeechMike> m_mike;
    bool m_ownStandby = false;
    std::array<BOOL, 4> m_saved {};
};

} // namespace

TEST_F(CDictationDevicesTest, NoDeviceMeansNoMicrophone)
{
    EXPECT_EQ(CreateSpeechMike(""), nullptr);
    EXPECT_EQ(CreateSpeechMike((m_dir / "none").string()), nullptr);
    // A microphone that could not be opened must not stay behind as a listener of the controller.
    EXPECT_EQ(m_controller.GetListenerCount(), 0);
}

TEST_F(CDictationDevicesTest, KeyCodesBecomeThePressAndReleaseEvents)
{
    struct Case {
        WORD key;
        int value;
        LPARAM event;
    } cases[] = {
        { KEY_RECORD, 1, 0x10006 },
        { KEY_RECORD, 0, 0x10007 },
        { KEY_DELETE, 1, 0x10008 },
        { KEY_PROG1, 0, 0x1000B },
        { KEY_REWIND, 1, 0x1000C },
        { KEY_FASTFORWARD, 0, 0x1000F },
        { KEY_PLAYPAUSE, 1, 0x10014 },
        { KEY_PLAYPAUSE, 0, 0x10015 },
        { BTN_0, 1, 0x20004 },
        { BTN_0, 0, 0x20005 },
        { BTN_1, 1, 0x2000C },
        { BTN_2, 0, 0x2000F },
        { KEY_PLAYPAUSE, 2, 0 }, // auto-repeat
        { KEY_A, 1, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDictationDevice::EventForKey(c.key, c.value), c.event)
            << c.key << " " << c.value;
}

TEST_F(CDictationDevicesTest, RewindAndForwardStepByHowLongTheButtonWasHeld)
{
    ASSERT_NO_FATAL_FAILURE(OpenMike());
    struct Case {
        WORD key;
        DWORD heldMs;
        DWORD expected;
    } cases[] = {
        { KEY_REWIND, 400, 10000 }, { KEY_REWIND, 500, 10000 }, { KEY_REWIND, 600, 0 },
        { KEY_FASTFORWARD, 400, 30000 }, { KEY_FASTFORWARD, 600, 0xFFFFFFFF }, // the end
    };
    // Each press comes 1000 ms after the last one. The longest hold is 600 ms, so the stamps keep
    // rising and no two clicks overlap.
    DWORD now = 5000;
    for (const Case& c : cases) {
        m_controller.SeekTo(20000);
        m_pipe.Click(c.key, now, now + c.heldMs);
        now += 1000;
        // The marker stands for the end, whose exact position is known only from the controller.
        const DWORD expected = c.expected == 0xFFFFFFFF ? m_controller.GetLength() : c.expected;
        EXPECT_NEAR(m_controller.GetPosition(), expected, kTwoBlocksMs)
            << c.key << " held " << c.heldMs;
        // The release must clear the held button, or the next press in the loop would be ignored.
        EXPECT_EQ(m_mike->GetHeldButton(), CSpeechMike::kHeldNone);
    }
    // A record cut in two reaches the device in two reads.
    m_controller.SeekTo(20000);
    m_pipe.WriteSplitKey(KEY_REWIND, 1, 9000);
    m_pipe.WriteSplitKey(KEY_REWIND, 0, 9100);
    EXPECT_NEAR(m_controller.GetPosition(), 10000, kTwoBlocksMs);
}

TEST_F(CDictationDevicesTest, PressesWhileAButtonIsHeldDoNothing)
{
    ASSERT_NO_FATAL_FAILURE(OpenMike());
    // The count taken beforehand shows later that only the rewind press clicked and the ignored
    // presses stayed silent.
    const int clicks = m_mike->GetClicks();
    m_pipe.Key(KEY_REWIND, 1, 1000);
    EXPECT_EQ(m_mike->GetHeldButton(), CSpeechMike::kHeldRewind);
    // Both presses and releases of other buttons arrive while rewind is held. The releases must
    // not end the hold either, or the rewind release below would take no step.
    m_pipe.Click(KEY_PLAYPAUSE, 1100, 1200);
    m_pipe.Click(KEY_FASTFORWARD, 1200, 1250);
    EXPECT_EQ(m_controller.GetState(), CAudioController::kIdle);
    EXPECT_NEAR(m_controller.GetPosition(), 20000, 40);
    EXPECT_EQ(m_mike->GetHeldButton(), CSpeechMike::kHeldRewind);
    EXPECT_EQ(m_mike->GetClicks(), clicks + 1);
    // Held from 1000 to 1300, so 300 ms: a short hold and a step from 20 s to 10 s, in spite of
    // the clicks in between.
    m_pipe.Key(KEY_REWIND, 0, 1300);
    EXPECT_NEAR(m_controller.GetPosition(), 10000, kTwoBlocksMs);
    // Now the play button plays, and again stops.
    m_pipe.Click(KEY_PLAYPAUSE, 2000, 2100);
    EXPECT_EQ(m_controller.GetState(), CAudioController::kPlaying);
    EXPECT_EQ(m_mike->GetDevice().GetMode(), CSpeechMike::kModePlay);
    m_pipe.Click(KEY_PLAYPAUSE, 2200, 2300);
    EXPECT_EQ(m_controller.GetState(), CAudioController::kIdle);
}

TEST_F(CDictationDevicesTest, AStoppedRecordingWithKeepActiveStandsByAndTicks)
{
    AppSettings().m_speechMikeKeepActive = TRUE;
    ASSERT_NO_FATAL_FAILURE(OpenMike());
    // Record mode on: standby; the play button records; again: stops into standby.
    m_pipe.Click(KEY_RECORD, 1000, 1100);
    // The record button only switches record mode on. Recording starts with the play button that
    // follows.
    EXPECT_TRUE(m_controller.m_recordMode);
    EXPECT_EQ(m_mike->GetDevice().GetMode(), CSpeechMike::kModeRecordStandby);
    m_pipe.Click(KEY_PLAYPAUSE, 1200, 1300);
    EXPECT_EQ(m_controller.GetState(), CAudioController::kRecording);
    EXPECT_EQ(m_mike->GetDevice().GetMode(), CSpeechMike::kModeRecording);
    EXPECT_FALSE(m_mike->IsTicking());
    // Moves the simulated sound devices on by half a second, so that there is a recording to stop.
    m_devices.Advance(500);
    m_pipe.Click(KEY_PLAYPAUSE, 1800, 1900);
    EXPECT_EQ(m_controller.GetState(), CAudioController::kIdle);
    EXPECT_TRUE(m_controller.m_recordMode);
    EXPECT_EQ(m_mike->GetDevice().GetMode(), CSpeechMike::kModeRecordStandby);
    // The application stays marked as busy with dictation while the microphone stands by, and is
    // released only when CloseSpeechMike is called below.
    EXPECT_EQ(AppReports().m_dictationBusy, 2u);
    ASSERT_TRUE(m_mike->IsTicking());
    AppSettings().m_pSpeechMike
        = std::move(m_mike); // the tick sounds for the application's microphone
    const int clicks = AppSettings().m_pSpeechMike->GetClicks();
    Wait(3200);
    // Two ticks and not three are expected in 3.2 s of real time. A change to the tick's period
    // needs this wait and the next one adjusted.
    EXPECT_EQ(AppSettings().m_pSpeechMike->GetClicks(), clicks + 2);
    // Switching the setting off silences a tick that is already running, without reopening the
    // microphone.
    AppSettings().m_speechMikeTick = FALSE;
    Wait(1600);
    EXPECT_EQ(AppSettings().m_pSpeechMike->GetClicks(), clicks + 2);
    AppReports().CloseSpeechMike();
    EXPECT_EQ(AppReports().m_dictationBusy, 0u);

    // Without keep-active the stop leaves record mode: play mode on the device.
    AppSettings().m_speechMikeKeepActive = FALSE;
    // m_mike was moved away above, so this makes a new one on the same pipe, with a new dictation
    // at 20 s.
    ASSERT_NO_FATAL_FAILURE(OpenMike());
    m_pipe.Click(KEY_RECORD, 3000, 3100);
    m_pipe.Click(KEY_PLAYPAUSE, 3200, 3300);
    ASSERT_EQ(m_controller.GetState(), CAudioController::kRecording);
    m_pipe.Click(KEY_PLAYPAUSE, 3400, 3500);
    EXPECT_FALSE(m_controller.m_recordMode);
    EXPECT_EQ(m_mike->GetDevice().GetMode(), CSpeechMike::kModePlay);
    EXPECT_FALSE(m_mike->IsTicking());
}

TEST_F(CDictationDevicesTest, DeleteRestButtonCutsAfterTheQuestion)
{
    ASSERT_NO_FATAL_FAILURE(OpenMike());
    CScriptedDialogs dialogs;
    // The answer is laid down before the click because the question comes up while the click's
    // records are being handled.
    dialogs.AnswerBox(IDYES);
    m_pipe.Click(KEY_DELETE, 1000, 1100);
    // The cut runs from the position to the end: of 30 s, at 20 s, the first 20 s remain.
    EXPECT_NEAR(m_controller.GetLength(), 20000, 40);
}

TEST_F(CDictationDevicesTest, PedalRewindForwardAndPlay)
{
    // Needed for the pedal to act at all. WithMicrophoneSupportThePedalDoesNothing shows the other
    // setting.
    AppSettings().m_speechMikeSupport = FALSE;
    ASSERT_NO_FATAL_FAILURE(CapturePedal());
    // The state the device reports first is no press.
    m_pipe.Button(0, false, 10, true);
    m_controller.SeekTo(20000);
    // The pedal follows the same rule as the microphone buttons: 400 ms steps ten seconds, and 600
    // ms goes to the end or the start. The two ends are checked exactly, as no rounding to a sound
    // block comes in.
    m_pipe.Button(0, true, 1000);
    m_pipe.Button(0, false, 1400);
    EXPECT_NEAR(m_controller.GetPosition(), 10000, kTwoBlocksMs);
    m_pipe.Button(1, true, 2000);
    m_pipe.Button(1, false, 2600);
    EXPECT_EQ(m_controller.GetPosition(), m_controller.GetLength());
    m_pipe.Button(0, true, 3000);
    m_pipe.Button(0, false, 3600);
    EXPECT_EQ(m_controller.GetPosition(), 0u);

    // Toggle mode: button 3 plays, and again stops two seconds back.
    m_controller.SeekTo(10000);
    m_pipe.Button(2, true, 4000);
    m_pipe.Button(2, false, 4100);
    ASSERT_EQ(m_controller.GetState(), CAudioController::kPlaying);
    // Three seconds of play lead from 10 s to 13 s, and the two seconds back give the 11 s
    // expected below.
    m_devices.Advance(3000);
    m_pipe.Button(2, true, 7000);
    m_pipe.Button(2, false, 7100);
    EXPECT_EQ(m_controller.GetState(), CAudioController::kIdle);
    // The step back is posted and not taken within the stop, so the event loop must run before the
    // position is read.
    Wait(50);
    EXPECT_NEAR(m_controller.GetPosition(), 11000, 60);

    // Released while button 1 is held: the stop takes no step back.
    ASSERT_TRUE(m_controller.Play(TRUE));
    // Play goes on from 11 s to 12 s, where the position must stay.
    m_devices.Advance(1000);
    m_pipe.Button(0, true, 8000);
    m_pipe.Button(2, true, 8100);
    m_pipe.Button(2, false, 8200);
    EXPECT_EQ(m_controller.GetState(), CAudioController::kIdle);
    const DWORD stopped = m_controller.GetPosition();
    // Allows a posted step the time to arrive, so that an unchanged position means none was sent.
    Wait(50);
    EXPECT_EQ(m_controller.GetPosition(), stopped);
    EXPECT_NEAR(stopped, 12000, 60);

    // Hold mode: plays while held, stops two seconds back on release.
    m_pipe.Button(0, false, 8300); // (a rewind step, back to 2 s)
    // The setting takes effect on the next press, without capturing the pedal again.
    AppSettings().m_footPedalPlayHoldDown = TRUE;
    m_controller.SeekTo(10000);
    m_pipe.Button(2, true, 9000);
    EXPECT_EQ(m_controller.GetState(), CAudioController::kPlaying);
    m_devices.Advance(3000);
    // The release both stops the play and steps back: 10 + 3 - 2 = 11 s, the same result as in
    // toggle mode.
    m_pipe.Button(2, false, 12000);
    Wait(50);
    EXPECT_EQ(m_controller.GetState(), CAudioController::kIdle);
    EXPECT_NEAR(m_controller.GetPosition(), 11000, 60);
}

TEST_F(CDictationDevicesTest, WithMicrophoneSupportThePedalDoesNothing)
{
    AppSettings().m_speechMikeSupport = TRUE;
    // The capture itself still succeeds. It is the presses that are ignored.
    ASSERT_NO_FATAL_FAILURE(CapturePedal());
    m_controller.SeekTo(20000);
    // With the support off, this 400 ms press would step back ten seconds and the next button
    // would start to play.
    m_pipe.Button(0, true, 1000);
    m_pipe.Button(0, false, 1400);
    m_pipe.Button(2, true, 2000);
    m_pipe.Button(2, false, 2100);
    EXPECT_NEAR(m_controller.GetPosition(), 20000, 40);
    EXPECT_EQ(m_controller.GetState(), CAudioController::kIdle);
}

TEST_F(CDictationDevicesTest, AStepTakenWhileRecordingStopsTheRecordingFirst)
{
    AppSettings().m_speechMikeSupport = FALSE;
    ASSERT_NO_FATAL_FAILURE(CapturePedal());
    ASSERT_TRUE(m_controller.Record(TRUE));
    m_devices.Advance(1000);
    // The message is posted directly, without the pipe, so that the step arrives during a
    // recording. WPARAM is unsigned: going through LONG keeps the sign of -10000 when the value is
    // widened, and the receiver can get it back.
    CPrivateMessages::Post(AppLife().m_pStandbyWnd->Target(), WM_APP_FOOT_PEDAL,
        static_cast<WPARAM>(static_cast<LONG>(-10000)));
    Wait(50);
    EXPECT_EQ(m_controller.GetState(), CAudioController::kIdle);
    // The second recorded before the step is kept: 30 + 1 = 31 s.
    EXPECT_NEAR(m_controller.GetLength(), 31000, 60);
    // The step back ends at the start and does not go below it.
    EXPECT_NEAR(m_controller.GetPosition(), 0, 60);
}
