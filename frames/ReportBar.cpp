/*
 * Builds the dictation bars and their holders, and carries length, position and report state
 * between the study's report, the audio controller and the widgets. A holder listens to the
 * controller and keeps the last length and position, which it hands to the controls of the bar now
 * installed. The controls turn a slider move or typed seconds into Seek on the holder. SetSource
 * ties a holder to a study by address, key and study generation, and GetStudy returns that study
 * while all three still match. A state picked in the combo goes to the report panel's handlers,
 * and the report holders fill the combo again from the report.
 */
#include "frames/ReportBar.h"

#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLayouts.h"
#include "app/AppModes.h"
#include "app/AppReports.h"
#include "app/AppStudyDoc.h"
#include "app/AppTransfers.h"
#include "app/AppViews.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "frames/BarControls.h"
#include "frames/BarHolder.h"
#include "platform/AudioDevice.h"
#include "platform/TextCodec.h"
#include "report/Report.h"
#include "report/ReportPanel.h"
#include "viewer/ImagePanel.h"
#include "viewer/TileView.h"

#include <QDockWidget>
#include <QLayout>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{

constexpr UINT kSecondsEdit = 1101;
constexpr UINT kPositionSlider = 1102;
constexpr UINT kPlayButton = 1103;
constexpr UINT kStopButton = 1104;
constexpr UINT kRecordButton = 1106;
constexpr UINT kDeleteRestButton = 1107;
constexpr UINT kSendButton = 2001;
constexpr UINT kReloadButton = 2003;
constexpr UINT kStateCombo = 3390;
constexpr UINT kFullButton = 3391;
// Four digits cap the typed seconds at 9999, so the product with 1000 in OnCommand is at most
// 9,999,000 and fits an int.
constexpr int kSecondsDigits = 4;
constexpr int kBandInset = 2;
constexpr int kPlayImage = BarImage::kAudio;
constexpr int kStopImage = BarImage::kAudio + 1;
constexpr int kDictationChangedMask = 16;

// A row applies to lengths whose tenth is at most upTo. The rows have to ascend, because the first
// one that reaches wins.
struct TickStep {
    int upTo;
    int tick;
};
const TickStep kTickSteps[] = { { 2, 1 }, { 5, 2 }, { 10, 5 }, { 20, 10 }, { 50, 20 }, { 100, 50 },
    { 200, 100 }, { 500, 200 }, { 1000, 500 }, { 2000, 1000 }, { 5000, 2000 }, { 10000, 5000 },
    { 20000, 10000 }, { 50000, 20000 }, { 100000, 50000 }, { 200000, 100000 }, { 500000, 200000 },
    { 1000000, 500000 } };
constexpr int kLargestTick = 1000000;

// The place in the list is the state's index. "Final" has to stay last in both lists:
// ReportStatesOf drops the last entry, and OnChosen takes indexes above 4 here, and above 2 for
// addenda, as final.
const char* const kReportStates[]
    = { "Unviewed", "Viewed", "Read", "Dictated", "Preliminary", "Final" };
const char* const kAddendumStates[] = { "Read", "Dictated", "Preliminary", "Final" };

int BandHeight(const QWidget* bar)
{
    return bar->fontMetrics().height() + 4;
}

// The study the dictation bars serve: the one in focus, none while studies close.
CDcvStudy* StudyForAudio()
{
    // A null study makes SetSource empty the bar: length 0, position 0 and a combo without
    // entries.
    if (AppModes().m_closing || AppStudyDoc().m_closingStudies.load() > 0)
        return nullptr;
    return AppStudyDoc().GetStudyInFocus();
}

// Without an image panel or a current tile view the focus stays where it is.
void FocusActivePanel()
{
    auto* panel = dynamic_cast<CImagePanel*>(AppActive().m_pActivePanel);
    if (CTileView* view = panel ? panel->GetCurrentTileView() : nullptr)
        view->setFocus();
}

} // namespace

