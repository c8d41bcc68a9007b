// The header strip of one study in a study panel: the patient's name, the study date and the
// modality on the caption colours. While the mouse is over it a copy shows the whole text in a
// popup of its own.
#pragma once

#include "platform/WinTypes.h"

#include <QWidget>

#include <string>

class CDcvStudy;
class CStudyPanel;

class CStudyHeader : public QWidget
{
public:
    // A header with an owner is a child of the owner's viewport; without one it is a hover copy.
    CStudyHeader(CDcvStudy* study, CStudyPanel* owner, QWidget* parent);
    ~CStudyHeader() override;
    CStudyHeader(const CStudyHeader&) = delete;
    CStudyHeader& operator=(const CStudyHeader&) = delete;

    CDcvStudy* GetStudy() const { return m_pStudy; }
    const void* GetPanel() const { return m_pOwner; }
    BOOL IsHoverCopy() const { return m_pOwner == nullptr; }
    CStudyHeader* GetHoverCopy() const { return m_pHoverCopy; }

    // "name\ndate - modality", empty values as their bracketed defaults.
    static std::string FormatText(
        const std::string& name, const std::string& date, const std::string& modality);
    const std::string& GetText() const { return m_text; }
    void MeasureText();
    int GetTextWidth() const { return m_textWidth; }
    int GetTextHeight() const { return m_textHeight; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The copy shows while the pointer is over it (or over the header before it shows): the
    // header holds the mouse meanwhile, so the copy appearing under the pointer (which takes
    // the pointer from the header on a real display) does not end it.
    void TrackHover(QPoint screen);
    void ShowHoverCopy();
    // Later: from within an event of the copy itself.
    void DestroyHoverCopy(bool later = false);

    CDcvStudy* m_pStudy;
    CStudyPanel* m_pOwner;
    std::string m_text;
    int m_textWidth = 0;
    int m_textHeight = 0;
    CStudyHeader* m_pHoverCopy = nullptr;
    CStudyHeader* m_pSource = nullptr; // of a hover copy: the header it copies
};
