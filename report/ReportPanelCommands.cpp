// The report card's commands: sending, saving and restoring, templates, the edit and format
// commands on the focused section, the bar buttons' enabling, find and replace.
#include "report/ReportPanel.h"

#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppLayouts.h"
#include "app/AppLocks.h"
#include "app/AppReports.h"
#include "app/AppSessions.h"
#include "base/LockHolder.h"
#include "base/TextCompare.h"
#include "data/DcvImage.h"
#include "frames/BarControls.h"
#include "frames/CardFrame.h"
#include "frames/CmdUI.h"
#include "platform/Folders.h"
#include "platform/TextCodec.h"
#include "report/FindReplaceDlg.h"
#include "report/WSpell.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageTile.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>

#include <algorithm>
#include <cctype>
#include <filesystem>

// ---- Report commands ----

void CReportPanel::OnSendReport()
{
    // Collaboration control and a ready server are both checked before anything is written, so a
    // refused send leaves the report as it was.
    if (!AppLayouts().CheckCollaborationControl() || !AppReports().CheckServerReady(TRUE))
        return;
    // The editors' contents go into the report first, because SendReport is given only the study
    // and would otherwise miss the latest typing.
    SaveToReport(kStoreAll);
    AppReports().SendReport(m_pStudy, FALSE, FALSE, 500);
}

void CReportPanel::SendDictation() { OnSendReport(); }

void CReportPanel::ReloadOwnReport()
{
    // A study from files has no server to ask: the report is kept here instead.
    if (m_pStudy && (!AppReports().HasStudyServer(m_pStudy) || AppReports().CheckServerReady(TRUE)))
        AppReports().ReloadPanelReport(m_pStudy);
}

void CReportPanel::SaveLocally()
{
    SaveToReport(kStoreAll);
    if (m_pStudy)
        AppReports().SaveReportLocally(m_pStudy);
}

void CReportPanel::RestoreSaved()
{
    // The editors are refilled only after a successful restore, so a failed one leaves the text on
    // screen alone.
    if (m_pStudy && AppReports().RestoreLocalReport(m_pStudy))
        ReloadEditorsFromReport();
}

void CReportPanel::OnCompact()
{
    if (ShowsCompact())
        AppReports().DockReport(TRUE);
}

void CReportPanel::SaveServerTemplate()
{
    // Saving and deleting a server template need collaboration control as well as a ready server;
    // loading one checks only the server.
    if (!AppLayouts().CheckCollaborationControl() || !AppReports().CheckServerReady(TRUE))
        return;
    // The first argument is 1 for server templates and 0 for local ones; the second is 1 when
    // choosing a name to save under and 0 when choosing one to load or delete.
    const std::string name = AppReports().ChooseReportTemplate(1, 1);
    if (name.empty())
        return;
    // This comes after the name is chosen, so ending the choice without a name does not store the
    // editors. It must stay ahead of GetAllText, which reads the report and not the editors.
    SaveToReport(kStoreAll);
    CReport* report = m_pReport;
    if (report)
        AppReports().SendReportTemplate(report->GetAllText().c_str(), name.c_str());
}

void CReportPanel::LoadServerTemplate()
{
    if (!AppReports().CheckServerReady(TRUE))
        return;
    const std::string name = AppReports().ChooseReportTemplate(1, 0);
    // This only asks for the template. Unlike LoadLocalTemplate, nothing is put into the editors
    // here.
    if (!name.empty())
        AppReports().RequestTemplate(name.c_str());
}

void CReportPanel::DeleteServerTemplate()
{
    if (!AppLayouts().CheckCollaborationControl() || !AppReports().CheckServerReady(TRUE))
        return;
    const std::string name = AppReports().ChooseReportTemplate(1, 0);
    if (!name.empty())
        AppReports().DeleteReportTemplate(name.c_str(), "");
}