// Works from a tenth of the length, which gives usual lengths about 10 to 25 ticks. For 60000 ms
// the tenth is 6000, the first row to reach it is 10000, and its tick of 5000 makes twelve. Zero
// and negative lengths get 1, and a tenth above 1000000 falls through to the largest tick.
int DictationTickFrequency(int lengthMs)
{
    const int tenth = lengthMs / 10;
    for (const TickStep& step : kTickSteps)
        if (tenth <= step.upTo)
            return step.tick;
    return kLargestTick;
}

// Rounds half a second up: 1499 ms gives 1 and 1500 ms gives 2. 300 ms would round to 0 and is
// raised to 1, so 0 stands for the very start.
int DictationSeconds(int positionMs)
{
    const int seconds = (positionMs + 500) / 1000;
    return positionMs > 0 ? std::max(seconds, 1) : seconds;
}

// ---- Position controls ----

CDictationControls::CDictationControls(CT3DialogBar* bar, CAudioBarHolder* holder)
    : m_pHolder(holder)
{
    bar->AddButton(kPlayButton, kPlayImage, "Play");
    bar->AddButton(kRecordButton, BarImage::kAudio + 2, "Record");
    bar->AddButton(kDeleteRestButton, BarImage::kAudio + 3, "Delete rest");
    m_pSlider = new CT3Slider(kPositionSlider, bar->IsVertical() ? Qt::Vertical : Qt::Horizontal);
    m_pSlider->setSingleStep(1);
    bar->AddItem(kPositionSlider, m_pSlider, "Dictation position", 1);
    m_pSeconds = new CT3Edit(kSecondsEdit);
    m_pSeconds->setMaxLength(kSecondsDigits);
    m_pSeconds->setFixedWidth(
        m_pSeconds->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 8);
    bar->AddItem(kSecondsEdit, m_pSeconds, "Dictation position in seconds");
    if (bar->GetOrientation() == kBarVertical)
        m_pSlider->SetReversed(TRUE);
    // The values come from the holder, so a newly made bar starts with what the holder last
    // received. The length goes first, as the slider's range has to cover the position before that
    // is set.
    ShowLength(static_cast<int>(holder->GetLength()));
    ShowPosition(static_cast<int>(holder->GetPosition()));
}

void CDictationControls::ShowLength(int lengthMs)
{
    const int tick = DictationTickFrequency(lengthMs);
    // Narrowing the range can move the slider's value. Unblocked, that signal could come back
    // through OnScroll as a seek nobody asked for.
    const QSignalBlocker quiet(m_pSlider);
    m_pSlider->setRange(0, std::max(lengthMs, 0));
    m_pSlider->setTickInterval(tick);
    // The page step grows more slowly than the tick: a tick of 5000 gives 70 ms. The tick is at
    // least 1, so the step is too.
    m_pSlider->setPageStep(static_cast<int>(std::sqrt(static_cast<double>(tick))));
}

// The slider works in ms while the edit shows whole seconds, so 2600 ms stands in the edit as 3.
void CDictationControls::ShowPosition(int positionMs)
{
    m_pSlider->SetPosition(positionMs);
    m_pSeconds->setText(QString::number(DictationSeconds(positionMs)));
}

BOOL CDictationControls::OnCommand(UINT id, UINT notification)
{
    if (id != kSecondsEdit)
        return FALSE;
    // Both notices apply the typed text. BN_CLICKED also hands the focus to the active tile view,
    // while after a lost focus it stays where the user put it.
    if (notification == EN_KILLFOCUS || notification == BN_CLICKED) {
        const int length = static_cast<int>(m_pHolder->GetLength());
        // Empty text and text without leading digits read as 0, and a negative number is raised to
        // 0.
        int seconds = std::max(std::atoi(QStringToAnsi(m_pSeconds->text()).c_str()), 0);
        int position = seconds * 1000; // at most four digits
        // A time past the end goes to the end: 20 typed for a dictation of 7300 ms gives position
        // 7300, and the edit then shows 7.
        if (position > length) {
            position = length;
            seconds = DictationSeconds(length);
        }
        m_pSeconds->setText(QString::number(seconds));
        if (position != static_cast<int>(m_pHolder->GetPosition()))
            m_pHolder->Seek(static_cast<DWORD>(position));
        if (notification == BN_CLICKED)
            FocusActivePanel();
    }
    // TRUE also for the edit's notices not handled above, so the bar's base class does not get
    // them.
    return TRUE;
}

