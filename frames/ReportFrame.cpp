/*
 * Builds and runs the window around a report panel, in two variants told apart by m_transcription:
 * menus, shortcut keys, up to three dockable bars and the commands behind them. OnCreate reads the
 * saved settings, creates the bars, places the window, fills the menus and then restores the bar
 * layout. Menu items and keys both go through OnCmdMsg, with a CCmdUI to ask for a command's state
 * and with null to run it. OnUpdate answers for the state of an id and OnCommand does the work, so
 * a change to one often needs the other. The shown flags remember which bars are switched on while
 * the frame is hidden, and OnShowCard applies them again.
 */
#include "frames/ReportFrame.h"

#include "app/AppCards.h"
#include "app/AppCommands.h"
#include "app/AppLayouts.h"
#include "app/AppLife.h"
#include "app/AppMonitors.h"
#include "app/AppProfile.h"
#include "app/AppReports.h"
#include "app/AppStudyDoc.h"
#include "collab/CollabManager.h"
#include "collab/CollabReportChannel.h"
#include "data/DcvStudy.h"
#include "frames/BarHolder.h"
#include "frames/CmdUI.h"
#include "frames/DictateFrame.h"
#include "frames/FrameDockState.h"
#include "frames/ReportBar.h"
#include "print/ReportPrintDoc.h"
#include "report/EditReport.h"
#include "report/Report.h"
#include "report/ReportPanel.h"
#include "resources/MainMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDockWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>

namespace
{

// Both frames use the same key names below; their settings stay apart because each one reads and
// writes under its own section.
constexpr const char* kReportSection = "ReportPanel";
constexpr const char* kTranscribeSection = "TranscribePanel";
constexpr const char* kFormattingAlignKey = "ReportRtfBarAlign";
constexpr const char* kAudioAlignKey = "ReportAudioBarAlign";
constexpr const char* kAnnotationAlignKey = "ReportAnnotationBarAlign";
constexpr DWORD kTopAndBottom = CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM;

// kKeepOnTop has no case in OnCommand or OnUpdate: both return FALSE for it, which tells the
// caller that the command was not taken here.
constexpr UINT kKeepOnTop = 33000;
constexpr UINT kClose = 33010;
constexpr UINT kAudioControl = 32860;
constexpr UINT kAnnotationTools = 32857;
constexpr UINT kFormattingTools = 32862;
constexpr UINT kCompact = 3392;
constexpr UINT kPrint = 33061;
constexpr UINT kPrintPreview = 33062;
// The audio state at which OnUpdate puts a check mark on the two record commands, 1105 and 1106.
constexpr int kRecording = 2;

// The text is Latin-1: an ampersand marks the mnemonic, and what follows a tab is only displayed
// as the shortcut. The key itself works only if something handles it, such as kReportKeys.
struct MenuItem {
    UINT id; // 0: separator
    const char* text;
};

// The report frame's popups; the transcription frame leaves out what is marked report-only.
const MenuItem kPanelItems[]
    = { { kKeepOnTop, "&Keep on top" }, { 0, nullptr }, { kPrint, "&Print" },
          { kPrintPreview, "Print previe&w" }, { 0, nullptr }, { kClose, "&Close" } };
const MenuItem kViewItems[] = { { kAudioControl, "&Audio control" },
    { kAnnotationTools, "Annotation &tools" }, { 0, nullptr }, { kCompact, "&Compact" } };
const MenuItem kEditItems[] = { { 57643, "&Undo\tCtrl+Z" }, { 0, nullptr },
    { 57635, "Cu&t\tCtrl+X" }, { 57634, "&Copy\tCtrl+C" }, { 57637, "&Paste\tCtrl+V" },
    { 32958, "&Delete\tDel" }, { 0, nullptr }, { 32962, "&Select all\tCtrl+A" }, { 0, nullptr },
    { 32959, "&Find ...\tCtrl+F" }, { 32960, "Find &Next\tF3" },
    { 32961, "&Replace ...\tCtrl+H" } };
const MenuItem kImagesItems[] = { { 33060, "&Apply figure size" } };
const MenuItem kAudioItems[] = { { 1103, "&Play audio" }, { 1104, "&Stop audio" },
    { 1106, "&Record audio" }, { 1107, "Delete rest" } };
const MenuItem kReportItems[] = { { 2001, "&Send" }, { 2002, "&Reload" }, { 0, nullptr },
    { 2004, "S&ave to hard disk" }, { 2005, "R&estore saved" } };
const MenuItem kTemplateItems[]
    = { { 2010, "&Save ..." }, { 2011, "&Load ..." }, { 2012, "&Delete ..." }, { 0, nullptr },
          { 2013, "Save &locally ..." }, { 2014, "Load l&ocally ..." } };

// Covers the menus alone. A command that must not run in the transcription frame needs its own
// test in OnCommand, as kCompact has.
bool IsReportOnly(UINT id)
{
    return id == kAnnotationTools || id == kCompact;
}

// The frame's own keys; the rest are the main frames' accelerators.
struct ReportKey {
    int key;
    Qt::KeyboardModifiers mods;
    UINT id;
};
// A key listed here is consumed by keyPressEvent even when its command is disabled or unknown, so
// add an id only together with its cases in OnUpdate and OnCommand.
const ReportKey kReportKeys[] = {
    { Qt::Key_F, Qt::ControlModifier, 32959 },
    { Qt::Key_F3, Qt::NoModifier, 32960 },
    { Qt::Key_H, Qt::ControlModifier, 32961 },
    { Qt::Key_A, Qt::ControlModifier, 32962 },
    { Qt::Key_B, Qt::ControlModifier, 1153 },
    { Qt::Key_I, Qt::ControlModifier, 1154 },
    { Qt::Key_U, Qt::ControlModifier, 1155 },
};

// Adds the items in table order. For the transcription frame kViewItems yields Audio control and a
// separator, since 32857 and 3392 are left out; a separator left at the end like this is not
// drawn, because QMenu collapses separators by default.
void AddItems(QMenu* menu, const MenuItem* items, std::size_t count, BOOL transcription)
{
    for (std::size_t i = 0; i < count; ++i) {
        const MenuItem& item = items[i];
        if (transcription && IsReportOnly(item.id))
            continue;
        if (item.id == 0) {
            // No separator is added at the top of a menu or straight after another one, which
            // could otherwise happen once the items between two separators are left out.
            if (!menu->actions().isEmpty() && !menu->actions().back()->isSeparator())
                menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromLatin1(item.text));
        // BuildMenus reads the id back from the action's data to connect it; an action without it
        // would do nothing.
        action->setData(QVariant::fromValue(item.id));
    }
}

// A null editor counts as one without text, so OnUpdate can pass the result of GetEditor untested.
BOOL HasText(const CEditReport* editor)
{
    return editor && !editor->document()->isEmpty() ? TRUE : FALSE;
}

// As with HasText, null is allowed and gives FALSE.
BOOL HasSelection(const CEditReport* editor)
{
    return editor && editor->textCursor().hasSelection() ? TRUE : FALSE;
}

} // namespace

