// The report card: the active study's report as one long page. A column of buttons beside the
// header (title, patient and order fields, referrer, reason, radiologist, dates), the key image
// count and dictation button, the optional notes, the STATUS radios beside the OBSERVATION
// editor, the IMPRESSION, a block per addendum and per external report, then the figures.
// Whoever holds the lock types, sets states, sends, saves and restores. The transcription card
// is the same page in the typing role.
#pragma once

#include "report/EditReport.h"
#include "report/InterpretationView.h"
#include "report/Report.h"
#include "report/ReportImageLink.h"
#include "viewer/CardPanel.h"

#include <QPointer>
#include <QRect>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

class CCmdUI;
class CDcvStudy;
class CFindReplaceDlg;
class CQBPanel;
class CRichEditCtrlEx;
class CWSpell;
class QAbstractButton;
class QCheckBox;
class QPainter;
class QPushButton;
class QRadioButton;

// Control ids of the panel.
constexpr int kIdCompact = 3392;
constexpr int kIdSendReport = 2001;
constexpr int kIdReloadReport = 2003;
constexpr int kIdRestoreSaved = 2005;
constexpr int kIdConverter = 2019;
constexpr int kIdStudyNote = 2020;
constexpr int kIdObservation = 2021;
constexpr int kIdImpression = 2022;
constexpr int kIdObservationNote = 2023;
constexpr int kIdDictation = 2024;
constexpr int kIdNormal = 2025;
constexpr int kIdFirstStateRadio = 2030; // .. 2035
constexpr int kIdAuthor = 2040;
constexpr int kIdFirstDate = 2041; // .. 2045

// Store mask bits of SaveToReport.
constexpr int kStoreStates = 1;
constexpr int kStoreStudyNote = 2;
constexpr int kStoreObservation = 4;
constexpr int kStoreImpression = 8;
constexpr int kStoreObservationNote = 16;
constexpr int kStoreAddendumTexts = 32;
constexpr int kStoreAddendumNotes = 64;
constexpr int kStoreFigures = 256;
constexpr int kStoreTexts = 126;
constexpr int kStoreAll = 511;

// Whether a day stands in a month of a year (years 1901..2999 count).
bool IsValidRecordField(int field, int value, int month, int year);

// Whether this program may approve a report ("Final"): a study opened only to edit its report
// is approved elsewhere.
BOOL IsApprovingAllowed();

// Whether the state of the given index (0..5 the report itself, 0..3 an addendum) may be chosen
// for the interpretation: only by the lock's holder, never below the interpretation's state,
// nothing once it is final, and "Final" only where approving is allowed. The card's radios and
// the bars' state lists follow the same rule.
BOOL IsReportStateWithinReach(const CReport* report, int number, int index);

class CReportPanel : public CCardPanel
{
public:
    enum ButtonKind { kPush, kCheck, kRadio };

    CReportPanel();
    ~CReportPanel() override;

    void AttachFrame(CCardFrame* frame) override;
    void CloseAll();

    // ---- The shown study and report ----
    CDcvStudy* GetStudy() const { return m_pStudy; }
    CReport* GetReport() const { return m_pReport; }
    // The study closes: the panel lets go of it and of its report.
    void ForgetStudy(const CDcvStudy* study);

    // ---- Structure, layout and drawing ----
    void UpdateTitle();
    void UpdateReloadCaption();
    void Layout();
    void Redraw(BOOL rebuildBlocks, BOOL rebuildFigures, BOOL resetScroll);
    void OnReportChanged(int flags);
    void RefreshCard(UINT hint = 0) override;
    void FitToParent() override;
    // The card acts for the current program mode only.
    virtual BOOL ActsInRole() const;

