// The control dialog at the top of the print card: the print road (a system printer or a DICOM
// printer), the settings of each road, the drop mode of the page and the commands "Preview",
// "Settings", "Print", "Cancel", "Delete" and "Clear all".
#pragma once

#include "print/DicomPrintSettings.h"

#include <QWidget>

#include <string>

class CIntRangeEdit;
class CPrintPanel;
class QAbstractButton;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QToolButton;

class CPrintControlDlg : public QWidget
{
public:
    // Control ids, the dialog's object names.
    enum : int {
        kWindowsId = 3400,
        kDicomId = 3401,
        kPreviewId = 3402,
        kPrinterListId = 3171,
        kSettingsId = 3404,
        kDeleteId = 3408,
        kClearAllId = 3409,
        kPrintId = 3405,
        kCancelId = 3406,
        kColumnsId = 3411,
        kColumnsSpinId = 3413,
        kRowsId = 3410,
        kRowsSpinId = 3412,
        kLayoutId = 3444,
        kSingleId = 3415,
        kSeriesId = 3416,
        kStudyId = 3689,
        kPromptId = 3417,
    };

    CPrintControlDlg(CPrintPanel* panel, QWidget* parent);
    ~CPrintControlDlg() override;

    void OnInitDialog();
    void UpdateControls();

    int GetColumns();
    int GetRows();
    void SetColumns(int n);
    void SetRows(int n);
    int GetGridMaximum() const { return 8; }
    int GetDropMode() const;
    void SetDropMode(int mode);

    // The printers of the printer configuration, the first selected and its settings loaded.
    void FillPrinters();
    std::string GetSelectedPrinter() const;
    // The selected name and its occurrence among entries of that name; empty when none.
    std::string GetSelectedPrinterText() const;
    bool SelectPrinterFromText(const std::string& text);
    void ClearLists();
    bool IsDicomRoad() const;
    void SetRoad(bool dicom);

    // ---- Commands ----
    void OnWindows();
    void OnDicom();
    void OnPreview();
    void OnSettings();
    void OnPrint();
    void OnCancel();
    void OnDelete();
    void OnClearAll();
    void OnPrinterChanged();
    // An up-down's notification: the edit moves by minus delta; the answer is 0.
    long OnDeltaPos(int spinId, int delta);
    // Images still loading: asks whether to print anyway; false ends the command.
    bool ConfirmIncompleteImages();

    CDprChoiceItem& GetLayoutItem() { return m_layoutItem; }
    CPrintPanel* GetPanel() const { return m_pPanel; }
    // The control of an id; null for none.
    QWidget* GetControl(int id) const;
    CIntRangeEdit* GetColumnsEdit() const { return m_pColumns; }
    CIntRangeEdit* GetRowsEdit() const { return m_pRows; }
    QComboBox* GetPrinterList() const { return m_pPrinters; }
    QComboBox* GetLayoutList() const { return m_pLayouts; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The Windows road (true) or the DICOM road (false) of the print command.
    void PrintOnPrinter(bool preview);
    void PrintOnDicomPrinter();
    void EnableWindowsGroup(bool enable);
    void EnableDicomGroup(bool enable);
    // Inserts the name where the list, sorted without regard to case, keeps it.
    void AddPrinter(const std::string& name);

    CPrintPanel* m_pPanel;
    QRadioButton* m_pWindows = nullptr;
    QRadioButton* m_pDicom = nullptr;
    QPushButton* m_pPreview = nullptr;
    QComboBox* m_pPrinters = nullptr;
    QPushButton* m_pSettings = nullptr;
    QPushButton* m_pDelete = nullptr;
    QPushButton* m_pClearAll = nullptr;
    QPushButton* m_pPrint = nullptr;
    QPushButton* m_pCancel = nullptr;
    CIntRangeEdit* m_pColumns = nullptr;
    CIntRangeEdit* m_pRows = nullptr;
    QWidget* m_pColumnsSpin = nullptr;
    QWidget* m_pRowsSpin = nullptr;
    QLabel* m_pColumnsLabel = nullptr;
    QLabel* m_pRowsLabel = nullptr;
    QComboBox* m_pLayouts = nullptr;
    QLabel* m_pLayoutLabel = nullptr;
    QRadioButton* m_pDropButtons[4] = {}; // Single, Series, Study, Prompt
    CDprChoiceItem m_layoutItem { "DisplayFormat", std::string() };
};
