// A report or transcription figure shown in an image panel: the figure's view state and the
// panel that shows it, tied together for as long as the figure stays in its card.
#pragma once

class CImagePanel;
class CImageViewState;

class CReportImageLink
{
public:
    // The image panel's kind says what the figure is: 5 a report figure, 6 a transcription.

    // Registers itself with the view state when the panel's kind is one of the two. The link
    // owns the panel from here on.
    CReportImageLink(CImageViewState* state, CImagePanel* panel, int value);
    virtual ~CReportImageLink();
    CReportImageLink(const CReportImageLink&) = delete;
    CReportImageLink& operator=(const CReportImageLink&) = delete;

    // The panel's current display becomes the figure's state; FALSE when nothing was taken.
    bool CaptureCurrentTile();

    // The figure left the report and its state is going; the panel stays until the card drops
    // the item.
    void ForgetViewState();

    // The panel leaves with a drag: the link no longer destroys it.
    CImagePanel* ReleasePanel()
    {
        CImagePanel* panel = m_pImagePanel;
        m_pImagePanel = nullptr;
        return panel;
    }

    CImageViewState* GetViewState() const { return m_pViewState; }
    CImagePanel* GetImagePanel() const { return m_pImagePanel; }
    int GetValue() const { return m_value; }

private:
    int m_value; // kept for the card that made the link
    CImageViewState* m_pViewState;
    CImagePanel* m_pImagePanel;
};