    int GetButtonWidth() const { return m_buttonWidth; }
    int GetButtonHeight() const { return m_buttonHeight; }
    int GetRadioWidth() const { return m_radioWidth; }
    int GetRadioHeight() const { return m_radioHeight; }
    int GetSectionLeft() const { return m_sectionLeft; }
    int GetSectionWidth() const { return m_sectionWidth; }
    int GetContentBottom() const { return m_contentBottom; }
    const QRect& GetHeaderRect() const { return m_headerRect; }
    const QRect& GetStatusGroupRect() const { return m_statusGroup; }
    const std::array<int, 3>& GetColumnWidths() const { return m_columnWidths; }
    int GetColumnGap() const { return m_columnGap; }
    const std::string& GetTitleText() const { return m_texts[0]; }
    const std::string& GetRadiologistText() const { return m_radiologistText; }
    const std::string& GetReportDateText() const { return m_reportDateText; }
    const CAuthorControls* GetAuthorControls() const { return m_pAuthor.get(); }

    // A child control of the page under its id.
    QAbstractButton* MakeButton(int id, const char* caption, ButtonKind kind);
    // A hidden section editor with the page's margins, limit and tab stops.
    CEditReport* CreateSectionEditor(int id);
    CEditReport* GetSectionEditor(int kind) const;
    CEditReport* GetFocusedEditor() const { return m_pFocused; }
    QAbstractButton* GetButton(int id) const;

    // ---- Blocks ----
    CInterpretationView* AddInterpretationView(CReportInterpretation* interpretation);
    CExternalReportView* AddExternalReportView(CExternalReport* report);
    void ClearInterpretationViews();
    CInterpretationView* GetInterpretationView(int n) const;
    CInterpretationView* FindInterpretationView(int number) const;
    void RebuildInterpretationViews();
    const std::vector<std::unique_ptr<CInterpretationView>>& GetInterpretationViews() const
    {
        return m_blocks;
    }
    const std::vector<std::unique_ptr<CExternalReportView>>& GetExternalReportViews() const
    {
        return m_externals;
    }

    // ---- Editing, states and storing ----
    BOOL IsLockedByUser() const;
    BOOL CanEdit() const;
    BOOL CanEditInterpretation(int index) const;
    BOOL CanEditCurrentInterpretation() const;
    BOOL HasSavableChanges() const;
    BOOL IsReportApproved() const;
    BOOL IsReportChangeable() const;
    BOOL IsReadOnly() const;
    // The study came from files: no server holds its report, which is kept on this computer.
    BOOL IsKeptLocally() const;
    // The "Reload report" (or "Request lock") button's rule.
    BOOL CanReload() const;
    void UpdateFromActiveStudy();
    void SaveToReport(int mask);
    void UpdateStateControls(int amendmentAction, int number);
    // Every interpretation's radios and editors again, after its confirmed state changed.
    void RefreshStateControls();
    void SelectReportState(int index);
    void SelectInterpretationState(int index, int number);
    void SetNormalCheck(BOOL flag, int number);
    void ReloadEditorsFromReport();
    void ReloadEditors() { ReloadEditorsFromReport(); }
    void ReloadFromReport();
    void MarkEdited(CEditReport* editor);
    int GetChosenReportState() const { return m_chosenState; }
    BOOL GetNormalFlag() const { return m_normal; }

    // The user's choices.
    void OnReportStateButton(int index);
    void OnReportFinalButton();
    void OnInterpretationStateButton(int number, int index);
    void OnInterpretationFinalButton(int number);
    void OnInterpretationRadio(int number, int index);
    void OnNormalClickedBox(int number);
    void OnDictationButton(int number);
    void OnAuthorChosen(int number);
    void OnDateFieldLeft(int number, int field);
    // The report bar's radios: on the shown report as the card's own; on another, the state
    // as chosen.
    void OnReportStateRadio(CReport* report, int state);
    void OnReportFinalRadio(CReport* report);
    void OnInterpretationStateRadio(CReport* report, int interpretation, int state);
    void OnInterpretationFinalRadio(CReport* report, int interpretation);