void CDictationControls::OnScroll(UINT id)
{
    if (id != kPositionSlider)
        return;
    // Comparing with the holder's position keeps a slider that merely follows the dictation from
    // seeking. The lower bound of 0 matters for the cast, since -1 would become a huge DWORD.
    const int position = m_pSlider->GetPosition();
    if (position != static_cast<int>(m_pHolder->GetPosition()))
        m_pHolder->Seek(static_cast<DWORD>(std::max(position, 0)));
}

// ---- Report state combo ----

std::vector<std::string> ReportStatesOf(int interpretation, BOOL finalAllowed)
{
    std::vector<std::string> states;
    if (interpretation == 0)
        states.assign(std::begin(kReportStates), std::end(kReportStates));
    else
        states.assign(std::begin(kAddendumStates), std::end(kAddendumStates));
    // "Final" ends both lists, so removing it leaves the indexes of the other states unchanged.
    if (!finalAllowed)
        states.pop_back();
    return states;
}

CReportCombo::CReportCombo(CReportBarHolderBase* holder, CT3DialogBar* bar)
    : m_pHolder(holder)
    , m_pBar(bar)
{
    // Room for "Preliminary", the longest state, with its 11 letters.
    setMinimumContentsLength(12);
    // Only the user's choice changes the report; filling the list does not.
    QObject::connect(this, &QComboBox::activated, this, [this](int index) { OnChosen(index); });
}

// Row 0 is firstState, so a row's state is m_firstState plus the row. With interpretation 0 and
// first state 2 the rows are Read, Dictated, Preliminary and Final, and row 1 means state 3.
void CReportCombo::Fill(int interpretation, int firstState)
{
    const QSignalBlocker quiet(this);
    clear();
    m_interpretation = interpretation;
    const std::vector<std::string> states = ReportStatesOf(
        interpretation, AppModes().m_reportEditor && IsApprovingAllowed() ? TRUE : FALSE);
    // This is also the case of a report already final where "Final" may not be given: index 5 lies
    // outside the five states left. The -1 then makes SelectState and OnChosen do nothing.
    if (firstState < 0 || firstState >= static_cast<int>(states.size())) {
        m_firstState = -1;
        return;
    }
    m_firstState = firstState;
    for (std::size_t i = static_cast<std::size_t>(firstState); i < states.size(); ++i)
        addItem(AnsiToQString(states[i]));
    setCurrentIndex(0);
}

void CReportCombo::SelectState(int stateIndex)
{
    // With first state 2, state 4 selects row 2. State 1 gives -1 and leaves the selection alone.
    const int index = stateIndex - m_firstState;
    if (m_firstState < 0 || index < 0 || index >= count())
        return;
    const QSignalBlocker quiet(this);
    setCurrentIndex(index);
}

void CReportCombo::OnChosen(int index)
{
    CReportPanel* panel = AppCards().m_pReportPanel;
    if (!panel || index < 0 || m_firstState < 0)
        return;
    CDcvStudy* study = m_pHolder ? m_pHolder->GetStudy() : nullptr;
    CReport* report = study ? study->GetReport() : nullptr;
    const int state = m_firstState + index;
    // What the card would refuse is not taken from the bar either.
    if (!IsReportStateWithinReach(report, m_interpretation, state)) {
        // The combo already shows the user's pick, so it is put back to the choice the report
        // still holds.
        SelectState(report ? report->GetInterpretationStateChoice(m_interpretation) : m_firstState);
        return;
    }
    // Final has a handler of its own for the report and for addenda. It is index 5 in the report's
    // list but index 3 in the shorter addendum list, hence the two limits.
    if (m_interpretation == 0) {
        if (state <= 4)
            panel->OnReportStateRadio(report, state);
        else
            panel->OnReportFinalRadio(report);
    } else if (state <= 2) {
        panel->OnInterpretationStateRadio(report, m_interpretation, state);
    } else {
        panel->OnInterpretationFinalRadio(report, m_interpretation);
    }
    // Takes the focus off the combo, so that further keys do not change the state again.
    if (QWidget* send = m_pBar ? m_pBar->GetItem(kSendButton) : nullptr)
        send->setFocus();
}

