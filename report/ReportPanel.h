// The report card panel.
// Least interface until the reporting cards are built: what panel place names and the
// application's cards need, its figures' image panels in item order.
#pragma once

#include "report/Report.h"
#include "viewer/CardPanel.h"

#include <algorithm>
#include <string>
#include <vector>

class CQBPanel;
class CRichEditCtrlEx;

class CReportPanel : public CCardPanel
{
public:
    CReportPanel() : CCardPanel(kCardReport, 'R') { }

    // The position (from 0) of the figure item whose image panel is the panel; -1 when none.
    int FindFigureItemIndex(const CQBPanel* panel) const
    {
        auto it = std::find(m_figurePanels.begin(), m_figurePanels.end(), panel);
        return it == m_figurePanels.end() || !panel
            ? -1
            : static_cast<int>(it - m_figurePanels.begin());
    }
    // The image panel of the n-th figure item; null out of range.
    CQBPanel* GetFigureItemPanel(int n) const
    {
        return n < 0 || static_cast<std::size_t>(n) >= m_figurePanels.size()
            ? nullptr
            : m_figurePanels[static_cast<std::size_t>(n)];
    }
    // The image panel of the figure item under a screen point; null when none.
    CQBPanel* FigureItemAtPoint(int x, int y) const
    {
        (void)x;
        (void)y;
        return nullptr;
    }
    void InvalidateFigureItem(CQBPanel* panel)
    {
        if (FindFigureItemIndex(panel) >= 0)
            RefreshCard();
    }
    void RemoveAllFigureItems() { m_figurePanels.clear(); }
    // The item showing the panel goes from the card's list; the panel stays with its owner.
    void RemoveFigureItem(const CQBPanel* panel)
    {
        m_figurePanels.erase(
            std::remove(m_figurePanels.begin(), m_figurePanels.end(), panel), m_figurePanels.end());
    }
    void CloseAll() { RemoveAllFigureItems(); }
    // The editor comes with the reporting cards: until then there is no selection to copy,
    // nothing is pasted, no figure is shown and no dictation is sent.
    void Copy() { }
    void Paste() { }
    int ShowFigure(void* item) { return (void)item, 0; }
    void SendDictation() { }
    // Conversions through the panel's hidden rich edit control (report/ReportPanel.cpp), each
    // with a converter of its own; an empty text when no converter could be made.
    // The plain text of a rich text.
    std::string RtfToPlainText(const std::string& text);
    // The plain text of report HTML.
    std::string HtmlToPlainText(const std::string& text);
    // The report HTML of a rich text; its plain text goes to plain.
    std::string ConvertText(const std::string& text, std::string* plain);
    // The rich text of report HTML.
    std::string HtmlToRichText(const std::string& html);
    // The hidden control, made on first use.
    CRichEditCtrlEx* GetConverterControl();
    // The report state chosen for the report itself (0-4, and Final) or for an addendum (0-2,
    // and Final). The editor asks and saves with the reporting cards; until then the study's
    // report takes the state as chosen.
    void OnReportStateRadio(CReport* report, int state) { SetState(report, 0, state); }
    void OnReportFinalRadio(CReport* report) { SetState(report, 0, 5); }
    void OnInterpretationStateRadio(CReport* report, int interpretation, int state)
    {
        SetState(report, interpretation, state);
    }
    void OnInterpretationFinalRadio(CReport* report, int interpretation)
    {
        SetState(report, interpretation, 3);
    }

    std::vector<CQBPanel*> m_figurePanels;

    // ---- What report printing reads of the card as it shows its report ----
    // Least interface until the report card is built: the shown report's texts come straight
    // from the report, the header lines from what the card was given.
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
    CReport* GetShownReport() const { return m_pShownReport; }
    void SetShownReport(CReport* report) { m_pShownReport = report; }
    // 0 "Unviewed" to 5 "Final"; -1 without a report.
    int GetReportStateIndex() const
    {
        const CReportInterpretation* first
            = m_pShownReport ? m_pShownReport->InterpretationAt(0) : nullptr;
        return m_pShownReport ? (first ? first->m_stateIndex : 0) : -1;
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
            = m_pShownReport ? m_pShownReport->InterpretationAt(position) : nullptr;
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
            = m_pShownReport ? m_pShownReport->InterpretationAt(position) : nullptr;
        if (!it)
            return std::string();
        return it->m_textPlain.empty() && !it->m_textRich.empty() ? RtfToPlainText(it->m_textRich)
                                                                  : it->m_textPlain;
    }
    std::string GetImpressionPlainText()
    {
        if (!m_pShownReport)
            return std::string();
        const std::string plain = m_pShownReport->GetImpression();
        const std::string rich = m_pShownReport->GetImpressionText();
        return plain.empty() && !rich.empty() ? RtfToPlainText(rich) : plain;
    }
    // The addenda's interpretations follow the report's.
    int GetInterpretationViewCount() const
    {
        return m_pShownReport ? m_pShownReport->GetInterpretationCount() : 0;
    }
    bool IsInterpretationBlank(int position) const
    {
        const CReportInterpretation* it
            = m_pShownReport ? m_pShownReport->InterpretationAt(position) : nullptr;
        return !it || it->IsBlankAddendum();
    }

private:
    CReport* m_pShownReport = nullptr;
    CRichEditCtrlEx* m_pConverterControl = nullptr; // a hidden child

protected:
    CReportPanel(int kind, char letter) : CCardPanel(kind, letter) { }

private:
    static void SetState(CReport* report, int interpretation, int state)
    {
        if (report)
            report->SetInterpretationStateIndex(state, interpretation);
    }
};

// The transcription card: a report panel of its own kind.
class CTranscribePanel : public CReportPanel
{
public:
    CTranscribePanel() : CReportPanel(kCardTranscription, 'T') { }
};

// The dictation card.
class CDictatePanel : public CCardPanel
{
public:
    CDictatePanel() : CCardPanel(kCardDictation, 'D') { }
};