    // ---- Commands ----
    void OnSendReport();
    // Reload asks again for the report of the study this card shows.
    void ReloadOwnReport();
    void SendDictation();
    void SaveLocally();
    void RestoreSaved();
    void OnCompact();
    void SaveServerTemplate();
    void LoadServerTemplate();
    void DeleteServerTemplate();
    void SaveLocalTemplate();
    void LoadLocalTemplate();
    void Undo();
    void Cut();
    void Copy();
    void Paste();
    void Clear();
    void SelectAll();
    void ToggleCharEffect(DWORD mask, DWORD effect);
    void SetParagraphAlign(WORD alignment);
    void ToggleBullet();
    void ChooseFont();
    void ChooseColor();
    void SetCharFormat(const CHARFORMAT& format);
    CHARFORMAT GetCharFormat();
    void UpdateCharEffectUI(CCmdUI* ui, DWORD mask, DWORD effect);
    void UpdateParagraphAlignUI(CCmdUI* ui, WORD alignment);
    void UpdateBulletUI(CCmdUI* ui);
    void UpdateFormatUI(CCmdUI* ui);
    void UpdateEditableUI(CCmdUI* ui);
    void UpdateReportBarButtons();
    void OnUpdateSend(CCmdUI* ui);
    void OnUpdateReload(CCmdUI* ui);
    void OnUpdateReloadOrLock(CCmdUI* ui);
    void OnUpdateRestore(CCmdUI* ui);

    // ---- Spell checking ----
    // The spell checker with the lexicons of the spell folder, made once; false when it could
    // not be made (a later call tries again).
    BOOL CreateSpellChecker();
    // Checks the focused editor's text; the checker's result, 0 without checker or editor.
    int RunSpellChecker();
    BOOL HasSpellChecker() const { return m_spellReady && m_pSpell ? TRUE : FALSE; }
    void OnUpdateSpellChecker(CCmdUI* ui);
    CWSpell* GetSpellChecker() const { return m_pSpell; }

    // ---- Find and replace ----
    void ShowFindDialog(BOOL findOnly);
    void FindNextCommand();
    BOOL FindNext(const std::string& text, BOOL down, BOOL matchCase);
    BOOL FindText(const std::string& text, BOOL down, BOOL matchCase);
    BOOL SameAsSelected(const std::string& text, BOOL matchCase) const;
    void ReplaceSelection(
        const std::string& find, const std::string& replace, BOOL down, BOOL matchCase);
    void ReplaceAll(const std::string& find, const std::string& replace, BOOL matchCase);
    void CloseFindDialog();
    // Moves the dialog off the selection start when it covers it.
    void AdjustFindDialogPosition();
    CFindReplaceDlg* GetFindDialog() const { return m_pFindDialog; }

    // ---- Figures ----
    // The position (from 0) of the figure item whose image panel is the panel; -1 when none.
    int FindFigureItemIndex(const CQBPanel* panel) const
    {
        auto it = std::find(m_figurePanels.rbegin(), m_figurePanels.rend(), panel);
        return it == m_figurePanels.rend() || !panel
            ? -1
            : static_cast<int>(m_figurePanels.rend() - it) - 1;
    }
    // The image panel of the n-th figure item; null out of range.
    CQBPanel* GetFigureItemPanel(int n) const
    {
        return n < 0 || static_cast<std::size_t>(n) >= m_figurePanels.size()
            ? nullptr
            : m_figurePanels[static_cast<std::size_t>(n)];
    }
    // The image panel of the first figure item whose window holds the screen point; null
    // when none.
    CQBPanel* FigureItemAtPoint(int x, int y) const;
    void InvalidateFigureItem(CQBPanel* panel)
    {
        if (FindFigureItemIndex(panel) >= 0)
            CCardPanel::RefreshCard();
    }
    // Every item goes, and with it its image panel.
    void RemoveAllFigureItems();
    // The item showing the panel goes from the card's list with its panel.
    void RemoveFigureItem(const CQBPanel* panel);
    // An item per figure of the report, its image panel parked out of sight until placed.
    void RebuildFigureItems();
    const std::vector<std::unique_ptr<CReportImageLink>>& GetFigureItems() const
    {
        return m_figureItems;
    }
    const std::vector<QRect>& GetFigureCells() const { return m_figureCells; }
    // Scrolls to the figure that shows the tile (its display when the tile shows a figure,
    // else its image) and makes that figure's panel active; 0 when no figure shows it.
    int ShowFigure(class CImageTile* tile);
    // The figures' images are asked for again, the schedulers held meanwhile.
    void RequestFigureImages();
    // An image of the shown study, whose lock this user holds, may become a figure.
    BOOL CanAcceptPanel(int x, int y, CQBPanel* panel) override;
    // The dropped panel's current display becomes a figure of the interpretation in editing.
    BOOL DropPanel(int x, int y, CQBPanel* panel, CQBPanel** displaced) override;
    // A figure's panel dragged out of the card: it keeps what it showed and becomes a free
    // panel, and the figure leaves the report; FALSE when no figure shows the panel.
    BOOL RemovePanel(CQBPanel* panel) override;