void CReportCombo::wheelEvent(QWheelEvent* event)
{
    // Accepting the event without acting on it keeps the wheel from changing the state, and also
    // from passing on to the parent widget.
    if (!AppLayouts().CheckCollaborationControl()) {
        event->accept();
        return;
    }
    QComboBox::wheelEvent(event);
}

// ---- Bars ----

CReportBarBase::CReportBarBase(CReportBarHolderBase* holder, int orientation)
    : CT3DialogBar(holder, orientation, holder->IsVerticalForm(orientation))
{
    // This constructor runs before the derived bars build their m_controls, so the combo is added
    // ahead of the dictation controls, and the Send button after them.
    m_pCombo = new CReportCombo(holder, this);
    AddItem(kStateCombo, m_pCombo, "Modify report state");
}

CReportBar::CReportBar(CReportBarHolderBase* holder, int orientation)
    : CReportBarBase(holder, orientation)
    , m_controls(this, holder)
{
    AddItem(kSendButton, new QPushButton(QStringLiteral("&Send")), "Send report");
    AddButton(kFullButton, BarImage::kFullReport, "Make full report panel", "Full");
    if (orientation == kBarHorizontal) {
        // The caption band sits above the controls.
        m_band = TRUE;
        // The band starts 2 pixels down, and the extra 4 leave 2 pixels free below it. With a font
        // height of 16 the band is 20 high and the top margin grows by 24.
        QMargins margins = layout()->contentsMargins();
        margins.setTop(margins.top() + BandHeight(this) + 4);
        layout()->setContentsMargins(margins);
    }
}

QRect CReportBar::GetBandRect() const
{
    if (!m_band)
        return QRect();
    return QRect(kBandInset, kBandInset, width() - 2 * kBandInset, BandHeight(this));
}

void CReportBar::SetCaption(const std::string& title, const std::string& subtitle)
{
    // The padded texts are what is stored and compared, so the getters return them with their
    // blanks. An empty title gives " Report", the same as the initial value.
    const std::string t = title.empty() ? std::string(" Report") : " " + title;
    const std::string s = " " + subtitle + " ";
    if (t == m_title && s == m_subtitle)
        return;
    m_title = t;
    m_subtitle = s;
    update();
}

void CReportBar::paintEvent(QPaintEvent* event)
{
    CT3DialogBar::paintEvent(event);
    if (!m_band)
        return;
    QPainter painter(this);
    // Drawn after the base has painted, or the bar's background could cover it. The Active colours
    // are asked for by name, so the band looks the same while the window is inactive.
    const QRect band = GetBandRect();
    painter.fillRect(band, palette().color(QPalette::Active, QPalette::Highlight));
    painter.setPen(palette().color(QPalette::Active, QPalette::HighlightedText));
    painter.drawText(
        band, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, AnsiToQString(m_title));
    painter.drawText(
        band, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, AnsiToQString(m_subtitle));
}

BOOL CReportBar::OnBarCommand(UINT id, UINT notification)
{
    // The seconds edit gets the first look. For other ids the controls return FALSE and the base
    // class handles the command.
    return m_controls.OnCommand(id, notification) || CT3DialogBar::OnBarCommand(id, notification);
}

void CReportBar::OnBarScroll(UINT id, int)
{
    // The scroll code is dropped, because OnScroll reads the slider's present position itself.
    m_controls.OnScroll(id);
}

CTranscriptionBar::CTranscriptionBar(CReportBarHolderBase* holder, int orientation)
    : CReportBarBase(holder, orientation)
    , m_controls(this, holder)
{
    // Shares its id with the Report bar's Send button, as CReportCombo looks for this id when it
    // moves the focus.
    AddItem(kSendButton, new QPushButton(QStringLiteral("Send report")), "Send report");
    AddItem(kReloadButton, new QPushButton(QStringLiteral("Reload report")), "Reload report");
}