// ---- Creation ----

CReportFrame::CReportFrame()
    : CReportFrame(FALSE)
{
}

CReportFrame::CReportFrame(BOOL transcription)
    : m_transcription(transcription)
{
    // This variant creates no annotation bar in OnCreate, so the flag must not say that one is
    // shown.
    if (m_transcription)
        m_annotationBarShown = FALSE;
}

CReportFrame::~CReportFrame()
{
    // The bars go before the frame's children.
    m_pAnnotationBar.reset();
    m_pAudioBar.reset();
    m_pFormattingBar.reset();
}

// The same frame with the flag set. The flag selects the profile section, the bars and menus, the
// default rectangle, the card that gets the wheel and what closing does.
CTranscribeFrame::CTranscribeFrame()
    : CReportFrame(TRUE)
{
}

// Null when the frame holds no panel or a card of another type; the callers here test for that
// before they use it.
CReportPanel* CReportFrame::GetReportPanel() const
{
    return dynamic_cast<CReportPanel*>(GetPanel());
}

// Returns FALSE at the first bar that cannot be created. The holders are still locals at that
// point, so those already made are destroyed on return and the members stay null.
BOOL CReportFrame::OnCreate()
{
    const char* section = m_transcription ? kTranscribeSection : kReportSection;
    // The section comes first: LoadBarSettings, LoadBarState and SaveBarState all take their place
    // in the profile from it.
    SetSection(section);
    // A missing or different FrameVer turns the flag off. The saved alignments and dock state are
    // then ignored and the bars start in the default layout.
    SetStateVersionFlag(
        AppProfile().GetProfileString(section, "FrameVer", "") == kReportFrameVersion ? TRUE
                                                                                      : FALSE);
    // Must follow the version flag, which it tests, and precede the bars, which are created with
    // the alignments it sets.
    LoadBarSettings();
    // The bars dock at the top and the bottom of these frames only.
    auto formatting = std::make_unique<CFormatBarHolder>();
    auto audio = std::make_unique<CAudioBarHolder>();
    std::unique_ptr<CAnnotationBarHolder> annotation;
    if (m_transcription) {
        if (!audio->Create(this, m_audioAlign, "Audio"))
            return FALSE;
        if (!formatting->CreateAnySide(this, m_formattingAlign, "Formatting", kTopAndBottom))
            return FALSE;
    } else {
        if (!formatting->CreateAnySide(this, m_formattingAlign, "Formatting", kTopAndBottom))
            return FALSE;
        if (!audio->Create(this, m_audioAlign, "Audio"))
            return FALSE;
        annotation = std::make_unique<CAnnotationBarHolder>();
        if (!annotation->Create(
                this, m_annotationAlign, "Annotation tools", kTopAndBottom, FALSE, "AnnotationBar"))
            return FALSE;
    }
    // The members are filled only after every bar exists, so the rest of the frame sees either the
    // full set or none.
    m_pFormattingBar = std::move(formatting);
    m_pAudioBar = std::move(audio);
    m_pAnnotationBar = std::move(annotation);
    const RECT r = m_transcription ? AppMonitors().GetDefaultCardRect()
                                   : AppMonitors().GetDefaultReportFrameRect();
    RestorePlacement(r.left, r.top, r.right, r.bottom, TRUE);
    BuildMenus();
    // Comes after the holders are in their members, because it shows, docks and reads the bars
    // through them.
    LoadBarState();
    return TRUE;
}