    // ---- Conversions through the hidden editor ----
    // The plain text of a rich text.
    std::string RtfToPlainText(const std::string& text);
    // The plain text of report HTML.
    std::string HtmlToPlainText(const std::string& text);
    // The report HTML of a rich text; its plain text goes to plain.
    std::string ConvertText(const std::string& text, std::string* plain);
    // The rich text of report HTML.
    std::string HtmlToRichText(const std::string& html);
    CRichEditCtrlEx* GetConverterControl();

    std::vector<CQBPanel*> m_figurePanels;

    // ---- What report printing reads of the card as it shows its report ----
    // The shown report's texts come straight from the report, the header lines from the
    // card's last layout (or from what the card was given).
    enum EHeaderLine {
        kHeaderName, kHeaderId, kHeaderSex, kHeaderAdmit, kHeaderDoB, kHeaderMrn,
        kHeaderDischarge, kHeaderOrder, kHeaderCompleted, kHeaderReferredBy, kHeaderReason,
        kHeaderLineCount
    };
    struct CSigningLines {
        std::string radiologist; // "Radiologist: %s"
        std::string reportDate; // "Report Date: %s %s"
        std::string approvedBy; // "Approved by: " and the name; empty when not approved
        std::string approvalDate; // "Approval Date: %s %s"
    };
    CReport* GetShownReport() const { return m_pReport; }
    void SetShownReport(CReport* report) { SetReport(report); }
    // 0 "Unviewed" to 5 "Final"; -1 without a report.
    int GetReportStateIndex() const
    {
        const CReportInterpretation* first
            = m_pReport ? m_pReport->InterpretationAt(0) : nullptr;
        return m_pReport ? (first ? first->m_stateIndex : 0) : -1;
    }
    std::string GetHeaderLine(EHeaderLine line) const
    {
        static const char* const labels[kHeaderLineCount] = { "Name: ", "ID: ", "Sex: ",
            "Admit: ", "DoB: ", "MR#: ", "Discharge: ", "Order#: ", "Completed: ",
            "Referred by: ", "Reason: " };
        return labels[line] + m_headerValues[line];
    }
    std::string m_headerValues[kHeaderLineCount];
    // The lines of the report (position 0) or of an addendum (positions 1 and on).
    CSigningLines GetSigningLines(int position) const
    {
        CSigningLines lines;
        const CReportInterpretation* it
            = m_pReport ? m_pReport->InterpretationAt(position) : nullptr;
        if (!it)
            return lines;
        lines.radiologist = "Radiologist: " + it->m_authorName;
        lines.reportDate = "Report Date: " + it->m_recordDate + " " + it->m_recordTime;
        if (it->IsApproved()) {
            lines.approvedBy = "Approved by: " + it->m_approverName;
            lines.approvalDate = "Approval Date: " + it->m_approvalDate + " " + it->m_approvalTime;
        }
        return lines;
    }
    // The plain text of an interpretation's editor (position 0: the observation).
    std::string GetInterpretationPlainText(int position)
    {
        const CReportInterpretation* it
            = m_pReport ? m_pReport->InterpretationAt(position) : nullptr;
        if (!it)
            return std::string();
        return it->m_textPlain.empty() && !it->m_textRich.empty() ? RtfToPlainText(it->m_textRich)
                                                                  : it->m_textPlain;
    }
    std::string GetImpressionPlainText()
    {
        if (!m_pReport)
            return std::string();
        const std::string plain = m_pReport->GetImpression();
        const std::string rich = m_pReport->GetImpressionText();
        return plain.empty() && !rich.empty() ? RtfToPlainText(rich) : plain;
    }
    // The addenda's interpretations follow the report's.
    int GetInterpretationViewCount() const
    {
        return m_pReport ? m_pReport->GetInterpretationCount() : 0;
    }
    bool IsInterpretationBlank(int position) const
    {
        const CReportInterpretation* it
            = m_pReport ? m_pReport->InterpretationAt(position) : nullptr;
        return !it || it->IsBlankAddendum();
    }

protected:
    CReportPanel(int kind, char letter);
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Room the panel leaves for the hidden "Compact" button in the transcription role.
    virtual BOOL ShowsCompact() const { return TRUE; }
    virtual const char* CaptionBase() const { return " Report"; }

private:
    struct FixedSection {
        CEditReport* editor = nullptr;
        CSectionRects rects;
        long selStart = 0;
        long selEnd = 0;
        std::string shown; // the report's text the editor was last loaded with or stored into
    };