BOOL CTranscriptionBar::OnBarCommand(UINT id, UINT notification)
{
    return m_controls.OnCommand(id, notification) || CT3DialogBar::OnBarCommand(id, notification);
}

void CTranscriptionBar::OnBarScroll(UINT id, int)
{
    m_controls.OnScroll(id);
}

// m_controls adds its widgets to this bar while it is being initialised, which works because the
// CT3DialogBar base is already built.
CAudioBar::CAudioBar(CAudioBarHolder* holder, int orientation)
    : CT3DialogBar(holder, orientation, holder->IsVerticalForm(orientation))
    , m_pAudio(holder)
    , m_controls(this, holder)
{
}

BOOL CAudioBar::OnBarCommand(UINT id, UINT notification)
{
    // The buttons' commands go to the frame, whose rules decide.
    return m_controls.OnCommand(id, notification) || CT3DialogBar::OnBarCommand(id, notification);
}

void CAudioBar::OnBarScroll(UINT id, int)
{
    m_controls.OnScroll(id);
}

// ---- Holders ----

CAudioBarHolder::CAudioBarHolder()
    : m_pController(AppReports().m_pAudioController)
{
    // The controller is taken once, here, so it has to outlive the holder. Without one the audio
    // calls do nothing and GetAudioState gives -1.
    if (m_pController)
        m_pController->AddListener(this);
}

CAudioBarHolder::~CAudioBarHolder()
{
    // A listener left behind would have the controller call a destroyed holder.
    if (m_pController)
        m_pController->RemoveListener(this);
}

BOOL CAudioBarHolder::Create(QMainWindow* frame, int orientation, const std::string& title)
{
    return Create(frame, orientation, title, CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM, TRUE, "AudioBar");
}

BOOL CAudioBarHolder::Create(QMainWindow* frame, int orientation, const std::string& title,
    DWORD dockSides, BOOL preferBottom, const std::string& objectName)
{
    if (!CBarHolder::Create(frame, orientation, title, dockSides, preferBottom, objectName))
        return FALSE;
    // Needs the bar that Create has just made. If sound is already playing or recording, the
    // button has to come up as Stop.
    UpdatePlayButton();
    return TRUE;
}

BOOL CAudioBarHolder::CreateBar(int orientation)
{
    return InstallBar(new CAudioBar(this, orientation));
}

CDictationControls* CAudioBarHolder::GetDictationControls() const
{
    // Null both without a bar and with a bar of another class, so callers test the result.
    auto* bar = dynamic_cast<CAudioBar*>(GetBar());
    return bar ? bar->GetControls() : nullptr;
}

void CAudioBarHolder::OnRefresh(int)
{
    // Notify is TRUE so that length and position are read again even when the study is the same.
    SetSource(StudyForAudio(), TRUE);
}

BOOL CAudioBarHolder::HasSoundDevice(BOOL recording)
{
    const bool present = recording ? CAudioDevices::HasInput() : CAudioDevices::HasOutput();
    // One flag for all holders and both directions: once a missing input has been told, a missing
    // output is not told as well.
    static bool told = false;
    // Told once a study has come, when dictating means something and the loading's own status
    // texts are over.
    const CDicomDoc* document = AppDocument().m_pStudyDoc;
    if (!present && !told && document && AppStudyDoc().m_loadingCount == 0
        && !document->GetStudies().empty()) {
        told = true;
        AppJobs().SetStatusText(0,
            recording ? "No sound device to record from: dictation cannot record here"
                      : "No sound device to play on: dictation cannot play here",
            0);
    }
    return present ? TRUE : FALSE;
}

BOOL CAudioBarHolder::CanPlay(CDcvStudy* study, int state, int mode)
{
    CReport* sound = study ? study->GetReport() : nullptr;
    const int length = sound ? sound->GetSoundLength(sound->GetCurrentInterpretation()) : 0;
    // The device is asked last, so a missing one is told from here only when everything else would
    // let the dictation play.
    return state == 0 && length >= 1 && mode != 1 && HasSoundDevice(FALSE);
}

