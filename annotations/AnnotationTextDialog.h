// The dialog in which annotation texts and pointer captions are typed, offering the
// application's history of earlier texts; "Delete" takes the shown text out of the history.
#pragma once

#include "platform/WinTypes.h"

#include <QDialog>
#include <string>

class QComboBox;
class CImageTile;

class CAnnotationTextDialog : public QDialog
{
public:
    CAnnotationTextDialog(QWidget* parent, const std::string& text);
    // The text as entered.
    std::string GetText() const;
    void OnDelete();
    QComboBox* GetCombo() const { return m_pCombo; }

    BOOL m_historyShown = FALSE;

private:
    QComboBox* m_pCombo = nullptr;
};

// Runs the dialog for an annotation of the tile (over the tile's view when it has one). On OK
// the text becomes the one entered and joins the history; false when cancelled.
BOOL EditAnnotationText(CImageTile* tile, std::string& text);
