// The report bar and the dictation bars: the dictation slider, the study served anew, the
// controller's length, position and state, the state combo, the title, the forms' controls.
#include "frames/ReportBar.h"
#include "../report/DictationFixture.h"
#include "DialogBarsTestShared.h"
#include "app/AppCards.h"
#include "app/AppDocument.h"
#include "app/AppLocks.h"
#include "app/AppModes.h"
#include "app/AppReports.h"
#include "app/AppStudyDoc.h"
#include "app/MonitorInfo.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "frames/BarControls.h"
#include "frames/BarHolder.h"
#include "frames/DialogBar.h"
#include "frames/QBMainFrm.h"
#include "report/Report.h"
#include "report/ReportPanel.h"
#include "report/audio/AudioController.h"
#include "support/MonitorAreas.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QWheelEvent>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace dialog_bars_test;

namespace
{

// A study with a report, as the loader makes them.
// A study of the open document (the bars serve only studies the document still holds).
struct CReportedStudy {
    // Builds the study inside a document and publishes that document as the open one, which the
    // bars require. An empty string leaves its field unset, so a test can ask for a study without
    // name, date or modality.
    CReportedStudy(const char* name, const char* date, const char* modality)
    {
        AppLocks().CreateLocks();
        study.Attach(&document, "report-bar");
        document.AddStudy(&study);
        AppDocument().m_pStudyDoc = &document;
        if (*name)
            study.AddPatientName(name);
        // The first argument is the same for every study; the titles checked below show the
        // second, such as 14.12.2026.
        if (*date)
            study.AddStudyDate("20261214", date);
        if (*modality)
            study.AddModality(modality);
    }
    ~CReportedStudy()
    {
        // The open document is withdrawn first, then the study leaves it. The study is declared
        // after the document and so is destroyed before it; without the removal the document would
        // be left holding a dead pointer.
        AppDocument().m_pStudyDoc = nullptr;
        document.RemoveStudy(&study);
    }
    // The document and the application keep the addresses of the members, so a copy would not be
    // the registered study.
    CReportedStudy(const CReportedStudy&) = delete;
    CReportedStudy& operator=(const CReportedStudy&) = delete;
    CReport* Report() { return study.GetReport(); }
    CDicomDoc document;
    CDcvStudy study;
};

// The application's audio controller for the life of a test.
struct CTestAudioController {
    // The tests declare this before their bar holders, so the holders are gone before the
    // controller is withdrawn and destroyed.
    CTestAudioController() { AppReports().m_pAudioController = &controller; }
    ~CTestAudioController() { AppReports().m_pAudioController = nullptr; }
    CAudioController controller;
};

// Null both when the holder has no bar and when its bar is not one with a state combo.
CReportCombo* ComboOf(CBarHolder* holder)
{
    auto* bar = dynamic_cast<CReportBarBase*>(holder->GetBar());
    return bar ? bar->GetReportCombo() : nullptr;
}

// The report's interpretation (0 the report itself, above 0 an addendum) made current, with a
// state the server confirmed.
void ConfirmState(CReport* report, int interpretation, int state)
{
    // Slot 0 is the report itself in either case; an addendum is added beside it. The kinds come
    // first, then the current slot, then the states.
    report->SetKind("REPORT", 0);
    if (interpretation > 0)
        report->SetKind("AMENDMENT", interpretation);
    report->SetCurrentInterpretation(interpretation);
    // The report itself stands by its status; its interpretation follows from "Dictated".
    if (interpretation == 0)
        report->SetStateIndex(state);
    report->SetInterpretationStateIndex(state, interpretation);
    // This makes the state count as confirmed. ARefreshShowsTheStateChosenOnTheCard sets a state
    // without this call and still expects the list to start at the confirmed one.
    report->UpdateInterpretationStateIndexes();
}

// A main frame's report bar.
struct CReportBarInFrame {
    // The bar serving the study; its state combo, null when the bar was not made.
    CReportCombo* Serve(CDcvStudy* study)
    {
        if (!holder.Create(&frame, kBarHorizontal, "Report", CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM,
                TRUE, "ReportBar"))
            return nullptr;
        holder.SetSource(study, TRUE);
        return ComboOf(&holder);
    }
    QMainWindow frame;
    // Declared after the frame it is created in, so it is destroyed first.
    CReportBarHolder holder;
};

std::vector<std::string> ListedStates(QComboBox* combo)
{
    std::vector<std::string> states;
    for (int i = 0; i < combo->count(); ++i)
        states.push_back(combo->itemText(i).toStdString());
    return states;
}

void TypeAndEnter(QLineEdit* edit, const char* text)
{
    edit->setFocus();
    // With everything selected, the first character typed replaces the old text instead of adding
    // to it.
    edit->selectAll();
    for (const char* p = text; *p; ++p) {
        // The key code is 0: the line edit takes the character from the event's text.
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(*p)));
        QApplication::sendEvent(edit, &key);
    }
    // Only the release of Return is sent. QLineEdit raises returnPressed on the press, so a test
    // using this shows that the bar acts on the release.
    QKeyEvent enter(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(edit, &enter);
}