void CAudioBarHolder::UpdateBar()
{
    // A bar serving a study tells of a missing device, whatever its buttons ask first.
    if (GetStudy())
        HasSoundDevice(TRUE);
    CBarHolder::UpdateBar();
    UpdatePlayButton();
}

BOOL CAudioBarHolder::IsServing(const CDcvStudy* study) const
{
    // The stored pointer may belong to a study closed since, so it is first just compared.
    // GetStudyKey reads the study itself and therefore comes after the generation and document
    // checks. The key catches a new study at the old address.
    if (study != m_pStudy)
        return FALSE;
    // The same address in the same generation of the open studies, under the same key.
    return !study
        || (AppTransfers().m_studyGeneration.load() == m_studyGeneration
            && AppViews().IsStudyOfOpenDocument(m_pStudy) && study->GetStudyKey() == m_studyKey);
}

// Members that use the study go through here rather than through m_pStudy, because a study that
// has closed comes back as null.
CDcvStudy* CAudioBarHolder::GetStudy() const
{
    return m_pStudy && IsServing(m_pStudy) ? m_pStudy : nullptr;
}

int CAudioBarHolder::SetSource(CDcvStudy* study, BOOL notify)
{
    // Without notify a study already served is left alone, which also keeps the position shown.
    if (!notify && IsServing(study))
        return 0;
    // Pointer, key and generation are set together, since IsServing compares all three.
    m_pStudy = study;
    m_studyKey = study ? study->GetStudyKey() : std::string();
    m_studyGeneration = AppTransfers().m_studyGeneration.load();
    UpdatePlayButton();
    if (!GetBar())
        return 0;
    CReport* report = study ? study->GetReport() : nullptr;
    // The length has to come before the position, which OnPosition cuts to m_length: with an old
    // length of 2000, a new position of 5000 would end at 2000. Without notify the position
    // changes only if the new length is shorter.
    OnLength(report ? report->GetSoundLength(report->GetCurrentInterpretation()) : 0);
    if (notify)
        OnPosition(report ? report->GetSoundPosition(report->GetCurrentInterpretation()) : 0);
    return 0;
}

int CAudioBarHolder::GetAudioState() const
{
    return m_pController ? m_pController->GetState() : -1;
}

void CAudioBarHolder::Play()
{
    if (m_pController && m_pController->HasAudio())
        m_pController->Play(TRUE);
}

void CAudioBarHolder::Stop(BOOL)
{
    if (m_pController && m_pController->HasAudio())
        m_pController->Stop(TRUE);
}

void CAudioBarHolder::RecordIfAllowed()
{
    // A refusal by SelectStudyForDictation ends the attempt before the controller is touched.
    if (AppStudyDoc().SelectStudyForDictation() && m_pController && m_pController->HasAudio())
        m_pController->Record(TRUE);
}

void CAudioBarHolder::RunAudioCommand(UINT id, const std::function<BOOL()>& mayAct)
{
    constexpr int kRecording = 2;
    // Past a study whose report the user may not edit, the dictation goes into the open study of
    // the patient whose report he may, at the end of what its dictation holds.
    auto appends = [this]() { return !AppReports().IsReportEditable(GetStudy()); };
    switch (id) {
    case 1103:
        // The state is read again after mayAct, as playing or recording may have begun while the
        // callback ran.
        if (GetAudioState() == 0 && mayAct() && GetAudioState() == 0)
            Play();
        return;
    case 1104:
        // Above 0 means playing or recording. Both 0 and -1, the value without a controller, leave
        // nothing to stop.
        if (GetAudioState() > 0 && mayAct() && GetAudioState() > 0)
            Stop(GetAudioState() == kRecording);
        return;
    case 1105:
    case 1106: {
        if (!mayAct())
            return;
        // The record commands work as a switch: given during a recording, they end it.
        if (GetAudioState() == kRecording) {
            Stop(TRUE);
            return;
        }
        // Only 1106 moves to the end first. If that dictation holds 12000 ms, the seek goes to
        // 12000 and the recording follows what is there. Without a report nothing is recorded.
        if (id == 1106 && appends()) {
            CDcvStudy* study = AppStudyDoc().GetDictationStudy(GetStudy(), FALSE);
            CReport* report = study ? study->GetReport() : nullptr;
            if (!report)
                return;
            Seek(static_cast<DWORD>(
                std::max(report->GetSoundLength(report->GetCurrentInterpretation()), 0)));
        }
        RecordIfAllowed();
        return;
    }
    default:
        return;
    }
}

