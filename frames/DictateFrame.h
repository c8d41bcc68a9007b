// The dictation card's frame: one fixed dictation bar (play, record, state, send, reload) over
// the small panel that follows the active study. The frame keeps the size its bar gives it, is
// neither minimised nor maximised, and closing it puts the program into standby.
#pragma once

#include "frames/CardFrame.h"

#include <memory>

class CDictationBarHolder;
class QEvent;

class CDictateFrame : public CCardFrame
{
public:
    static constexpr const char* kDictateFrameVersion = "390103";

    CDictateFrame();
    ~CDictateFrame() override;

    CDictationBarHolder* GetTranscriptionBar() const { return m_pDictationBar.get(); }
    CDictationBarHolder* GetDictationBar() const { return m_pDictationBar.get(); }
    int GetBarAlign() const { return m_barAlign; }
    BOOL IsBarShown() const { return m_barShown; }
    // The size the bar gives the frame; -1 before creation.
    int GetFixedWidth() const { return m_fixedWidth; }
    int GetFixedHeight() const { return m_fixedHeight; }

    void EnableBarReorientation(BOOL enable) override;
    void LoadBarSettings() override;
    void SaveBarState() override;
    void LoadBarState() override;
    void OnHideCard() override;
    void OnShowCard() override;
    void RefreshBars(int value) override;
    void UpdateBars() override;
    void SetToolTips(BOOL on) override;
    QSize MinimumTrackSize() const override { return QSize(1, 1); }

    // "&Close" and the close box: the program goes into standby, then the card closes.
    void OnClose();

protected:
    BOOL OnCreate() override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    BOOL OnCommand(UINT id) override;
    BOOL OnUpdate(UINT id, CCmdUI& ui) override;

    BOOL m_barShown = TRUE;
    int m_barAlign = 1;
    std::unique_ptr<CDictationBarHolder> m_pDictationBar;
    int m_fixedWidth = -1;
    int m_fixedHeight = -1;
};

// The dictation and transcription frames' answer to a minimise or maximise: the window goes
// back to its normal state. TRUE when the event was such a change.
BOOL RefuseMinimiseOrMaximise(QWidget* frame, QEvent* event);
// Their close: asks the collaboration, enters standby and, when that worked, closes the card.
void CloseCardIntoStandby(CCardFrame* frame);
