/*
 * Runs the layout manager's frame with its three bars, and the dialog that names a new layout.
 * OnCreate loads the saved sides before it creates the holders, because each holder is created
 * with its side. The wanted visibility is kept apart from the holders, so floating bars that were
 * hidden with the card can come back as they were. OnCmdMsg switches the bars, passes a set of ids
 * to the master frame and leaves the rest to the base class.
 */
#include "frames/LayoutManager.h"

#include "app/AppDialogs.h"
#include "app/AppLife.h"
#include "app/AppMainFrames.h"
#include "app/AppMonitors.h"
#include "app/AppProfile.h"
#include "app/AppStudyDoc.h"
#include "frames/BarHolder.h"
#include "frames/CmdUI.h"
#include "frames/FrameDockState.h"
#include "frames/QBMasterFrm.h"
#include "platform/TextCodec.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace
{

constexpr const char* kSection = "LayoutManager";
// Bar i answers to 32850 + i, so the Bar enum, the rows of kLMBars and these ids must keep the
// same order.
constexpr UINT kFirstBarCommand = 32850; // Templates, Grid layouts, Tile layouts

// The key is both the profile entry for the bar's side and the object name given to its holder;
// changing it loses the saved side.
struct LMBar {
    const char* key;
    const char* title;
};
constexpr LMBar kLMBars[CLMFrame::kBarCount] = {
    { "LMTemplBarAlign", "Templates" },
    { "LMGridBarAlign", "Grid Layouts" },
    { "LMTileBarAlign", "Tile Layouts" },
};

constexpr DWORD kTopAndBottom = CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM;

// The commands the master frame answers for this card: the templates, zoom, flip and rotate.
bool IsMasterFrameCommand(UINT id)
{
    return (id >= 3316 && id <= 3318) || (id >= 32830 && id <= 32845) || (id >= 1070 && id <= 1073);
}

} // namespace

// Constructor and destructor are defined here because the header only declares CBarHolder, and the
// unique_ptr members need the complete type to delete it.
CLMFrame::CLMFrame() = default;

CLMFrame::~CLMFrame() = default;

BOOL CLMFrame::OnCreate()
{
    SetSection(kSection);
    LoadBarSettings();
    for (int i = 0; i < kBarCount; ++i) {
        std::unique_ptr<CBarHolder> holder;
        if (i == kTemplates)
            holder = std::make_unique<CTemplatesBarHolder>();
        else if (i == kGridLayouts)
            holder = std::make_unique<CGridLayoutsBarHolder>();
        else
            holder = std::make_unique<CTileLayoutsBarHolder>();
        // On failure the local pointer destroys this holder, and its slot and the later ones stay
        // null. That is why the other methods test each holder before use.
        if (!holder->Create(this, m_alignments[static_cast<std::size_t>(i)], kLMBars[i].title,
                kTopAndBottom, FALSE, kLMBars[i].key))
            return FALSE;
        m_holders[static_cast<std::size_t>(i)] = std::move(holder);
    }
    const RECT r = AppMonitors().GetDefaultLayoutManagerRect();
    RestorePlacement(r.left, r.top, r.right, r.bottom, TRUE);
    return TRUE;
}

CBarHolder* CLMFrame::GetHolder(int bar) const
{
    // Gives null for an index out of range as well as for a slot not yet filled.
    return bar >= 0 && bar < kBarCount ? m_holders[static_cast<std::size_t>(bar)].get() : nullptr;
}

void CLMFrame::EnableBarReorientation(BOOL enable)
{
    for (const auto& holder : m_holders)
        if (holder)
            holder->SetReorientation(enable);
}

void CLMFrame::LoadBarSettings()
{
    for (int i = 0; i < kBarCount; ++i) {
        int& alignment = m_alignments[static_cast<std::size_t>(i)];
        // Side 1 is the default. It stays when the state-version flag is off or when the profile
        // returns 0, which here means that nothing was saved.
        alignment = 1;
        if (!GetStateVersionFlag())
            continue;
        const int saved = AppProfile().GetProfileInt(kSection, kLMBars[i].key, 0);
        if (saved != 0)
            alignment = saved;
    }
}

void CLMFrame::SaveBarState()
{
    for (int i = 0; i < kBarCount; ++i) {
        // A bar without a holder writes back the side that was loaded, so its setting is not lost.
        if (CBarHolder* holder = GetHolder(i))
            m_alignments[static_cast<std::size_t>(i)] = holder->GetOrientation();
        AppProfile().WriteProfileInt(
            kSection, kLMBars[i].key, m_alignments[static_cast<std::size_t>(i)]);
    }
    CFrameDockState state;
    state.GetState(*this);
    state.SaveState(kSection);
    AppProfile().WriteProfileString(kSection, "FrameVer", kFrameVersion);
}