void CAudioBarHolder::Seek(DWORD position)
{
    // Just passes the position on; m_position changes in OnPosition.
    if (m_pController && m_pController->HasAudio())
        m_pController->SeekTo(position);
}

int CAudioBarHolder::GetReportFlag() const
{
    CDcvStudy* study = GetStudy();
    return study ? study->m_audioLock : 0;
}

// Play and Stop are one button that swaps its id, so RunAudioCommand receives 1103 or 1104
// according to the state at the last update. A state other than -1 to 2 leaves the button as it
// is.
void CAudioBarHolder::UpdatePlayButton()
{
    // The picture changes with the id only: the idle updates come here often.
    const int state = GetAudioState();
    if (state == 0 || state == -1) {
        if (SetItemId(kStopButton, kPlayButton))
            SetItemColors(kPlayButton, CT3DialogBar::ButtonImage(kPlayImage));
    } else if (state == 1 || state == 2) {
        if (SetItemId(kPlayButton, kStopButton))
            SetItemColors(kStopButton, CT3DialogBar::ButtonImage(kStopImage));
    }
}

void CAudioBarHolder::OnLengthAndPosition(DWORD length, DWORD position)
{
    if (length == m_length && position == m_position)
        return;
    OnLength(length);
    OnPosition(position);
}

void CAudioBarHolder::OnLength(DWORD length)
{
    // Kept even without a bar, so that one made later can start from it.
    m_length = length;
    if (CDictationControls* controls = GetDictationControls())
        controls->ShowLength(static_cast<int>(length));
    // A shorter dictation takes the position along.
    if (m_position > m_length)
        OnPosition(m_length);
}

void CAudioBarHolder::OnPosition(DWORD position)
{
    position = std::min(position, m_length);
    CDictationControls* controls = GetDictationControls();
    // With controls, an unchanged position is shown again as well, which puts the slider and the
    // seconds text back in step with the dictation.
    if (position == m_position && !controls)
        return;
    m_position = position;
    if (controls)
        controls->ShowPosition(static_cast<int>(position));
}

void CAudioBarHolder::OnRecordingStarted()
{
    OnStateChanged();
    MarkDictationChanged();
}

void CAudioBarHolder::OnStopped(BOOL wasRecording)
{
    OnStateChanged();
    // The end of mere playback leaves the report unmarked.
    if (wasRecording)
        MarkDictationChanged();
}

void CAudioBarHolder::MarkDictationChanged()
{
    // GetStudy filters out a study closed since, so nothing is marked on it. The panels are
    // refreshed only when the study marked is the one in focus.
    CReport* report = GetStudy() ? GetStudy()->GetReport() : nullptr;
    if (!report)
        return;
    report->SetInterpretationChanged(report->GetCurrentInterpretation(), kDictationChangedMask);
    if (m_pStudy == AppStudyDoc().GetStudyInFocus())
        AppCards().UpdateReportPanels(0, 0, 0);
}

// ---- Report holders ----

int CReportBarHolderBase::SetSource(CDcvStudy* study, BOOL notify)
{
    // Has to be asked before the base call, after which IsServing would hold for a newly set study
    // as well and the combo would not be filled.
    if (!notify && IsServing(study))
        return 0;
    CAudioBarHolder::SetSource(study, notify);
    CReport* report = study ? study->GetReport() : nullptr;
    if (CReportCombo* combo = GetReportCombo()) {
        if (report) {
            const int interpretation = report->GetCurrentInterpretation();
            combo->Fill(interpretation, report->GetInterpretationStateIndex(interpretation));
            // The state chosen on the card and not yet sent, as the card shows it.
            combo->SelectState(report->GetInterpretationStateChoice(interpretation));
        } else {
            // The first state -1 empties the combo and makes it ignore choices.
            combo->Fill(0, -1);
        }
    }
    UpdateTitle();
    return 0;
}