void CReportFrame::BuildMenus()
{
    QMenuBar* bar = menuBar();
    bar->clear();
    auto popup = [&](const char* title, const MenuItem* items, std::size_t count) {
        QMenu* menu = bar->addMenu(QString::fromLatin1(title));
        AddItems(menu, items, count, m_transcription);
    };
    popup(m_transcription ? "&Report editor panel" : "&Report panel", kPanelItems,
        std::size(kPanelItems));
    popup("&View", kViewItems, std::size(kViewItems));
    popup("&Edit", kEditItems, std::size(kEditItems));
    if (!m_transcription)
        popup("&Images", kImagesItems, std::size(kImagesItems));
    popup("&Audio", kAudioItems, std::size(kAudioItems));
    popup("&Report", kReportItems, std::size(kReportItems));
    popup("&Template", kTemplateItems, std::size(kTemplateItems));
    // Has to run before the loop below, or the popups it adds would be neither connected nor
    // updated.
    AppReports().AppendFormatMenu(bar, m_transcription);
    // Every command item, also in the popups the format menu brought, goes through the frame.
    for (QMenu* menu : bar->findChildren<QMenu*>()) {
        for (QAction* action : menu->actions()) {
            const UINT id = action->data().toUInt();
            // toUInt gives 0 for an action without data, so such items are left alone along with
            // separators and submenu titles.
            if (id == 0 || action->isSeparator() || action->menu())
                continue;
            // The id is captured by value, because the loop variable is gone by the time the
            // action is triggered.
            connect(action, &QAction::triggered, this, [this, id]() { OnCmdMsg(id, nullptr); });
        }
        // The states are asked for each time a popup is about to open, so the items need no
        // updating while it is closed.
        connect(menu, &QMenu::aboutToShow, this, [this, menu]() {
            UpdateMenuActions(menu, [this](UINT id, CCmdUI* ui) { return OnCmdMsg(id, ui); });
        });
    }
}

// ---- Bar layout ----

void CReportFrame::LoadBarSettings()
{
    const std::string& section = GetSection();
    const std::pair<const char*, int*> alignments[] = { { kFormattingAlignKey, &m_formattingAlign },
        { kAudioAlignKey, &m_audioAlign }, { kAnnotationAlignKey, &m_annotationAlign } };
    for (const auto& [key, alignment] : alignments) {
        *alignment = 1;
        // With the version flag off the alignment stays at 1, whatever the profile holds.
        if (!GetStateVersionFlag())
            continue;
        // 0 stands for "nothing saved": a missing key returns the default 0 and leaves the
        // alignment at 1, while a saved 2 replaces it.
        const int saved = AppProfile().GetProfileInt(section.c_str(), key, 0);
        if (saved != 0)
            *alignment = saved;
    }
}

// Takes the orientation from each bar as it stands now and keeps it in the member too. A bar that
// does not exist leaves its profile key unchanged.
void CReportFrame::SaveBarState()
{
    const std::string& section = GetSection();
    if (m_pFormattingBar) {
        m_formattingAlign = m_pFormattingBar->GetOrientation();
        AppProfile().WriteProfileInt(section.c_str(), kFormattingAlignKey, m_formattingAlign);
    }
    if (m_pAudioBar) {
        m_audioAlign = m_pAudioBar->GetOrientation();
        AppProfile().WriteProfileInt(section.c_str(), kAudioAlignKey, m_audioAlign);
    }
    if (m_pAnnotationBar) {
        m_annotationAlign = m_pAnnotationBar->GetOrientation();
        AppProfile().WriteProfileInt(section.c_str(), kAnnotationAlignKey, m_annotationAlign);
    }
    CFrameDockState state;
    state.GetState(*this);
    state.SaveState(section);
    // Marks the layout as written by this frame version. Without it the next OnCreate would find
    // no match and discard everything saved above.
    AppProfile().WriteProfileString(section.c_str(), "FrameVer", kReportFrameVersion);
}

