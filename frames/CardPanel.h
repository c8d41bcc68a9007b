// A card beside the viewer that holds image panels (thumbnails, inserted images, report figures,
// transcription). An image panel inside one takes the card's panel kind.
// Least interface until the cards are built: a widget with the card's kind.
#pragma once

#include <QWidget>

class CCardPanel : public QWidget
{
public:
    explicit CCardPanel(int kind, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_kind(kind)
    {
    }
    int GetKind() const { return m_kind; }

private:
    int m_kind;
};