// The three dictation bars, each in a frame of its own.
struct DictationHolderKind {
    const char* name;
    // Returns null when the holder cannot be created. All kinds come back as CAudioBarHolder, so
    // one test body can serve the three of them.
    std::function<std::unique_ptr<CAudioBarHolder>(QMainWindow*, int)> make;
};

std::vector<DictationHolderKind> DictationHolderKinds()
{
    return {
        { "audio",
            [](QMainWindow* frame, int orientation) {
                auto holder = std::make_unique<CAudioBarHolder>();
                return holder->Create(frame, orientation, "Audio") ? std::move(holder) : nullptr;
            } },
        { "transcription",
            [](QMainWindow* frame, int orientation) -> std::unique_ptr<CAudioBarHolder> {
                // The lambda names its return type because the holder is of a derived class: a
                // deduced type would differ between this pointer and nullptr and would not
                // compile.
                auto holder = std::make_unique<CDictationBarHolder>();
                if (!holder->Create(frame, orientation, "Transcription"))
                    return nullptr;
                return holder;
            } },
        { "report",
            [](QMainWindow* frame, int orientation) -> std::unique_ptr<CAudioBarHolder> {
                auto holder = std::make_unique<CReportBarHolder>();
                if (!holder->Create(frame, orientation, "Report",
                        CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM, TRUE, "ReportBar"))
                    return nullptr;
                return holder;
            } },
    };
}

} // namespace