void CReportFrame::LoadBarState()
{
    CFrameDockState state;
    // The dock state is read only when the version matches. If it does not, or if loading fails,
    // the default layout below is used.
    if (GetStateVersionFlag() && state.LoadState(GetSection())) {
        state.SetState(*this);
        TakeShownFlags();
    } else {
        // The casts give the three holders one common type for the list. The annotation entry is
        // null in the transcription frame, which is why each loop of this kind tests the pointer.
        for (CBarHolder* holder : { static_cast<CBarHolder*>(m_pFormattingBar.get()),
                 static_cast<CBarHolder*>(m_pAudioBar.get()),
                 static_cast<CBarHolder*>(m_pAnnotationBar.get()) }) {
            if (!holder)
                continue;
            holder->Show(TRUE);
            holder->DockDefault();
        }
        // Needs both bars docked first, so it stands after the loop.
        if (m_pAnnotationBar && m_pAudioBar)
            m_pAnnotationBar->DockNextTo(m_pAudioBar.get(), FALSE);
        // In the default layout each existing bar was just shown, so a flag only has to say
        // whether the bar exists.
        m_formattingShown = m_pFormattingBar != nullptr;
        m_audioBarShown = m_pAudioBar != nullptr;
        m_annotationBarShown = m_pAnnotationBar != nullptr;
    }
    // A frame that is not on screen yet must not leave floating bars standing alone. The flags are
    // already set by now, so OnShowCard brings those bars back.
    if (!isVisible())
        OnHideCard();
}

// Overwrites all three flags from the docks. Calling it after OnHideCard has hidden the floating
// bars would record them as switched off, so OnUpdate calls it only while the frame is visible.
void CReportFrame::TakeShownFlags()
{
    // A hidden frame hides its bars too: what counts then is whether the bar stands hidden.
    auto shown = [](const CBarHolder* holder) {
        return holder && holder->GetDock() && !holder->GetDock()->isHidden() ? TRUE : FALSE;
    };
    m_formattingShown = shown(m_pFormattingBar.get());
    m_audioBarShown = shown(m_pAudioBar.get());
    m_annotationBarShown = shown(m_pAnnotationBar.get());
}

void CReportFrame::EnableBarReorientation(BOOL enable)
{
    for (CBarHolder* holder : { static_cast<CBarHolder*>(m_pFormattingBar.get()),
             static_cast<CBarHolder*>(m_pAudioBar.get()),
             static_cast<CBarHolder*>(m_pAnnotationBar.get()) })
        if (holder)
            holder->SetReorientation(enable);
}

// A floating bar is a top-level window and is hidden by hand here, while docked bars disappear
// with the frame. The shown flags are left alone on purpose of the return trip: OnShowCard relies
// on them.
void CReportFrame::OnHideCard()
{
    for (CBarHolder* holder : { static_cast<CBarHolder*>(m_pFormattingBar.get()),
             static_cast<CBarHolder*>(m_pAudioBar.get()),
             static_cast<CBarHolder*>(m_pAnnotationBar.get()) })
        if (holder && holder->IsFloating())
            holder->Show(FALSE);
    if (CReportPanel* panel = GetReportPanel())
        panel->RequestFigureImages();
}

// Each bar follows its flag, so one that was switched off stays hidden. UpdateBars comes last
// because it skips bars that are not shown yet.
void CReportFrame::OnShowCard()
{
    if (m_pFormattingBar)
        m_pFormattingBar->Show(m_formattingShown);
    if (m_pAudioBar)
        m_pAudioBar->Show(m_audioBarShown);
    if (m_pAnnotationBar)
        m_pAnnotationBar->Show(m_annotationBarShown);
    // The figure items ask for their images again.
    if (CReportPanel* panel = GetReportPanel())
        panel->RequestFigureImages();
    UpdateBars();
}

// Reaches hidden bars as well, unlike UpdateBars, which passes them over.
void CReportFrame::RefreshBars(int value)
{
    for (CBarHolder* holder : { static_cast<CBarHolder*>(m_pFormattingBar.get()),
             static_cast<CBarHolder*>(m_pAudioBar.get()),
             static_cast<CBarHolder*>(m_pAnnotationBar.get()) })
        if (holder)
            holder->Refresh(value);
}

void CReportFrame::UpdateBars()
{
    for (CBarHolder* holder : { static_cast<CBarHolder*>(m_pFormattingBar.get()),
             static_cast<CBarHolder*>(m_pAudioBar.get()),
             static_cast<CBarHolder*>(m_pAnnotationBar.get()) })
        if (holder && holder->IsShown())
            holder->UpdateBar();
}

void CReportFrame::SetToolTips(BOOL on)
{
    for (CBarHolder* holder : { static_cast<CBarHolder*>(m_pFormattingBar.get()),
             static_cast<CBarHolder*>(m_pAudioBar.get()),
             static_cast<CBarHolder*>(m_pAnnotationBar.get()) })
        if (holder)
            holder->SetToolTips(on);
}

// Without a bar the flag becomes FALSE whatever was asked, so it never claims a bar that does not
// exist. The two methods below keep the same rule.
void CReportFrame::ShowAudioBar(BOOL show)
{
    m_audioBarShown = show && m_pAudioBar ? TRUE : FALSE;
    if (m_pAudioBar)
        m_pAudioBar->Show(m_audioBarShown);
}

