// The floating frames of the report card and the transcription card: the card with its menus
// and the dockable Formatting, Audio and Annotation tools bars, whose layout is kept across runs.
// The frame routes the report commands of its menus and bars to the card, to its focused section
// editor, to the Audio bar or to the application, each with its enabling rule.
#pragma once

#include "frames/CardFrame.h"
#include "frames/ReportFormatBar.h"

#include <memory>

class CAnnotationBarHolder;
class CAudioBarHolder;
class CFormatBarHolder;
class CReportPanel;
class CEditReport;

class CReportFrame : public CCardFrame, public CFormatBarOwner
{
public:
    // The version of the bar layout these frames write; another one is not read.
    static constexpr const char* kReportFrameVersion = "510300";

    CReportFrame();
    ~CReportFrame() override;

    BOOL IsTranscription() const { return m_transcription; }
    CReportPanel* GetReportPanel() const;

    // The bars; null for a bar the frame does not have.
    CFormatBarHolder* GetFormattingBar() const { return m_pFormattingBar.get(); }
    CAudioBarHolder* GetAudioBar() const { return m_pAudioBar.get(); }
    CAnnotationBarHolder* GetAnnotationBar() const { return m_pAnnotationBar.get(); }
    void ShowAudioBar(BOOL show = TRUE);
    void ShowAnnotationBar(BOOL show);
    void ShowFormattingBar(BOOL show);
    // The alignments read at creation (1 top-docked, 2 side-docked, 3 floating).
    int GetFormattingAlign() const { return m_formattingAlign; }
    int GetAudioAlign() const { return m_audioAlign; }
    int GetAnnotationAlign() const { return m_annotationAlign; }

    // The shown flags; they follow the bars whenever an update rule runs.
    BOOL m_formattingShown = TRUE;
    BOOL m_audioBarShown = TRUE;
    BOOL m_annotationBarShown = TRUE;

    // The card frame's hooks.
    void EnableBarReorientation(BOOL enable) override;
    void LoadBarSettings() override;
    void SaveBarState() override;
    void LoadBarState() override;
    void OnHideCard() override;
    void OnShowCard() override;
    void RefreshBars(int value) override;
    void UpdateBars() override;
    void SetToolTips(BOOL on) override;

    LRESULT OnFormatBarNotify(int code, CHARFORMAT* format) override;

protected:
    explicit CReportFrame(BOOL transcription);
    BOOL OnCreate() override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Transcription frame: the card closes into standby.
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenus();
    // The shown flags from the bars' visibility.
    void TakeShownFlags();
    // The editor the format and edit commands act on: the card's focused section editor.
    CEditReport* GetEditor() const;
    BOOL OnCommand(UINT id) override;
    BOOL OnUpdate(UINT id, CCmdUI& ui) override;
    // The report commands' first question.
    static BOOL MayChangeReport();

    BOOL m_transcription = FALSE;
    int m_formattingAlign = 1;
    int m_audioAlign = 1;
    int m_annotationAlign = 1;
    std::unique_ptr<CFormatBarHolder> m_pFormattingBar;
    std::unique_ptr<CAudioBarHolder> m_pAudioBar;
    std::unique_ptr<CAnnotationBarHolder> m_pAnnotationBar;
};

class CTranscribeFrame : public CReportFrame
{
public:
    CTranscribeFrame();
};