void CReportPanel::SaveLocalTemplate()
{
    const std::string name = AppReports().ChooseReportTemplate(0, 1);
    if (name.empty())
        return;
    SaveToReport(kStoreAll);
    AppReports().SaveReportTemplate(name);
}

void CReportPanel::LoadLocalTemplate()
{
    // Loading rewrites the report, so a report that can't be changed stops the command before the
    // user is asked for a name.
    if (!IsReportChangeable())
        return;
    const std::string name = AppReports().ChooseReportTemplate(0, 0);
    if (!name.empty() && AppReports().LoadReportTemplate(name))
        ReloadEditorsFromReport();
}

// ---- Edit commands ----

void CReportPanel::Undo()
{
    if (!m_pFocused || !m_pFocused->document()->isUndoAvailable())
        return;
    m_pFocused->undo();
    // An undo can bring back formatting as well as text, so the formats are marked stale once it
    // has run.
    m_pFocused->MarkFormatsStale();
}

void CReportPanel::Cut()
{
    if (m_pFocused)
        m_pFocused->cut();
}

void CReportPanel::Copy()
{
    if (m_pFocused)
        m_pFocused->copy();
}

void CReportPanel::Paste()
{
    if (m_pFocused)
        m_pFocused->Paste();
}

void CReportPanel::Clear()
{
    // The qualified name calls CRichEditCtrlEx's own Clear without virtual dispatch, so an
    // override in a derived class would not run.
    if (m_pFocused && !m_pFocused->isReadOnly())
        m_pFocused->CRichEditCtrlEx::Clear();
}

void CReportPanel::SelectAll()
{
    // The range 0 to -1 stands for the whole text, as in a rich edit control.
    if (m_pFocused)
        m_pFocused->SetSel(0, -1);
}

// ---- Formatting ----

void CReportPanel::ToggleCharEffect(DWORD mask, DWORD effect)
{
    // The format commands share one pattern: do nothing without an editable focused section, apply
    // the change there, then call MarkEdited so that the panel learns of it. A new format command
    // has to keep all three steps.
    if (!m_pFocused || !m_pFocused->IsEditable())
        return;
    m_pFocused->ToggleCharEffect(mask, effect);
    MarkEdited(m_pFocused);
}

void CReportPanel::SetParagraphAlign(WORD alignment)
{
    if (!m_pFocused || !m_pFocused->IsEditable())
        return;
    m_pFocused->SetParagraphAlign(alignment);
    MarkEdited(m_pFocused);
}

void CReportPanel::ToggleBullet()
{
    if (!m_pFocused || !m_pFocused->IsEditable())
        return;
    m_pFocused->ToggleBullet();
    MarkEdited(m_pFocused);
}

void CReportPanel::ChooseFont()
{
    if (!m_pFocused || !m_pFocused->IsEditable())
        return;
    m_pFocused->ChooseFont();
    MarkEdited(m_pFocused);
}

void CReportPanel::ChooseColor()
{
    if (!m_pFocused || !m_pFocused->IsEditable())
        return;
    m_pFocused->ChooseColor();
    MarkEdited(m_pFocused);
}

void CReportPanel::SetCharFormat(const CHARFORMAT& format)
{
    if (!m_pFocused || !m_pFocused->IsEditable())
        return;
    m_pFocused->SetCharFormat(format);
    MarkEdited(m_pFocused);
}

CHARFORMAT CReportPanel::GetCharFormat()
{
    // With no section focused the panel's default format is returned, so callers get a usable
    // format either way.
    return m_pFocused ? m_pFocused->GetCharFormat() : m_defaultCharFormat;
}

void CReportPanel::UpdateCharEffectUI(CCmdUI* ui, DWORD mask, DWORD effect)
{
    // The focused section decides the state of the command; with none focused the command is
    // greyed. The other format updates below work the same way.
    if (m_pFocused)
        m_pFocused->UpdateCharEffectUI(ui, mask, effect);
    else
        ui->Enable(FALSE);
}