void CReportFrame::ShowAnnotationBar(BOOL show)
{
    m_annotationBarShown = show && m_pAnnotationBar ? TRUE : FALSE;
    if (m_pAnnotationBar)
        m_pAnnotationBar->Show(m_annotationBarShown);
}

void CReportFrame::ShowFormattingBar(BOOL show)
{
    m_formattingShown = show && m_pFormattingBar ? TRUE : FALSE;
    if (m_pFormattingBar)
        m_pFormattingBar->Show(m_formattingShown);
}

// ---- Window messages ----

bool CReportFrame::event(QEvent* event)
{
    const bool result = CCardFrame::event(event);
    // Runs after the base class has handled the activation. The report is marked only if this
    // frame's panel is the card the application holds for the current focus kind; a panel without
    // a study, or a study without a report, is passed over.
    if (event->type() == QEvent::WindowActivate && !AppLife().m_exitRequested) {
        CReportPanel* panel = GetReportPanel();
        if (panel && AppCards().GetCardOfFocusKind(AppCards().m_focusKind) == panel) {
            CDcvStudy* study = panel->GetStudy();
            if (CReport* report = study ? study->GetReport() : nullptr)
                report->m_loadedLocally = TRUE;
        }
    }
    return result;
}

void CReportFrame::changeEvent(QEvent* event)
{
    // The transcription card stands alone: it is neither minimised nor maximised.
    if (m_transcription && RefuseMinimiseOrMaximise(this, event))
        return;
    CCardFrame::changeEvent(event);
}

void CReportFrame::keyPressEvent(QKeyEvent* event)
{
    // Reduces the modifiers to Ctrl, Alt and Shift, so that others, such as the keypad flag, do
    // not spoil the comparison. The match is then exact: Ctrl+Shift+F differs from the entry for
    // Ctrl+F and goes on to the base class.
    const Qt::KeyboardModifiers mods
        = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    for (const ReportKey& key : kReportKeys) {
        if (key.key != event->key() || key.mods != mods)
            continue;
        // Asks for the state first, then runs the command only if it is known and enabled. This
        // gives a key the same limits as its menu item.
        CCmdUI ui(key.id);
        if (OnCmdMsg(key.id, &ui) && ui.m_enabled)
            OnCmdMsg(key.id, nullptr);
        event->accept();
        return;
    }
    CCardFrame::keyPressEvent(event);
}

void CReportFrame::wheelEvent(QWheelEvent* event)
{
    // The wheel scrolls the application's card of this role; an event the card hands back up
    // goes to the default handling.
    static bool forwarding = false;
    // The target is looked up in the application's cards, so it may be a different object from the
    // panel inside this frame.
    CReportPanel* target
        = m_transcription ? AppCards().m_pTranscribePanel : AppCards().m_pReportPanel;
    // sendEvent works at once, and a wheel event that the viewport does not accept climbs through
    // its parents, possibly back to this method. Without the flag that would recurse endlessly;
    // being static, it also holds when the target sits in another frame of this class.
    if (target && !forwarding) {
        forwarding = true;
        QApplication::sendEvent(target->viewport(), event);
        forwarding = false;
        event->accept();
        return;
    }
    CCardFrame::wheelEvent(event);
}

void CReportFrame::closeEvent(QCloseEvent* event)
{
    if (!m_transcription) {
        CCardFrame::closeEvent(event);
        return;
    }
    // Ignoring the event keeps Qt from closing the window; the card is put into standby instead,
    // the same way as with the Close command.
    event->ignore();
    CloseCardIntoStandby(this);
}

// ---- Commands ----

CEditReport* CReportFrame::GetEditor() const
{
    CReportPanel* panel = GetReportPanel();
    return panel ? panel->GetFocusedEditor() : nullptr;
}

// The gate for commands that change the report, also used by OnFormatBarNotify. It is asked when
// the command runs and usually after the panel test, so it is not called when there is no panel to
// act on. Copying and printing do not ask it.
BOOL CReportFrame::MayChangeReport()
{
    return AppLayouts().CheckCollaborationControl();
}

