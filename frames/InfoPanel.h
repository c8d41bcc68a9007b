// The "Info" card: one "name: value" line per attribute of the image current in the active
// image panel, for the attributes the tag-name map lists.
#pragma once

#include "viewer/CardPanel.h"

#include <string>

class CDcvImage;

// Values longer than this are shown as their head, a gap mark and their tail.
constexpr std::size_t kInfoValueLimit = 256;
std::string ShortenInfoValue(const std::string& value);

class CInfoPanel : public CCardPanel
{
public:
    CInfoPanel();

    void AttachFrame(CCardFrame* frame) override;
    void UpdateCaption();
    void BuildText();
    // Takes the application's active image when it changed, and repaints.
    void Refresh();
    // Forgets the image: it is going away.
    void Reset();
    void RefreshCard(UINT hint = 0) override;

    const std::string& GetText() const { return m_text; }
    const RECT& GetTextRect() const { return m_textRect; }
    CDcvImage* GetImage() const { return m_pImage; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void DrawText(class QPainter& painter);

    std::string m_text;
    RECT m_textRect {};
    CDcvImage* m_pImage = nullptr;
};