void CReportPanel::UpdateParagraphAlignUI(CCmdUI* ui, WORD alignment)
{
    if (m_pFocused)
        m_pFocused->UpdateParagraphAlignUI(ui, alignment);
    else
        ui->Enable(FALSE);
}

void CReportPanel::UpdateBulletUI(CCmdUI* ui)
{
    if (m_pFocused)
        m_pFocused->UpdateBulletUI(ui);
    else
        ui->Enable(FALSE);
}

void CReportPanel::UpdateFormatUI(CCmdUI* ui)
{
    if (m_pFocused)
        m_pFocused->UpdateFormatUI(ui);
    else
        ui->Enable(FALSE);
}

void CReportPanel::UpdateEditableUI(CCmdUI* ui)
{
    if (m_pFocused)
        m_pFocused->UpdateEditableUI(ui);
    else
        ui->Enable(FALSE);
}

// ---- Bars ----

void CReportPanel::UpdateReportBarButtons()
{
    // The || binds tighter than the conditional, so this is TRUE only when a server host is set
    // and the report is not kept locally. The host's name alone is looked at here, while
    // OnUpdateSend asks CheckServerReady.
    const BOOL server = AppSessions().GetServerHost().empty() || IsKeptLocally() ? FALSE : TRUE;
    m_pSend->setEnabled(server && HasSavableChanges() && !IsReadOnly());
    m_pRestore->setEnabled(
        m_pReport && !IsReadOnly() && AppReports().HasLocalReport(m_pStudy) && CanEdit());
}

void CReportPanel::OnUpdateSend(CCmdUI* ui)
{
    ui->Enable(AppReports().CheckServerReady(FALSE) && !IsKeptLocally() && HasSavableChanges()
        && !IsReadOnly());
}

void CReportPanel::OnUpdateReload(CCmdUI* ui)
{
    ui->Enable(CanReload());
}

void CReportPanel::OnUpdateReloadOrLock(CCmdUI* ui)
{
    // The caption is refreshed first because the next line copies the button's text into the
    // command; the other way round the command would show the previous caption.
    UpdateReloadCaption();
    ui->SetText(m_pReload->text().toStdString());
    OnUpdateReload(ui);
}

void CReportPanel::OnUpdateRestore(CCmdUI* ui)
{
    ui->Enable(CanEdit() && AppReports().HasLocalReport(m_pStudy));
}

void CTranscribePanel::UpdateTranscriptionBarButtons()
{
    // The reload follows the frame's rule: the server, the report and the frame's Audio bar.
    if (QAbstractButton* reload = GetButton(kIdReloadReport)) {
        // The frame is asked through a CCmdUI of our own, and its answer counts only if some
        // handler took the command and set m_handled. Otherwise the button follows the server, the
        // report and the read-only state.
        CCmdUI ui(kIdReloadReport);
        if (GetFrame() && GetFrame()->OnCmdMsg(kIdReloadReport, &ui) && ui.m_handled)
            reload->setEnabled(ui.m_enabled);
        else
            reload->setEnabled(
                AppReports().CheckServerReady(FALSE) && GetReport() && !IsReadOnly());
    }
    UpdateReportBarButtons();
}

// ---- Find and replace ----

namespace
{

// Case-blind as the code page's letters fold: "CAFÉ" finds "café".
bool SameText(const std::string& a, const std::string& b, BOOL matchCase)
{
    return matchCase ? a == b : EqualsTextNoCase(a, b);
}

} // namespace