void CLMFrame::LoadBarState()
{
    // With the flag set, the saved docking is restored and the visibility is read back from the
    // holders. Otherwise all three bars are shown in their default places.
    if (GetStateVersionFlag()) {
        CFrameDockState state;
        if (state.LoadState(kSection))
            state.SetState(*this);
        for (int i = 0; i < kBarCount; ++i)
            m_shown[static_cast<std::size_t>(i)] = GetHolder(i) && GetHolder(i)->IsShown();
    } else {
        m_shown.fill(TRUE);
        CBarHolder* templates = GetHolder(kTemplates);
        CBarHolder* grid = GetHolder(kGridLayouts);
        CBarHolder* tile = GetHolder(kTileLayouts);
        if (templates && grid && tile) {
            // Each bar is shown and docked before the next one is placed against it, so the order
            // of these calls sets the order of the bars.
            templates->Show(TRUE);
            templates->DockDefault();
            grid->Show(TRUE);
            grid->DockNextTo(templates, FALSE);
            tile->Show(TRUE);
            tile->DockNextTo(grid, FALSE);
        }
    }
    // The steps above may have shown floating bars although the card is hidden. OnHideCard hides
    // them again and leaves m_shown alone, so OnShowCard can restore them.
    if (!isVisible())
        OnHideCard();
}

void CLMFrame::OnHideCard()
{
    for (const auto& holder : m_holders)
        if (holder && holder->IsFloating())
            holder->Show(FALSE);
}

void CLMFrame::OnShowCard()
{
    for (int i = 0; i < kBarCount; ++i)
        if (CBarHolder* holder = GetHolder(i))
            holder->Show(m_shown[static_cast<std::size_t>(i)]);
    UpdateBars();
}

void CLMFrame::RefreshBars(int value)
{
    for (const auto& holder : m_holders)
        if (holder)
            holder->Refresh(value);
}

void CLMFrame::UpdateBars()
{
    for (const auto& holder : m_holders)
        if (holder)
            holder->UpdateBar();
}

void CLMFrame::SetToolTips(BOOL on)
{
    for (const auto& holder : m_holders)
        if (holder)
            holder->SetToolTips(on);
}

void CLMFrame::ShowBar(int bar, BOOL show)
{
    CBarHolder* holder = GetHolder(bar);
    // The index is used directly here, so bar must be one of the Bar values.
    BOOL& shown = m_shown[static_cast<std::size_t>(bar)];
    // Reducing show to TRUE or FALSE first lets any nonzero value match a stored TRUE.
    if (!holder || (show ? TRUE : FALSE) == shown)
        return;
    shown = show ? TRUE : FALSE;
    holder->Show(shown);
}

BOOL CLMFrame::IsBarShown(int bar) const
{
    // Reports the remembered wish, which stays TRUE for a floating bar that is hidden only because
    // the card is.
    return GetHolder(bar) && m_shown[static_cast<std::size_t>(bar)] ? TRUE : FALSE;
}

BOOL CLMFrame::OnCmdMsg(UINT id, CCmdUI* ui)
{
    if (id >= kFirstBarCommand && id < kFirstBarCommand + kBarCount) {
        const int bar = static_cast<int>(id - kFirstBarCommand);
        CBarHolder* holder = GetHolder(bar);
        BOOL& shown = m_shown[static_cast<std::size_t>(bar)];
        if (ui) {
            ui->Enable(holder != nullptr);
            // A state query copies the holder's real visibility into m_shown, so a bar hidden by
            // other means is noticed and the next command toggles from the true state.
            shown = holder && holder->IsShown();
            ui->SetCheck(shown ? 1 : 0);
        } else if (holder) {
            shown = !shown;
            holder->Show(shown);
        }
        return TRUE;
    }
    if (IsMasterFrameCommand(id)) {
        // For these three ids only the state query is answered here: they are enabled while
        // nothing is loading. The command itself, with ui null, goes on to the master frame.
        if (ui && id >= 3316 && id <= 3318) {
            ui->Enable(AppStudyDoc().m_loadingCount < 1);
            return TRUE;
        }
        return AppMainFrames().m_pMasterFrame ? AppMainFrames().m_pMasterFrame->OnCmdMsg(id, ui)
                                              : FALSE;
    }
    return CCardFrame::OnCmdMsg(id, ui);
}

// ---- New layout ----

CNewLayoutDlg::CNewLayoutDlg(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QString::fromLocal8Bit(AppLife().GetProductName().c_str()));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Enter the name of the new layout:"), this));
    m_pEdit = new QLineEdit(this);
    m_pEdit->setObjectName(QStringLiteral("3319"));
    m_pEdit->setMaxLength(80);
    layout->addWidget(m_pEdit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
        m_accepted = FALSE;
        reject();
    });
}

void CNewLayoutDlg::OnOK()
{
    // Trimming comes before the test, so a name of blanks counts as empty. Returning without
    // accept leaves the dialog open for another try.
    m_name = QStringToAnsi(m_pEdit->text().trimmed());
    if (m_name.empty()) {
        AppDialogs().MessageBoxOwned(this, "You cannot give an empty name.", nullptr, MB_OK);
        return;
    }
    m_accepted = TRUE;
    accept();
}
