// The dictation bars: the report frames' Audio bar, the dictation frame's transcription bar and
// the main frame's Report bar. Each plays, records and deletes the rest of the dictation and
// shows its position as a slider and in seconds; the report bars also change the report's
// state, and the main frame's, docked at the top or bottom, carries a caption band with the
// study's title.
#pragma once

#include "frames/DialogBar.h"

#include <QComboBox>

#include <string>
#include <vector>

class CAudioBarHolder;
class CReportBarHolderBase;
class CT3Edit;
class CT3Slider;

// The tick frequency of a dictation slider for a length in ms.
int DictationTickFrequency(int lengthMs);
// The seconds shown for a position in ms: rounded, at least 1 for any position above 0.
int DictationSeconds(int positionMs);

// The play, record and delete-rest buttons, the position slider and the seconds edit of a
// dictation bar, and what they do.
class CDictationControls
{
public:
    CDictationControls(CT3DialogBar* bar, CAudioBarHolder* holder);
    void ShowLength(int lengthMs);
    void ShowPosition(int positionMs);
    // The seconds edit's notices; TRUE when the command was the edit's.
    BOOL OnCommand(UINT id, UINT notification);
    void OnScroll(UINT id);
    CT3Slider* GetSlider() const { return m_pSlider; }
    CT3Edit* GetSecondsEdit() const { return m_pSeconds; }

private:
    CAudioBarHolder* m_pHolder;
    CT3Slider* m_pSlider;
    CT3Edit* m_pSeconds;
};

// The report states an interpretation may be given (0 the report itself, above 0 an addendum);
// "Final" only while final reports may be made here.
std::vector<std::string> ReportStatesOf(int interpretation, BOOL finalAllowed);

// The report state combo: the interpretation's current state and the later ones.
class CReportCombo : public QComboBox
{
public:
    CReportCombo(CReportBarHolderBase* holder, CT3DialogBar* bar);
    // Lists the interpretation's states from the first one and selects it; a first state outside
    // the list leaves it empty (first state -1).
    void Fill(int interpretation, int firstState);
    // Selects a state of the list; nothing for one not listed.
    void SelectState(int stateIndex);
    int GetFirstState() const { return m_firstState; }
    int GetInterpretation() const { return m_interpretation; }

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void OnChosen(int index);

    CReportBarHolderBase* m_pHolder;
    CT3DialogBar* m_pBar;
    int m_firstState = -1;
    int m_interpretation = 0;
};

// A bar with the report state combo.
class CReportBarBase : public CT3DialogBar
{
public:
    CReportBarBase(CReportBarHolderBase* holder, int orientation);
    CReportCombo* GetReportCombo() const { return m_pCombo; }

private:
    CReportCombo* m_pCombo;
};

class CReportBar : public CReportBarBase
{
public:
    CReportBar(CReportBarHolderBase* holder, int orientation);
    void ShowLength(int lengthMs) { m_controls.ShowLength(lengthMs); }
    void ShowPosition(int positionMs) { m_controls.ShowPosition(positionMs); }
    CDictationControls* GetControls() { return &m_controls; }
    // The caption band's texts; repainted only when they changed.
    void SetCaption(const std::string& title, const std::string& subtitle);
    BOOL HasCaptionBand() const { return m_band; }
    QRect GetBandRect() const;
    const std::string& GetCaptionTitle() const { return m_title; }
    const std::string& GetCaptionSubtitle() const { return m_subtitle; }
    CT3Slider* GetSlider() const { return m_controls.GetSlider(); }
    CT3Edit* GetSecondsEdit() const { return m_controls.GetSecondsEdit(); }

    BOOL OnBarCommand(UINT id, UINT notification) override;
    void OnBarScroll(UINT id, int code) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CDictationControls m_controls;
    BOOL m_band = FALSE;
    std::string m_title = " Report";
    std::string m_subtitle;
};

class CTranscriptionBar : public CReportBarBase
{
public:
    CTranscriptionBar(CReportBarHolderBase* holder, int orientation);
    CDictationControls* GetControls() { return &m_controls; }
    BOOL OnBarCommand(UINT id, UINT notification) override;
    void OnBarScroll(UINT id, int code) override;

private:
    CDictationControls m_controls;
};

class CAudioBar : public CT3DialogBar
{
public:
    CAudioBar(CAudioBarHolder* holder, int orientation);
    CDictationControls* GetControls() { return &m_controls; }
    BOOL OnBarCommand(UINT id, UINT notification) override;
    void OnBarScroll(UINT id, int code) override;

private:
    CAudioBarHolder* m_pAudio;
    CDictationControls m_controls;
};
