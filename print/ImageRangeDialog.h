// The small dialog of the "Prompt" drop mode: which images of the dragged series join the print
// page, a range chosen by the user or the images the dragged panel shows ("Drop image(s) on
// top").
#pragma once

#include <QDialog>

class CImagePanel;
class CIntRangeEdit;
class QRadioButton;
class QToolButton;

class CImageRangeDialog : public QDialog
{
public:
    enum : int {
        kSelectRangeId = 3424,
        kOnTopId = 3425,
        kFromId = 3418,
        kToId = 3419,
        kFromSpinId = 3420,
        kToSpinId = 3421,
    };

    CImageRangeDialog(int count, CImagePanel* dragged, QWidget* owner);

    void OnInitDialog();
    // A radio button chosen: the edits follow and "PromptDropMode" is written.
    void OnChoice();
    long OnDeltaPos(int spinId, int delta);
    void OnOK();

    CIntRangeEdit* GetFromEdit() const { return m_pFrom; }
    CIntRangeEdit* GetToEdit() const { return m_pTo; }
    QRadioButton* GetSelectRangeButton() const { return m_pSelectRange; }
    QRadioButton* GetOnTopButton() const { return m_pOnTop; }

    // 1-based positions in the dragged panel's images.
    int m_first = 1;
    int m_last = 1;

private:
    int m_count;
    CImagePanel* m_pDragged;
    QRadioButton* m_pSelectRange = nullptr;
    QRadioButton* m_pOnTop = nullptr;
    CIntRangeEdit* m_pFrom = nullptr;
    CIntRangeEdit* m_pTo = nullptr;
    QWidget* m_pFromSpin = nullptr;
    QWidget* m_pToSpin = nullptr;
};