    void Create();
    void SetReport(CReport* report);
    void LayoutAuthorLines(QRect& block, std::unique_ptr<CAuthorControls>& controls,
        int interpretation, int number, int x, int y, std::string& radiologist,
        std::string& reportDate, std::string& approvedBy, std::string& approvalDate,
        int& lineHeight, int& approvalHeight, int& leftWidth);
    void LayoutLabelLine(CSectionRects& rects, const char* label, int y);
    void Paint(QPainter& painter);
    void PlaceChild(QWidget* child, const QRect& rect);
    void SetChosenReportRadio(int index);
    void SetChosenBlockRadio(CInterpretationView* block, int index);
    void ApplyReportState(int index);
    void ApplyInterpretationState(int number, int index);
    void ApplyNormal(int number);
    void TellBars(int number);
    void OnEditorFocus(CEditReport* editor);
    void OnEditorLeft(CEditReport* editor);
    void OnEditorChanged(CEditReport* editor);
    CSectionRects* SectionOf(CEditReport* editor);
    int StoreBitOf(const CEditReport* editor) const;
    void MarkChangeBits(const CEditReport* editor);
    void StoreEditor(CEditReport* editor, int kind, int index);
    void DeleteDateControls();
    void ActivateFrame();
    CAuthorControls* AuthorControlsOf(int number) const;
    CDateTimeRecord* DateRecordOf(int number);
    // Rows of figures below the content, from the section edge to the page's right edge;
    // returns the bottom of the last row.
    // Returns the figures' bottom; a figure alone wider than the page moves *pageRight.
    int PlaceFigureItems(int* pageRight);