TEST(ReportBarTest, TheDictationSliderTicksByItsLength)
{
    struct Case {
        int length;
        int tick;
    };
    // A tenth of the length picks the tick.
    const Case cases[] = { { 0, 1 }, { 20, 1 }, { 30, 2 }, { 90000, 5000 }, { 100000, 5000 },
        { 100010, 10000 }, { 200000, 10000 }, { 20000000, 1000000 } };
    for (const Case& c : cases)
        EXPECT_EQ(DictationTickFrequency(c.length), c.tick) << c.length;
    // Milliseconds are rounded to the nearest second with halves going up, but a sound of 1 ms
    // still counts as 1 second, where plain rounding would give 0.
    EXPECT_EQ(DictationSeconds(0), 0);
    EXPECT_EQ(DictationSeconds(1), 1);
    EXPECT_EQ(DictationSeconds(1499), 1);
    EXPECT_EQ(DictationSeconds(1500), 2);
}
// A study that closes without a word to the bar, and another opened where it lived: the bar
// does not take the newcomer for the study it serves, and serves it anew when asked.
TEST(ReportBarTest, AStudyOpenedAtAClosedOnesAddressIsServedAnew)
{
    CTestAudioController audio;
    QMainWindow frame;
    CAudioBarHolder holder;
    ASSERT_TRUE(holder.Create(&frame, kBarHorizontal, "Audio"));
    // An optional keeps its value inside itself, so reset and emplace build the second study at
    // the address of the first. The assertion on the address further down makes sure of it.
    std::optional<CReportedStudy> served;
    served.emplace("Doe^Jane", "", "CT");
    served->Report()->SetSoundLength(90000, served->Report()->GetCurrentInterpretation());
    holder.SetSource(&served->study, TRUE);
    EXPECT_EQ(holder.GetLength(), 90000u);
    // Kept only to compare addresses; it is not followed once the study is gone.
    const CDcvStudy* first = &served->study;
    served.reset();
    // The address cannot tell the two studies apart, so the generation moves on between them, as a
    // mark that earlier study pointers are out of date.
    AppStudyDoc().AdvanceStudyGeneration();
    served.emplace("Roe^Rick", "", "MR");
    ASSERT_EQ(&served->study, first);
    served->Report()->SetSoundLength(30000, served->Report()->GetCurrentInterpretation());
    EXPECT_EQ(holder.GetStudy(), nullptr) << "the bar took the new study for its own";
    // Even with FALSE the study has to be read afresh, although the pointer equals the one given
    // before.
    holder.SetSource(&served->study, FALSE);
    EXPECT_EQ(holder.GetLength(), 30000u);
    EXPECT_EQ(holder.GetStudy(), &served->study);
    // Asked again for the study it serves: nothing to do.
    served->Report()->SetSoundLength(40000, served->Report()->GetCurrentInterpretation());
    holder.SetSource(&served->study, FALSE);
    // Still 30000 although the report now says 40000: the repeated call read nothing.
    EXPECT_EQ(holder.GetLength(), 30000u);
}
TEST(ReportBarTest, EveryDictationBarFollowsTheControllersLengthPositionAndState)
{
    const std::filesystem::path dir = MakeTestFolder("dictationbars");
    for (const DictationHolderKind& kind : DictationHolderKinds()) {
        SCOPED_TRACE(kind.name);
        // The devices are declared before the controller and so outlive it; the holder comes last
        // and goes first.
        audiotest::CTestAudioDevices devices;
        CTestAudioController audio;
        CReportedStudy served("Doe^Jane", "14.12.2026", "CT");
        QMainWindow frame;
        std::unique_ptr<CAudioBarHolder> holder = kind.make(&frame, kBarHorizontal);
        ASSERT_NE(holder, nullptr);
        // Creating the holder registers its one listener with the controller; the end of the loop
        // checks that destroying it takes the listener away.
        EXPECT_EQ(audio.controller.GetListenerCount(), 1);
        holder->SetSource(&served.study, TRUE);
        EXPECT_EQ(holder->GetStudy(), &served.study);
        CT3DialogBar* bar = holder->GetBar();
        ASSERT_NE(bar, nullptr);
        // Items 1102 and 1101 are the position slider and the edit box for seconds, under the same
        // ids in each of the three bars.
        auto* slider = dynamic_cast<CT3Slider*>(bar->GetItem(1102));
        auto* seconds = qobject_cast<QLineEdit*>(bar->GetItem(1101));
        ASSERT_NE(slider, nullptr);
        ASSERT_NE(seconds, nullptr);
        EXPECT_EQ(seconds->maxLength(), 4);

        // A 90-second dictation: ticks by its tenth, the page the root of the tick.
        audio.controller.NotifyPosition(90000, 0);
        EXPECT_EQ(slider->maximum(), 90000);
        EXPECT_EQ(slider->tickInterval(), 5000);
        EXPECT_EQ(slider->pageStep(), 70);
        EXPECT_EQ(seconds->text(), QStringLiteral("0"));

        // A 30-second dictation opened by the controller: 200 seconds typed go to its end.
        const std::string sound = (dir / (std::string(kind.name) + ".wav")).string();
        audiotest::WriteGsmTone(sound, 30000, 300);
        audiotest::PlaceDictation(served.Report(), sound);
        audio.controller.SetSource(&served.study, TRUE);
        ASSERT_TRUE(audio.controller.HasAudio());
        // The real length is read back because it may lie some milliseconds off the 30000 asked
        // for; the exact comparisons below use this value.
        const DWORD length = audio.controller.GetLength();
        EXPECT_NEAR(length, 30000, 30);
        EXPECT_EQ(static_cast<DWORD>(slider->maximum()), length);
        audio.controller.SeekTo(1200);
        EXPECT_EQ(seconds->text(), QStringLiteral("1"));
        // 200 seconds would be 200000 ms, far past the end, so the seek stops at the length. The
        // box is then rewritten from the position reached and shows 30, not the 200 typed.
        TypeAndEnter(seconds, "200");
        EXPECT_EQ(audio.controller.GetPosition(), length);
        EXPECT_EQ(holder->GetPosition(), length);
        EXPECT_EQ(static_cast<DWORD>(slider->GetPosition()), length);
        EXPECT_EQ(seconds->text(), QStringLiteral("30"));
        // Moving the slider seeks there (to the block).
        slider->setSliderPosition(10000);
        // SliderMove raises actionTriggered, the signal a user's drag gives.
        slider->triggerAction(QAbstractSlider::SliderMove);
        EXPECT_NEAR(audio.controller.GetPosition(), 10000, 30);
        EXPECT_EQ(seconds->text(), QStringLiteral("10")); // to the nearest second

        // The play button offers stop while the sound runs; recording marks the dictation.
        struct Step {
            std::function<BOOL()> act;
            int state;
            UINT shown;
            int changed;
        };
        // The order matters, as each step starts from the state the one before left. Playing and
        // stopping leave the changed value at 0; recording sets 16, and the stop after it must not
        // take that back.
        for (const Step& step :
            { Step { [&] { return audio.controller.Play(TRUE); }, CAudioController::kPlaying, 1104, 0 },
                Step { [&] { return audio.controller.Stop(TRUE); }, CAudioController::kIdle, 1103, 0 },
                Step { [&] { return audio.controller.Record(TRUE); }, CAudioController::kRecording,
                    1104, 16 },
                Step { [&] { return audio.controller.Stop(TRUE); }, CAudioController::kIdle, 1103,
                    16 } }) {
            ASSERT_TRUE(step.act()) << step.state;
            devices.Advance(300);
            EXPECT_EQ(holder->GetAudioState(), step.state);
            EXPECT_NE(bar->GetItem(step.shown), nullptr) << step.state;
            // Buttons 1103 and 1104 take turns: the bar holds the one and answers null for the
            // other.
            EXPECT_EQ(bar->GetItem(step.shown == 1103 ? 1104 : 1103), nullptr) << step.state;
            EXPECT_EQ(served.Report()->GetInterpretationChanged(0), step.changed) << step.state;
        }
        // The source is cleared before the holder goes, so the listener count that follows depends
        // on the holder alone.
        audio.controller.ClearSource(FALSE);
        holder.reset();
        EXPECT_EQ(audio.controller.GetListenerCount(), 0);
    }
}
// Play and stop ask the frame's gate (the floor, the report's lock) only when they would act, and
// do nothing when it refuses.
TEST(ReportBarTest, PlayAndStopAskTheGateOnlyWhenTheyWouldAct)
{
    const std::filesystem::path dir = MakeTestFolder("audiogate");
    audiotest::CTestAudioDevices devices;
    CTestAudioController audio;
    CReportedStudy served("Doe^Jane", "14.12.2026", "CT");
    QMainWindow frame;
    CAudioBarHolder holder;
    ASSERT_TRUE(holder.Create(&frame, kBarHorizontal, "Audio"));
    const std::string sound = (dir / "gate.wav").string();
    audiotest::WriteGsmTone(sound, 30000, 300);
    audiotest::PlaceDictation(served.Report(), sound);
    audio.controller.SetSource(&served.study, TRUE);
    ASSERT_TRUE(audio.controller.HasAudio());

    // From a starting state the button id is run with a gate that gives the answer; asked is how
    // often the gate must be called and to is the state afterwards. Here 1103 plays and 1104
    // stops, so 1104 while idle has nothing to do and must not ask at all.
    struct Case {
        int from;
        UINT id;
        BOOL answer;
        int asked;
        int to;
    };
    constexpr int kIdle = CAudioController::kIdle;
    constexpr int kPlaying = CAudioController::kPlaying;
    for (const Case& c :
        { Case { kIdle, 1104, TRUE, 0, kIdle }, Case { kIdle, 1103, FALSE, 1, kIdle },
            Case { kIdle, 1103, TRUE, 1, kPlaying }, Case { kPlaying, 1103, TRUE, 0, kPlaying },
            Case { kPlaying, 1104, FALSE, 1, kPlaying },
            Case { kPlaying, 1104, TRUE, 1, kIdle } }) {
        SCOPED_TRACE(testing::Message() << c.from << " " << c.id << " " << c.answer);
        // The cases form a chain, each starting where the one before should end. This step only
        // acts when a case ended elsewhere or the table is reordered.
        if (holder.GetAudioState() != c.from) {
            ASSERT_TRUE(
                c.from == kPlaying ? audio.controller.Play(TRUE) : audio.controller.Stop(TRUE));
        }
        devices.Advance(100);
        ASSERT_EQ(holder.GetAudioState(), c.from);
        int asked = 0;
        // The gate runs inside RunAudioCommand, so the count is final when the call returns.
        holder.RunAudioCommand(c.id, [&] {
            ++asked;
            return c.answer;
        });
        devices.Advance(100);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(holder.GetAudioState(), c.to);
    }
    // The last case ends idle; a sound still running after a failed case is stopped before its
    // source is cleared.
    if (holder.GetAudioState() != kIdle)
        audio.controller.Stop(TRUE);
    audio.controller.ClearSource(FALSE);
}
TEST(ReportBarTest, OnlyTheSideFormRunsThePositionSliderReversed)
{
    QMainWindow frame;
    CReportBarHolder report;
    ASSERT_TRUE(report.Create(&frame, kBarHorizontal, "Report", CBRS_ALIGN_ANY, TRUE, "ReportBar"));
    CAudioBarHolder audio;
    ASSERT_TRUE(audio.Create(&frame, kBarHorizontal, "Audio", CBRS_ALIGN_ANY, TRUE, "AudioBar"));
    for (int orientation : { kBarHorizontal, kBarVertical, kBarFloating }) {
        // The bars refer to the holders above and are made anew for each orientation, so they are
        // destroyed at the end of each turn, before their holders.
        std::vector<std::unique_ptr<CT3DialogBar>> bars;
        bars.push_back(std::make_unique<CReportBar>(&report, orientation));
        bars.push_back(std::make_unique<CTranscriptionBar>(&report, orientation));
        bars.push_back(std::make_unique<CAudioBar>(&audio, orientation));
        for (const auto& bar : bars) {
            auto* slider = dynamic_cast<CT3Slider*>(bar->GetItem(1102));
            ASSERT_NE(slider, nullptr);
            // Compared for equality, so the check covers both sides: reversed in the vertical
            // form, not reversed in the horizontal and floating ones.
            EXPECT_EQ(slider->IsReversed(), orientation == kBarVertical) << orientation;
        }
    }
}
TEST(ReportBarTest, TheTranscriptionBarIsFixedAtTheTop)
{
    QMainWindow frame;
    CDictationBarHolder holder;
    // A vertical bar is asked for on purpose: the holder has to make the horizontal one all the
    // same.
    ASSERT_TRUE(holder.Create(&frame, kBarVertical, "Transcription"));
    EXPECT_EQ(holder.GetBar()->GetOrientation(), kBarHorizontal);
    EXPECT_EQ(holder.GetDock()->allowedAreas(), Qt::TopDockWidgetArea);
    // Without dock features the user can neither close, move nor float the bar.
    EXPECT_EQ(holder.GetDock()->features(), QDockWidget::NoDockWidgetFeatures);
    EXPECT_EQ(frame.dockWidgetArea(holder.GetDock()), Qt::TopDockWidgetArea);
    for (UINT id : { 3390u, 1103u, 1106u, 1107u, 1102u, 1101u, 2001u, 2003u })
        EXPECT_NE(holder.GetBar()->GetItem(id), nullptr) << id;
    EXPECT_EQ(holder.GetBar()->GetItemText(2003), "Reload report");
}
TEST(ReportBarTest, TheStateComboOffersTheCurrentStateAndTheLaterOnes)
{
    CReportPanel panel;
    // The panel, the editor flag and the approval flag belong to the whole application. They are
    // saved here and put back at the end so that later tests find them unchanged.
    CReportPanel* const savedPanel = AppCards().m_pReportPanel;
    AppCards().m_pReportPanel = &panel;
    const BOOL savedEditor = AppModes().m_reportEditor;
    const BOOL savedApprove = AppReports().m_approveAllowed;
    struct Case {
        int interpretation;
        int state;
        BOOL finalAllowed;
        std::vector<std::string> listed;
        // Defaults to TRUE, so only the cases where approval is withheld need to name it.
        BOOL approveAllowed = TRUE;
    };
    // For the report the states count from 0 for "Unviewed" to 5 for "Final"; for an addendum from
    // 0 for "Read" to 3 for "Final". The list runs from the current state to "Final", or to
    // "Preliminary" when either flag is off. A report in state 5 with a flag off is already past
    // that end, so its list is empty.
    const Case cases[] = {
        { 0, 2, TRUE, { "Read", "Dictated", "Preliminary", "Final" } },
        { 0, 2, FALSE, { "Read", "Dictated", "Preliminary" } }, // a transcription study
        { 0, 0, TRUE, { "Unviewed", "Viewed", "Read", "Dictated", "Preliminary", "Final" } },
        { 1, 1, TRUE, { "Dictated", "Preliminary", "Final" } }, // an addendum
        { 0, 5, TRUE, { "Final" } },
        { 0, 5, FALSE, {} }, // final, and approving is not allowed
        { 1, 3, FALSE, {} },
        // A study opened only to edit its report: the card keeps "Final" out of reach, so does
        // the bar.
        { 0, 2, TRUE, { "Read", "Dictated", "Preliminary" }, FALSE },
        { 1, 1, TRUE, { "Dictated", "Preliminary" }, FALSE },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interpretation << " " << c.state << " "
                                        << c.finalAllowed << " " << c.approveAllowed);
        AppModes().m_reportEditor = c.finalAllowed;
        AppReports().m_approveAllowed = c.approveAllowed;
        CReportedStudy served("Doe^Jane", "", "");
        CReport* report = served.Report();
        // The choice below is only taken while the report is locked for the user; the last part of
        // the loop swaps this state to show it.
        report->SetLockState(nullptr, "locked", 0);
        ConfirmState(report, c.interpretation, c.state);
        CReportBarInFrame bar;
        CReportCombo* combo = bar.Serve(&served.study);
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(ListedStates(combo), c.listed);
        // An empty list has no first state and reports -1.
        EXPECT_EQ(combo->GetFirstState(), c.listed.empty() ? -1 : c.state);
        // With one entry or none there is nothing to choose.
        if (c.listed.size() < 2)
            continue;
        EXPECT_EQ(combo->currentIndex(), 0);
        // The user's choice goes to the report; a state filled in by the program does not.
        bar.holder.SetReportValue(c.state + 1);
        EXPECT_EQ(combo->currentIndex(), 1);
        EXPECT_EQ(report->GetInterpretationStateChoice(c.interpretation), c.state);
        const int last = combo->count() - 1;
        // setCurrentIndex does not raise activated, which Qt keeps for the user's own choice, so
        // the signal is sent by hand. In the first case row 3 with first state 2 stands for state
        // 5, "Final".
        combo->setCurrentIndex(last);
        emit combo->activated(last);
        EXPECT_EQ(report->GetInterpretationStateChoice(c.interpretation), c.state + last);
        // Without a report panel the choice changes nothing.
        AppCards().m_pReportPanel = nullptr;
        combo->setCurrentIndex(0);
        emit combo->activated(0);
        EXPECT_EQ(report->GetInterpretationStateChoice(c.interpretation), c.state + last);
        // The panel is back before the next check, so that only the lost lock can hold the choice
        // up.
        AppCards().m_pReportPanel = &panel;
        // Without the lock the card takes no state: nor does the bar, and it shows the
        // report's state again.
        report->SetLockState(nullptr, "norights", 0);
        combo->setCurrentIndex(0);
        emit combo->activated(0);
        EXPECT_EQ(report->GetInterpretationStateChoice(c.interpretation), c.state + last);
        // Row 0 was just selected, so finding the last row again shows that the bar went back to
        // the report's state.
        EXPECT_EQ(combo->currentIndex(), last);
    }
    AppReports().m_approveAllowed = savedApprove;
    AppModes().m_reportEditor = savedEditor;
    AppCards().m_pReportPanel = savedPanel;
}
// A state chosen on the card and not yet sent: a refresh of the bar (the study served again, as
// a figure dropped on the card does) shows it, as the card does, and still lists from the
// report's confirmed state.
TEST(ReportBarTest, ARefreshShowsTheStateChosenOnTheCard)
{
    const BOOL savedEditor = AppModes().m_reportEditor;
    AppModes().m_reportEditor = TRUE;
    struct Case {
        int interpretation;
        int confirmed;
        int chosen;
        const char* shown;
    };
    // The list starts at the confirmed state and the chosen one is selected in it. In the first
    // case it starts at "Viewed", state 1, so the chosen state 4 is row 3, "Preliminary".
    const Case cases[] = {
        { 0, 1, 4, "Preliminary" }, // "Viewed" on the server, "Preliminary" chosen
        { 0, 1, 1, "Viewed" },
        { 0, 2, 3, "Dictated" },
        { 1, 0, 2, "Preliminary" }, // an addendum "Read" on the server
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interpretation << " " << c.confirmed << " " << c.chosen);
        CReportedStudy served("Doe^Jane", "", "");
        CReport* report = served.Report();
        ConfirmState(report, c.interpretation, c.confirmed);
        // The card's choice, as its radio stores it.
        if (c.interpretation == 0)
            report->SetStateIndex(c.chosen);
        // UpdateInterpretationStateIndexes is left out here, so the state stays a choice and the
        // confirmed one is kept beside it.
        report->SetInterpretationStateIndex(c.chosen, c.interpretation);
        // Makes sure the choice was stored before the bar is made, so a wrong text below is down
        // to the bar.
        ASSERT_EQ(report->GetInterpretationStateChoice(c.interpretation), c.chosen);
        CReportBarInFrame bar;
        CReportCombo* combo = bar.Serve(&served.study);
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->GetFirstState(), c.confirmed);
        EXPECT_EQ(combo->currentText().toStdString(), c.shown);
    }
    AppModes().m_reportEditor = savedEditor;
}
TEST(ReportBarTest, TheReportBarsTitleNamesTheServedStudy)
{
    struct Case {
        const char* name;
        const char* date;
        const char* modality;
        const char* title;
        const char* band;
    };
    // NAME stands for the patient's name as the study gives it. The band leaves the name out and
    // falls back to " Report" when there is neither date nor modality.
    const Case cases[] = {
        { "Doe^Jane", "14.12.2026", "CT", "NAME - 14.12.2026 - CT", " 14.12.2026 - CT" },
        { "Doe^Jane", "", "CT", "NAME - CT", " CT" },
        { "Doe^Jane", "14.12.2026", "", "NAME - 14.12.2026", " 14.12.2026" },
        { "Doe^Jane", "", "", "NAME", " Report" },
        { "", "14.12.2026", "CT", "[name not available] - 14.12.2026 - CT", " 14.12.2026 - CT" },
    };
    QMainWindow frame;
    CReportBarHolder holder;
    ASSERT_TRUE(holder.Create(
        &frame, kBarHorizontal, "Report", CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM, TRUE, "ReportBar"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        CReportedStudy served(c.name, c.date, c.modality);
        holder.SetSource(&served.study, TRUE);
        std::string name = *c.name ? served.study.GetPatientNames() : "[name not available]";
        std::string want = c.title;
        // rfind from position 0 tests for a prefix only. The case without a name starts with a
        // bracket and is compared as written.
        if (want.rfind("NAME", 0) == 0)
            want = name + want.substr(4);
        EXPECT_EQ(holder.GetTitle(), want);
        auto* bar = dynamic_cast<CReportBar*>(holder.GetBar());
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->GetCaptionTitle(), c.band);
        EXPECT_EQ(bar->GetCaptionSubtitle(), " " + name + " ");
        // The served study ends with this turn of the loop, so the bar lets go of it first.
        holder.SetSource(nullptr, TRUE);
    }
    // With no study served, the title is again the one given to Create.
    EXPECT_EQ(holder.GetTitle(), "Report");
    EXPECT_EQ(holder.GetReportFlag(), 0);
}
TEST(ReportBarTest, NoTwoControlsOverlapInAnyFormOfTheDictationBars)
{
    QMainWindow frame;
    CReportBarHolder report;
    ASSERT_TRUE(report.Create(&frame, kBarHorizontal, "Report", CBRS_ALIGN_ANY, TRUE, "ReportBar"));
    CAudioBarHolder audio;
    ASSERT_TRUE(audio.Create(&frame, kBarHorizontal, "Audio", CBRS_ALIGN_ANY, TRUE, "AudioBar"));
    // The layouts differ by form, so each bar is built in all three; the number in the label tells
    // which form failed.
    for (int orientation : { kBarHorizontal, kBarVertical, kBarFloating }) {
        CReportBar reportBar(&report, orientation);
        ExpectNoOverlaps(&reportBar, "report " + std::to_string(orientation));
        CTranscriptionBar transcription(&report, orientation);
        ExpectNoOverlaps(&transcription, "transcription " + std::to_string(orientation));
        CAudioBar audioBar(&audio, orientation);
        ExpectNoOverlaps(&audioBar, "audio " + std::to_string(orientation));
    }
}
