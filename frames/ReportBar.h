// The Report bar of the main frame: the dictation's play, record and delete buttons, its
// position as a slider and in seconds, the report state, "Send" and "Full"; docked at the top
// or bottom it carries a caption band with the study's title.
#pragma once

#include "frames/DialogBar.h"

class CAudioBarHolder;
class CT3Edit;
class CT3Slider;
class QComboBox;

// The tick frequency of a dictation slider for a length in ms.
int DictationTickFrequency(int lengthMs);
// The seconds shown for a position in ms: rounded, at least 1 for any position above 0.
int DictationSeconds(int positionMs);

class CReportBar : public CT3DialogBar
{
public:
    CReportBar(CAudioBarHolder* holder, int orientation);
    void ShowLength(int lengthMs);
    void ShowPosition(int positionMs);
    // The caption band's texts; repainted only when they changed.
    void SetCaption(const std::string& title, const std::string& subtitle);
    BOOL HasCaptionBand() const { return m_band; }
    QRect GetBandRect() const;
    CT3Slider* GetSlider() const { return m_pSlider; }
    CT3Edit* GetSecondsEdit() const { return m_pSeconds; }

    BOOL OnBarCommand(UINT id, UINT notification) override;
    void OnBarScroll(UINT id, int code) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CAudioBarHolder* m_pAudio;
    CT3Slider* m_pSlider;
    CT3Edit* m_pSeconds;
    QComboBox* m_pStates;
    BOOL m_band = FALSE;
    std::string m_title = " Report";
    std::string m_subtitle;
};