    CDcvStudy* m_pStudy = nullptr;
    CReport* m_pReport = nullptr; // counted: the panel holds a reference
    int m_sectionLeft = 140;
    int m_buttonWidth = 100;
    int m_buttonHeight = 24;
    int m_radioWidth = 80;
    int m_radioHeight = 24;
    int m_sectionWidth = 0;
    QPushButton* m_pCompact = nullptr;
    QPushButton* m_pSend = nullptr;
    QPushButton* m_pReload = nullptr;
    QPushButton* m_pRestore = nullptr;
    QPushButton* m_pDictation = nullptr;
    QCheckBox* m_pNormal = nullptr;
    std::array<QRect, 4> m_buttonRects;
    std::string m_keyImagesText;
    QRect m_keyImagesRect;
    std::string m_dictationText;
    QRect m_dictationRect;
    BOOL m_hasDictation = FALSE;
    QRect m_normalRect;
    QRect m_normalFrame;
    BOOL m_normal = FALSE;
    std::array<QRadioButton*, 6> m_radios {};
    int m_chosenState = -1;
    QRect m_statusGroup;
    QRect m_firstRadio;
    // Title, nine fields, referrer, reason.
    std::array<std::string, 12> m_texts;
    std::array<QRect, 12> m_textRects;
    std::string m_radiologistText;
    std::string m_reportDateText;
    std::string m_approvedByText;
    std::string m_approvalDateText;
    CDateTimeRecord m_dateTime;
    std::unique_ptr<CAuthorControls> m_pAuthor;
    QRect m_headerRect;
    QRect m_authorBlock;
    std::array<int, 3> m_columnWidths {};
    int m_columnGap = 10;
    int m_leftTextWidth = 0;
    int m_lineHeight = 0;
    int m_approvalHeight = 0;
    std::array<FixedSection, 4> m_sections; // study note, observation, impression, note
    QRect m_statusLabel;
    QRect m_observationLabel;
    int m_contentBottom = 0;
    std::vector<std::unique_ptr<CInterpretationView>> m_blocks;
    std::vector<std::unique_ptr<CExternalReportView>> m_externals;
    std::vector<std::unique_ptr<CReportImageLink>> m_figureItems;
    std::vector<QRect> m_figureCells; // where the items were placed, in page coordinates
    std::vector<const CQBPanel*> m_figureCellPanels; // the panel placed in each cell
    long m_textLimit = 0xFFFFF;
    int m_tabSpacing = 32;
    CEditReport* m_pFocused = nullptr;
    CEditReport* m_pConverter = nullptr;
    CHARFORMAT m_defaultCharFormat;
    BOOL m_showStudyNote = FALSE;
    BOOL m_showObservationNote = TRUE;
    BOOL m_inLayout = FALSE;
    BOOL m_created = FALSE;

    CWSpell* m_pSpell = nullptr; // a child of the panel
    BOOL m_spellReady = FALSE;

    // Find and replace.
    CFindReplaceDlg* m_pFindDialog = nullptr;
    int m_findKind = 1;
    std::string m_lastFind;
    std::string m_lastReplace;
    BOOL m_findDown = TRUE;
    BOOL m_findMatchCase = FALSE;
    BOOL m_replaceDown = TRUE;
    BOOL m_replaceMatchCase = FALSE;
};

// The transcription card: the report page in the typing role.
class CTranscribePanel : public CReportPanel
{
public:
    CTranscribePanel();
    void AttachFrame(CCardFrame* frame) override;
    BOOL ActsInRole() const override;
    // The caret goes to the end of the current interpretation's text.
    void FocusCurrentInterpretation();
    void UpdateTranscriptionBarButtons();

protected:
    BOOL ShowsCompact() const override { return FALSE; }
};

// The dictation card: follows the application's active study and its report, shows " Report"
// and the patient's name as its title and hands the study to the audio controller.
class CDictatePanel : public CCardPanel
{
public:
    CDictatePanel() : CCardPanel(kCardDictation, 'D') { }

    void AttachFrame(CCardFrame* frame) override;
    void FitToParent() override;
    void RefreshCard(UINT hint = 0) override;
    // The application's active study changed (or may have).
    void UpdateFromActiveStudy();
    void UpdateTitle();
    // Sends the study's report: dictation, state and texts.
    void Send();
    // The study asks for its lock again.
    void Reload();
    BOOL IsReadOnly() const;
    // The study followed and its report, while the study is still open: a study closes
    // before the card hears of it.
    CDcvStudy* GetStudy() const;
    CReport* GetReport() const;
    const std::string& GetTitle() const { return m_title; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CDcvStudy* m_pStudy = nullptr;
    WORD m_studyGeneration = 0;
    std::string m_title;
};