void CReportBarHolderBase::OnRefresh(int)
{
    SetSource(StudyForAudio(), TRUE);
}

BOOL CReportBarHolderBase::Reorient(BOOL force)
{
    if (!CAudioBarHolder::Reorient(force))
        return FALSE;
    AppReports().UpdateAudioForStudy();
    return TRUE;
}

// Unlike RecordIfAllowed, this does not ask SelectStudyForDictation first.
void CReportBarHolderBase::Record()
{
    if (m_pController && m_pController->HasAudio())
        m_pController->Record(TRUE);
}

void CReportBarHolderBase::SetReportValue(int stateIndex)
{
    if (CReportCombo* combo = GetReportCombo())
        combo->SelectState(stateIndex);
}

void CReportBarHolderBase::SetReportValues(int interpretation, int firstState)
{
    if (CReportCombo* combo = GetReportCombo())
        combo->Fill(interpretation, firstState);
}

void CReportBarHolderBase::UpdateTitle()
{
    std::string title = "Report";
    std::string name;
    std::string a;
    CDcvStudy* study = GetStudy();
    if (study) {
        name = study->GetPatientNames();
        if (name.empty())
            name = "[name not available]";
        a = study->GetFirstStudyDate();
        const std::string b = study->GetFirstModality();
        // A missing part drops out together with its dash: name, date and modality give "name -
        // date - modality", and without a date "name - modality".
        if (!b.empty())
            a = a.empty() ? b : a + " - " + b;
        title = a.empty() ? name : name + " - " + a;
    }
    SetTitle(title);
    // The band shows date and modality on the left and the name on the right. With neither,
    // SetCaption falls back to " Report".
    if (auto* bar = dynamic_cast<CReportBar*>(GetBar()))
        bar->SetCaption(a, study ? name : std::string());
}

BOOL CDictationBarHolder::Create(QMainWindow* frame, int orientation, const std::string& title)
{
    // Calls CBarHolder's Create directly, past the one in CAudioBarHolder, so the play button has
    // to be updated here.
    if (!CBarHolder::Create(frame, orientation, title, CBRS_ALIGN_TOP, FALSE, "TranscriptionBar"))
        return FALSE;
    // A fixed bar without a gripper.
    if (QDockWidget* dock = GetDock()) {
        dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
        // Qt draws a title bar even for a dock without features, and an empty widget takes its
        // place. The dock, as its parent, deletes it.
        dock->setTitleBarWidget(new QWidget(dock));
    }
    UpdatePlayButton();
    return TRUE;
}

BOOL CDictationBarHolder::CreateBar(int orientation)
{
    return InstallBar(new CTranscriptionBar(this, orientation));
}

CDictationControls* CDictationBarHolder::GetDictationControls() const
{
    auto* bar = dynamic_cast<CTranscriptionBar*>(GetBar());
    return bar ? bar->GetControls() : nullptr;
}

CReportCombo* CDictationBarHolder::GetReportCombo() const
{
    auto* bar = dynamic_cast<CReportBarBase*>(GetBar());
    return bar ? bar->GetReportCombo() : nullptr;
}

void CReportBarHolder::SetActiveFrameState(CReportBarHolder* other)
{
    // A study closed in the other frame arrives as null and empties this bar. With notify FALSE, a
    // study already shown here is not loaded again.
    if (other)
        SetSource(other->GetStudy(), FALSE);
}

BOOL CReportBarHolder::CreateBar(int orientation)
{
    return InstallBar(new CReportBar(this, orientation));
}

CDictationControls* CReportBarHolder::GetDictationControls() const
{
    auto* bar = dynamic_cast<CReportBar*>(GetBar());
    return bar ? bar->GetControls() : nullptr;
}

CReportCombo* CReportBarHolder::GetReportCombo() const
{
    auto* bar = dynamic_cast<CReportBarBase*>(GetBar());
    return bar ? bar->GetReportCombo() : nullptr;
}