void CReportPanel::ShowFindDialog(BOOL findOnly)
{
    if (!m_pFocused)
        return;
    // The focus goes to the section before the dialog is shown.
    m_pFocused->setFocus();
    // One pointer serves both dialogs, and m_findKind tells them apart: 1 is find only, 0 is find
    // and replace.
    const int kind = findOnly ? 1 : 0;
    if (m_pFindDialog) {
        // A dialog of the wanted kind is brought forward with its fields as they are. One of the
        // other kind is closed and a new one is built below.
        if (m_findKind == kind) {
            m_pFindDialog->show();
            m_pFindDialog->activateWindow();
            return;
        }
        CloseFindDialog();
    }
    const std::string selected = m_pFocused->GetSelText();
    // Selected text takes precedence over the last search as the text to find.
    const std::string find = selected.empty() ? m_lastFind : selected;
    // Find and replace each remember their own direction and case option, so changing one dialog's
    // options doesn't alter the other's.
    const BOOL down = findOnly ? m_findDown : m_replaceDown;
    const BOOL matchCase = findOnly ? m_findMatchCase : m_replaceMatchCase;
    DWORD flags = FR_HIDEWHOLEWORD;
    if (down)
        flags |= FR_DOWN;
    if (matchCase)
        flags |= FR_MATCHCASE;
    // The callback's DWORD carries the event and the options together, for example FR_FINDNEXT
    // with FR_DOWN and FR_MATCHCASE. That is why each is tested as a bit and not by equality.
    m_pFindDialog = new CFindReplaceDlg(findOnly, find, m_lastReplace, flags, this,
        [this](CFindReplaceDlg& dialog, DWORD what) {
            if (!m_pFocused)
                return;
            if (what & FR_DIALOGTERM) {
                // The pointer is cleared at once so the panel stops using the dialog. Deletion is
                // deferred because the dialog is still running this callback, and a direct delete
                // would destroy it under its own code.
                m_pFindDialog = nullptr;
                dialog.deleteLater();
            } else if (what & FR_FINDNEXT) {
                FindNext(dialog.GetFindString(), what & FR_DOWN ? TRUE : FALSE,
                    what & FR_MATCHCASE ? TRUE : FALSE);
            } else if (what & FR_REPLACE) {
                ReplaceSelection(dialog.GetFindString(), dialog.GetReplaceString(),
                    what & FR_DOWN ? TRUE : FALSE, what & FR_MATCHCASE ? TRUE : FALSE);
            } else if (what & FR_REPLACEALL) {
                ReplaceAll(dialog.GetFindString(), dialog.GetReplaceString(),
                    what & FR_MATCHCASE ? TRUE : FALSE);
            }
        });
    m_findKind = kind;
    m_pFindDialog->show();
    m_pFindDialog->activateWindow();
}

void CReportPanel::FindNextCommand()
{
    // Repeats the last search with the find options, even if its text came from a replace; with
    // nothing searched for yet, the find dialog opens instead.
    if (!m_lastFind.empty())
        FindNext(m_lastFind, m_findDown, m_findMatchCase);
    else
        ShowFindDialog(TRUE);
}

void CReportPanel::CloseFindDialog()
{
    if (!m_pFindDialog)
        return;
    // The member is cleared before the delete, so code that runs during destruction already sees
    // that there is no dialog.
    CFindReplaceDlg* dialog = m_pFindDialog;
    m_pFindDialog = nullptr;
    delete dialog;
}

BOOL CReportPanel::SameAsSelected(const std::string& text, BOOL matchCase) const
{
    if (!m_pFocused)
        return FALSE;
    // The whole selection must equal the text: with "cats" selected, "cat" does not match.
    const std::string selected = m_pFocused->GetSelText();
    return SameText(selected, text, matchCase) ? TRUE : FALSE;
}