// TRUE means the id was taken, even if a missing panel or a refused permission left nothing to do.
// FALSE is returned for unknown ids and for Close in the report frame. Cases that end in break go
// on to the focus step at the bottom; cases that return skip it.
BOOL CReportFrame::OnCommand(UINT id)
{
    CReportPanel* panel = GetReportPanel();
    // Fetched before the command runs. The end of the method compares it with the editor focused
    // by then and sets the focus only if they are the same, so a pointer to an editor that the
    // command replaced is never followed.
    CEditReport* editor = GetEditor();
    CAudioBarHolder* audio = m_pAudioBar.get();
    // Starts from what the bar really shows, not from the flag, and then brings the flag into line
    // with it.
    auto toggle = [](CBarHolder* holder, BOOL& shown) {
        if (!holder)
            return;
        shown = holder->IsShown() ? FALSE : TRUE;
        holder->Show(shown);
    };
    switch (id) {
    case kClose:
        if (!m_transcription)
            return FALSE;
        CloseCardIntoStandby(this);
        return TRUE;
    case kAudioControl:
        toggle(m_pAudioBar.get(), m_audioBarShown);
        // When there is a collaboration manager, its report channel is called after the bar was
        // toggled; the two frames use separate calls.
        if (CCollabManager* collab = GetCollabManager()) {
            if (m_transcription)
                collab->GetReportChannel()->SendTranscribeShow();
            else
                collab->GetReportChannel()->SendShow();
        }
        return TRUE;
    case kAnnotationTools:
        toggle(m_pAnnotationBar.get(), m_annotationBarShown);
        return TRUE;
    case kFormattingTools:
        toggle(m_pFormattingBar.get(), m_formattingShown);
        return TRUE;
    case 1153:
    case 1154:
    case 1155: {
        // Id 1154, for example, gives CFM_ITALIC. OnUpdate picks the bit with the same expression,
        // so change both together or a button will show the state of another effect.
        const DWORD bit = id == 1153 ? CFM_BOLD : (id == 1154 ? CFM_ITALIC : CFM_UNDERLINE);
        if (panel && MayChangeReport())
            panel->ToggleCharEffect(bit, bit);
        break;
    }
    case 1157:
    case 1158:
    case 1159:
        if (panel && MayChangeReport())
            panel->SetParagraphAlign(id == 1157 ? PFA_LEFT : (id == 1158 ? PFA_CENTER : PFA_RIGHT));
        break;
    case 1160:
        if (panel && MayChangeReport())
            panel->ToggleBullet();
        break;
    case 1161:
        if (panel && panel->HasSpellChecker() && MayChangeReport())
            panel->RunSpellChecker();
        break;
    case 1140:
    case 1156:
        if (panel && MayChangeReport()) {
            if (id == 1140)
                panel->ChooseFont();
            else
                panel->ChooseColor();
        }
        break;
    case 1101:
    case 1102:
        return TRUE; // the Audio bar's own controls
    case 1103:
    case 1104:
    case 1105:
    case 1106:
        // The permission check is handed over as a callback, so it is asked only if and when
        // RunAudioCommand calls it.
        if (audio)
            audio->RunAudioCommand(id, [this] { return MayChangeReport(); });
        return TRUE;
    case 1107:
        return TRUE;
    case 33060:
        // Works on the study document and not on the panel, so no panel is needed here.
        if (MayChangeReport())
            AppStudyDoc().ApplyStudyThumbnailSize();
        return TRUE;
    case 57643:
        if (panel && MayChangeReport())
            panel->Undo();
        break;
    case 57635:
        if (panel && MayChangeReport())
            panel->Cut();
        break;
    case 32958:
        if (panel && MayChangeReport())
            panel->Clear();
        break;
    case 57634:
        if (panel)
            panel->Copy();
        break;
    case 57637:
        if (panel && MayChangeReport())
            panel->Paste();
        break;
    case 32959:
    case 32961:
        // Both ids open through one call: 32959 passes TRUE and 32961 passes FALSE. Returning at
        // once skips the focus step below, which could take the focus away from the dialog.
        if (panel)
            panel->ShowFindDialog(id == 32959 ? TRUE : FALSE);
        return TRUE;
    case 32960:
        if (panel)
            panel->FindNextCommand();
        return TRUE;
    case 32962:
        if (panel)
            panel->SelectAll();
        return TRUE;
    case kCompact:
        if (!m_transcription && MayChangeReport())
            AppReports().DockReport(TRUE);
        return TRUE;
    case 2001:
        if (panel)
            panel->SendDictation();
        return TRUE;
    case 2002:
    // Runs the same step as 2002; the two ids differ in OnUpdate, where 2003 also gets its label
    // set.
    case 2003:
        if (panel)
            panel->ReloadOwnReport();
        return TRUE;
    case 2004:
        // Repeats the server test of OnUpdate, so a command that arrives without a state query
        // cannot save locally a report that a server keeps.
        if (panel && !AppReports().HasStudyServer(panel->GetStudy()))
            panel->SaveLocally();
        return TRUE;
    case 2005:
        if (panel && MayChangeReport())
            panel->RestoreSaved();
        return TRUE;
    case 2010:
        if (panel)
            panel->SaveServerTemplate();
        return TRUE;
    case 2011:
        if (panel && MayChangeReport())
            panel->LoadServerTemplate();
        return TRUE;
    case 2012:
        if (panel)
            panel->DeleteServerTemplate();
        return TRUE;
    case 2013:
        return TRUE;
    case 2014:
        if (panel && MayChangeReport())
            panel->LoadLocalTemplate();
        return TRUE;
    case kPrint:
        if (panel)
            PrintReport(panel);
        return TRUE;
    case kPrintPreview:
        if (panel)
            PreviewReport(panel);
        return TRUE;
    default:
        return FALSE;
    }
    // A format or edit command: the card takes the editor's change and gives it the focus back.
    if (editor && panel && editor == panel->GetFocusedEditor())
        editor->setFocus();
    return TRUE;
}