BOOL CReportPanel::FindText(const std::string& text, BOOL down, BOOL matchCase)
{
    if (!m_pFocused || text.empty())
        return FALSE;
    const std::string all = m_pFocused->GetTextRange(0, -1);
    long selStart = 0;
    long selEnd = 0;
    m_pFocused->GetSel(selStart, selEnd);
    // Searching up from the very start has nothing before it to look at.
    if (selStart == 0 && !down)
        return FALSE;
    const long length = static_cast<long>(text.size());
    const long total = static_cast<long>(all.size());
    // Downwards, a selection that already matches is stepped past by one, or the same match would
    // be found again: in "abcabc" with the first "abc" selected, the search starts at 1 and finds
    // 3. Any other selection is searched from its own start, so a match right at the caret counts.
    // Upwards, the search starts one before the selection.
    long start = down ? selStart + (SameAsSelected(text, matchCase) ? 1 : 0) : selStart - 1;
    // A start too near the end can't hold a match. Downwards that means none is left; upwards the
    // start moves back to the last place that fits. With 10 characters, a text of 4 and the
    // selection at 9, start is 8 and becomes 6.
    if (start + length > total) {
        if (down || length > total)
            return FALSE;
        start = total - length;
    }
    const long step = down ? 1 : -1;
    // The walk stops at either end of the text and does not wrap round. A match is selected, which
    // makes it the starting point of the next search.
    for (long at = start; at >= 0 && at + length <= total; at += step) {
        if (SameText(all.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(length)),
                text, matchCase)) {
            m_pFocused->SetSel(at, at + length);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CReportPanel::FindNext(const std::string& text, BOOL down, BOOL matchCase)
{
    m_lastFind = text;
    // The options go to the dialog that is open; with no dialog they count as the find options,
    // which FindNextCommand reads.
    if (!m_pFindDialog || m_findKind == 1) {
        m_findDown = down;
        m_findMatchCase = matchCase;
    } else {
        m_replaceDown = down;
        m_replaceMatchCase = matchCase;
    }
    if (FindText(text, down, matchCase)) {
        AdjustFindDialogPosition();
        return TRUE;
    }
    ErrorBeep();
    return FALSE;
}

void CReportPanel::ReplaceSelection(
    const std::string& find, const std::string& replace, BOOL down, BOOL matchCase)
{
    // Texts and options are remembered before the read-only test, so they are kept even when
    // nothing can be replaced.
    m_lastFind = find;
    m_lastReplace = replace;
    m_replaceDown = down;
    m_replaceMatchCase = matchCase;
    if (!m_pFocused || m_pFocused->isReadOnly())
        return;
    // Only a selection that equals the search text is replaced. Otherwise the command just finds
    // the next match, so a first press may select and a second replace.
    if (SameAsSelected(find, matchCase)) {
        // Inserting through a cursor that has a selection replaces the selected text.
        m_pFocused->textCursor().insertText(AnsiToQString(replace));
        // After a replacement, a missing next match stays silent; the beep below is for when
        // nothing was replaced and nothing found.
        if (FindText(find, down, matchCase))
            AdjustFindDialogPosition();
        return;
    }
    if (FindText(find, down, matchCase))
        AdjustFindDialogPosition();
    else
        ErrorBeep();
}

void CReportPanel::AdjustFindDialogPosition()
{
    if (!m_pFindDialog || !m_pFocused)
        return;
    long start = 0;
    long end = 0;
    m_pFocused->GetSel(start, end);
    QTextCursor at(m_pFocused->document());
    at.setPosition(static_cast<int>(start));
    const QPoint point = m_pFocused->viewport()->mapToGlobal(m_pFocused->cursorRect(at).topLeft());
    const QRect dialog = m_pFindDialog->frameGeometry();
    // The dialog moves only when it covers the start of the match; otherwise it stays where the
    // user put it.
    if (!dialog.contains(point))
        return;
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = m_pFindDialog->screen();
    const QRect area = screen ? screen->geometry() : QRect();
    constexpr int kGapAbove = 20;
    constexpr int kGapBelow = 40;
    // Above the match is tried first. With the screen's top at 0, a dialog 200 high and the match
    // at 500, its top goes to 280, so its lower edge ends 20 above the line. If there is too
    // little room above, it goes 40 below the match's top, and if that doesn't fit either it
    // stays.
    if (point.y() - area.top() > dialog.height())
        m_pFindDialog->move(dialog.left(), point.y() - kGapAbove - dialog.height());
    else if (point.y() + kGapBelow + dialog.height() <= area.bottom() + 1)
        m_pFindDialog->move(dialog.left(), point.y() + kGapBelow);
}

void CReportPanel::ReplaceAll(const std::string& find, const std::string& replace, BOOL matchCase)
{
    m_lastFind = find;
    m_lastReplace = replace;
    m_replaceMatchCase = matchCase;
    if (!m_pFocused || m_pFocused->isReadOnly() || find.empty())
        return;
    // Replacing starts at the current selection and runs down to the end; text before the
    // selection is not touched.
    if (SameAsSelected(find, matchCase) || FindText(find, TRUE, matchCase)) {
        QTextCursor edit = m_pFocused->textCursor();
        // Edit blocks belong to the document, so the changes made through the other cursors below
        // are grouped too, and one undo takes back the whole run.
        edit.beginEditBlock();
        do {
            QTextCursor cursor = m_pFocused->textCursor();
            cursor.insertText(AnsiToQString(replace));
            // The editor's caret is put after the inserted text, and the next search starts there.
            // Replaced text is therefore not searched again, and replacing "a" with "aa" comes to
            // an end.
            m_pFocused->setTextCursor(cursor);
        } while (FindText(find, TRUE, matchCase));
        edit.endEditBlock();
    }
    ErrorBeep();
}

// ---- Images dropped on the card ----

BOOL CReportPanel::CanAcceptPanel(int, int, CQBPanel* panel)
{
    // A panel that is not an image panel gives null here and is refused.
    auto* images = dynamic_cast<CImagePanel*>(panel);
    CDcvStudy* study = images ? images->GetCurrentStudy() : nullptr;
    if (!study || !AppReports().HasReportLock(study))
        return FALSE;
    const CDcvImage* image = images->GetCurrentImage();
    // The image must belong to this card's study. The test of m_pStudy keeps an image without a
    // study from matching a card without one.
    return image && image->GetStudy() == m_pStudy && m_pStudy ? TRUE : FALSE;
}

BOOL CReportPanel::DropPanel(int x, int y, CQBPanel* panel, CQBPanel** displaced)
{
    // CanAcceptPanel has proved the panel's type with a dynamic_cast, which is what allows the
    // static_cast below.
    if (!CanAcceptPanel(x, y, panel) || !m_pReport)
        return FALSE;
    auto* images = static_cast<CImagePanel*>(panel);
    CImageTile* tile = images->GetCurrentTile();
    CDcvImage* image = tile ? tile->GetImage() : nullptr;
    if (!image || image->GetStudy() != m_pStudy)
        return FALSE;
    // A negative index means there is no editable interpretation to receive the figure.
    const int current = m_pReport->SelectEditableInterpretation(FALSE);
    if (current < 0)
        return FALSE;
    // The new figure goes before the first of the interpretation's figures that lies below the
    // drop point, or on its row to the right of it.
    int position = 0;
    // Two numbers come out of the walk: position counts only this interpretation's figures, while
    // stop indexes the whole list. If the items belong to 0, 0, 1, 1 and the drop lands before the
    // second figure of 1, position is 1 and stop is 3. When the figure goes last, stop stays -1.
    int stop = -1;
    {
        // The mutex guards the list only during the walk; the block ends before the report is
        // changed and the panels are updated.
        CAppLockHolder lock(AppLocks().m_pReportDrawerListMutex);
        for (std::size_t i = 0; i < m_figureItems.size(); ++i) {
            if (m_figureItems[i]->GetValue() != current)
                continue;
            CImagePanel* figure = m_figureItems[i]->GetImagePanel();
            const QWidget* window = figure ? figure->GetWindow() : nullptr;
            if (window) {
                const QRect shown(window->mapToGlobal(QPoint(0, 0)), window->size());
                // Screen coordinates are compared. For a drop at x 300, y 150, a figure spanning
                // rows 100 to 299 and ending at x 250 is passed, as it lies to the left; one
                // starting at row 310 stops the walk. A figure without a window can't stop it but
                // still counts towards position.
                if (shown.top() > y || (shown.bottom() > y && shown.right() > x)) {
                    stop = static_cast<int>(i);
                    break;
                }
            }
            ++position;
        }
    }
    if (!image->AddViewStateToReport(tile, position, m_pReport->GetFigureWidth(),
            m_pReport->GetFigureHeight(), 0, 0))
        return FALSE;
    // The panels must be rebuilt before the lookup below, which expects the new figure's panel to
    // be in the list.
    AppCards().UpdateReportPanels(1, 1, 0);
    // The new figure's panel takes the place where the walk stopped.
    if (auto* inserted = dynamic_cast<CImagePanel*>(GetFigureItemPanel(stop)))
        AppActive().SetActivePanel(inserted, TRUE);
    else
        AppActive().SelectImage(image, FALSE, TRUE);
    if (displaced)
        *displaced = nullptr;
    return TRUE;
}

// ---- Spell check ----

BOOL CReportPanel::CreateSpellChecker()
{
    // The checker is built once. A failed Create leaves the flag unset, so a later call tries
    // again.
    if (m_spellReady)
        return TRUE;
    constexpr int kIdSpellChecker = 1019;
    auto* spell = new CWSpell();
    const std::string folder = AppReports().GetSpellexFolder();
    if (!spell->Create("Spell checker", this, kIdSpellChecker, folder)) {
        delete spell;
        return FALSE;
    }
    // Main lexicons are dictionaries (".dic" beside its ".aff"), user lexicons word lists
    // (".tlx"), in the order of their names.
    std::vector<std::string> mains;
    std::vector<std::string> users;
    std::error_code error;
    // The error_code forms don't throw: a missing or unreadable folder simply ends the loop with
    // both lists empty.
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::filesystem::path& path = it->path();
        std::string extension = path.extension().string();
        // The extension is compared in lower case, so "X.DIC" is accepted too, provided its ".aff"
        // exists.
        std::transform(extension.begin(), extension.end(), extension.begin(),
            [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::filesystem::path aff = path;
        aff.replace_extension(".aff");
        if (extension == ".dic" && std::filesystem::exists(aff, error))
            mains.push_back(path.filename().string());
        else if (extension == ".tlx")
            users.push_back(path.filename().string());
    }
    // A directory lists its entries in no fixed order, so sorting makes the lexicon order the same
    // on each run.
    std::sort(mains.begin(), mains.end());
    std::sort(users.begin(), users.end());
    // Makes one comma-separated list, such as "a.dic,b.dic"; an empty input gives an empty string.
    const auto join = [](const std::vector<std::string>& names) {
        std::string list;
        for (const std::string& name : names)
            list += (list.empty() ? "" : ",") + name;
        return list;
    };
    // Without a dictionary of the user's own the system's English one serves.
    if (mains.empty())
        mains.push_back(Folders::JoinPath(Folders::SystemSpellingFolder(), "en_US.dic"));
    spell->SetMainLexicons(join(mains));
    if (!users.empty())
        spell->SetUserLexicons(join(users));
    // The members are set last, once the lexicons are in place.
    m_pSpell = spell;
    m_spellReady = TRUE;
    return TRUE;
}

int CReportPanel::RunSpellChecker()
{
    // Returns 0 without checking anything if CreateSpellChecker has not succeeded or no section
    // has the focus.
    if (!m_spellReady || !m_pSpell || !m_pFocused)
        return 0;
    // The target is set on each run because the focused section may have changed since the last
    // one.
    m_pSpell->SetTargetWindow(m_pFocused);
    m_pSpell->SetCheckFlag(TRUE);
    return m_pSpell->CheckSpelling();
}

void CReportPanel::OnUpdateSpellChecker(CCmdUI* ui)
{
    // Without a dictionary there is nothing to check against.
    ui->Enable(m_spellReady && m_pSpell && m_pSpell->GetMainLexiconCount() > 0 && m_pFocused
        && m_pFocused->IsEditable());
}