// Fills ui for a known id and returns TRUE, or returns FALSE and leaves ui untouched. It also has
// a side effect: while the frame is visible, each query refreshes the three shown flags.
BOOL CReportFrame::OnUpdate(UINT id, CCmdUI& ui)
{
    CReportPanel* panel = GetReportPanel();
    CEditReport* editor = GetEditor();
    CReport* report = panel ? panel->GetReport() : nullptr;
    CAudioBarHolder* audio = m_pAudioBar.get();
    // Without an audio bar the state is -1 and the mode 0, so the rules below need no separate
    // test for the bar except where they ask for its study.
    const int state = audio ? audio->GetAudioState() : -1;
    const int mode = audio ? audio->GetReportFlag() : 0;
    // True only when there is a panel with a study that has no study server. Because it implies a
    // panel, the rules below may follow "local &&" with a call on the panel.
    const BOOL local
        = panel && panel->GetStudy() && !AppReports().HasStudyServer(panel->GetStudy());
    const BOOL serverReady = AppReports().CheckServerReady(FALSE);
    const BOOL server = serverReady && !local;
    const BOOL editable = panel && panel->CanEditCurrentInterpretation();
    // The report was reached through the panel, so a non-null report proves that the panel is
    // there too.
    const BOOL changeable = report && !panel->IsReadOnly() && report->GetLockState() != "norights"
        && report->GetLockState() != "uneditable";
    // A hidden frame has hidden its floating bars itself: they keep their flags.
    if (isVisible())
        TakeShownFlags();
    // Enabled whenever the bar exists; checked only if it is also flagged as shown.
    auto barRule = [&ui](const CBarHolder* holder, BOOL shown) {
        ui.Enable(holder != nullptr);
        ui.SetCheck(holder && shown ? 1 : 0);
    };
    switch (id) {
    case kClose:
        if (!m_transcription)
            return FALSE;
        ui.Enable(TRUE);
        return TRUE;
    case kAudioControl:
        barRule(m_pAudioBar.get(), m_audioBarShown);
        return TRUE;
    case kAnnotationTools:
        barRule(m_pAnnotationBar.get(), m_annotationBarShown);
        return TRUE;
    case kFormattingTools:
        barRule(m_pFormattingBar.get(), m_formattingShown);
        return TRUE;
    case 1153:
    case 1154:
    case 1155: {
        const DWORD bit = id == 1153 ? CFM_BOLD : (id == 1154 ? CFM_ITALIC : CFM_UNDERLINE);
        if (panel)
            panel->UpdateCharEffectUI(&ui, bit, bit);
        else
            ui.Enable(FALSE);
        return TRUE;
    }
    case 1157:
    case 1158:
    case 1159:
        if (panel)
            panel->UpdateParagraphAlignUI(
                &ui, id == 1157 ? PFA_LEFT : (id == 1158 ? PFA_CENTER : PFA_RIGHT));
        else
            ui.Enable(FALSE);
        return TRUE;
    case 1160:
        if (panel)
            panel->UpdateBulletUI(&ui);
        else
            ui.Enable(FALSE);
        return TRUE;
    case 1161:
        if (panel && panel->HasSpellChecker())
            panel->OnUpdateSpellChecker(&ui);
        else
            ui.Enable(FALSE);
        return TRUE;
    case 1140:
    case 1156:
    case 1141:
    case 1142:
    case 1143:
        // 1141 to 1143 are the bar's combos. They have a state here but no case in OnCommand,
        // since their choices arrive as character formats through OnFormatBarNotify.
        if (panel)
            panel->UpdateFormatUI(&ui);
        else
            ui.Enable(FALSE);
        return TRUE;
    case 1101:
    case 1102:
    case 1103:
        ui.Enable(CAudioBarHolder::CanPlay(audio ? audio->GetStudy() : nullptr, state, mode));
        return TRUE;
    case 1104:
        // State 2 with mode 0 enables the command, while state 0, a missing audio bar (-1) or mode
        // 1 disables it.
        ui.Enable(state != -1 && state != 0 && mode != 1);
        return TRUE;
    case 1105:
        ui.Enable(mode != 1 && state != -1 && AppReports().m_dictationPermitted
            && AppReports().IsReportEditable(audio ? audio->GetStudy() : nullptr)
            && CAudioBarHolder::HasSoundDevice(TRUE));
        ui.SetCheck(state == kRecording ? 1 : 0);
        return TRUE;
    case 1106:
        // Looser than 1105: it does not look at the audio state, and it asks whether any report is
        // editable where 1105 asks IsReportEditable.
        ui.Enable(mode != 1 && AppReports().m_dictationPermitted
            && AppCommands().IsAnyReportEditable(audio ? audio->GetStudy() : nullptr)
            && CAudioBarHolder::HasSoundDevice(TRUE));
        ui.SetCheck(state == kRecording ? 1 : 0);
        return TRUE;
    case 1107:
    case 2013:
        ui.Enable(FALSE);
        return TRUE;
    case 2004:
        // Only a report that no server keeps is saved here by hand.
        ui.Enable(local && panel->IsLockedByUser());
        return TRUE;
    case 33060:
        ui.Enable(panel && panel->IsLockedByUser() && AppLife().m_busyCount == 0 && report
            && report->GetTotalFigureCount() > 0);
        return TRUE;
    case 57643:
        ui.Enable(editor && editor->document()->isUndoAvailable());
        return TRUE;
    case 57635:
    case 32958:
        ui.Enable(HasSelection(editor) && editable);
        return TRUE;
    case 57634:
        ui.Enable(HasSelection(editor));
        return TRUE;
    case 57637: {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        // The clipboard may give no data at all, so the pointer is tested first. Rich text is
        // looked for under two format names, and plain text is enough as well.
        const bool held = data
            && (data->hasText() || data->hasFormat(QStringLiteral("text/rtf"))
                || data->hasFormat(QStringLiteral("Rich Text Format")));
        ui.Enable(editable && held);
        return TRUE;
    }
    case 32959:
    case 32960:
        // Finding needs only some text; replacing, below, also needs an interpretation that may be
        // edited.
        ui.Enable(HasText(editor));
        return TRUE;
    case 32961:
        ui.Enable(HasText(editor) && editable);
        return TRUE;
    case 32962: {
        BOOL all = FALSE;
        if (HasText(editor)) {
            const QTextCursor cursor = editor->textCursor();
            // characterCount includes the closing paragraph separator: "abc" counts 4, so the end
            // is 3, and a selection from 0 to 3 already covers everything and disables the
            // command.
            const int end = editor->document()->characterCount() - 1;
            all = cursor.selectionStart() == 0 && cursor.selectionEnd() >= end;
        }
        ui.Enable(HasText(editor) && !all);
        return TRUE;
    }
    case kCompact:
        ui.Enable(!m_transcription);
        return TRUE;
    case 2001:
        ui.Enable(server && panel && panel->IsLockedByUser() && panel->HasSavableChanges());
        return TRUE;
    case 2002:
    case 2003:
        // A report kept by a server can be reloaded whether or not the user holds the lock; a
        // local one only while the user does not. Both also need a report, an audio bar whose mode
        // is not 1, and a panel that is not read-only.
        ui.Enable((server || (local && !panel->IsLockedByUser())) && report && state != -1
            && mode != 1 && !panel->IsReadOnly());
        if (id == 2003) {
            BOOL request = FALSE;
            if (report) {
                const std::string lock = report->GetLockState();
                // The label offers the lock only if none of these three lock states applies and
                // the status code is not 100. Without a report it stays "Reload report".
                request = lock != "norights" && lock != "uneditable" && lock != "locked"
                    && report->GetStatusCode() != 100;
            }
            ui.SetText(request ? "Request lock" : "Reload report");
        }
        return TRUE;
    case 2005:
        ui.Enable(
            panel && panel->IsLockedByUser() && AppReports().HasLocalReport(panel->GetStudy()));
        return TRUE;
    case 2010:
        ui.Enable(serverReady && panel);
        return TRUE;
    case 2011:
        // Loading changes the report, so it must be changeable; deleting a template, the next
        // case, needs only the server and at least one name.
        ui.Enable(
            serverReady && changeable && mode != 1 && !AppReports().GetTemplateNames().empty());
        return TRUE;
    case 2012:
        ui.Enable(serverReady && !AppReports().GetTemplateNames().empty());
        return TRUE;
    case 2014:
        // Local templates need no server, so serverReady is not part of this rule.
        ui.Enable(changeable && !AppReports().m_localTemplateNames.empty());
        return TRUE;
    case kPrint:
    case kPrintPreview:
        ui.Enable(report != nullptr);
        return TRUE;
    default:
        return FALSE;
    }
}

// The bar's way to the editor: it fetches the selection's format, hands back a changed one, or
// returns the focus. The result is 1 when the notification was carried out and 0 when it was
// refused or is not handled, as with NM_SETFOCUS and NM_KILLFOCUS.
LRESULT CReportFrame::OnFormatBarNotify(int code, CHARFORMAT* format)
{
    CReportPanel* panel = GetReportPanel();
    switch (code) {
    case kFormatGetCharFormat:
        // The record is filled even without a panel, then with the default format, so after a 1
        // the bar can read it without knowing whether a report is open.
        if (!format)
            return 0;
        *format = panel ? panel->GetCharFormat() : DefaultCharFormat();
        return 1;
    case kFormatApplyCharFormat:
        // A refused change returns 0 and leaves the report as it was. The permission is asked
        // last, after the record and the panel are known to exist.
        if (!format || !panel || !MayChangeReport())
            return 0;
        panel->SetCharFormat(*format);
        return 1;
    case NM_RETURN:
        // Return in a combo ends the choice and puts the cursor back into the text; without a
        // focused editor the key still counts as handled.
        if (CEditReport* editor = GetEditor())
            editor->setFocus();
        return 1;
    default:
        return 0;
    }
}
