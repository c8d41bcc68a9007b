// The "Opened studies" dialog: which of the open studies a dictation belongs to. One row per
// candidate study, a radio button and eight columns of its facts, laid out at run time to fill
// the width of a scrolling list.
#pragma once

#include "frames/QBDialog.h"

#include <array>
#include <string>
#include <vector>

class CDcvStudy;
class QLabel;
class QRadioButton;
class QScrollBar;
class COpenedStudiesDlg;

constexpr int kOpenedStudyColumns = 8;

// One candidate study, made by the caller; the list makes its controls.
class COpenedStudyRow
{
public:
    explicit COpenedStudyRow(CDcvStudy* study, bool preselect = false)
        : m_pStudy(study)
        , m_preselect(preselect)
    {
    }
    ~COpenedStudyRow();
    COpenedStudyRow(const COpenedStudyRow&) = delete;
    COpenedStudyRow& operator=(const COpenedStudyRow&) = delete;

    // The texts of the eight columns.
    std::array<std::string, kOpenedStudyColumns> GetTexts() const;

    CDcvStudy* m_pStudy;
    bool m_preselect;
    QRadioButton* m_pRadio = nullptr;
    std::array<QLabel*, kOpenedStudyColumns> m_texts {};
};

class COpenedStudiesList : public QWidget
{
public:
    static constexpr int kMaxRows = 100;
    static constexpr int kFirstRadioId = 3300;

    COpenedStudiesList(COpenedStudiesDlg* dialog, const std::vector<COpenedStudyRow*>& rows);

    // Returns the height the rows need.
    int SetCellSize(int widthUnit, int heightUnit);
    void Build();
    void LayoutRows(int position);
    void UpdateChecks();
    void OnRowCommand(int id);
    void OnVScroll(int action, int trackPosition);

    int GetRowCount() const { return m_rowCount; }
    int GetColumnX(int column) const { return m_columnX[column]; }
    int GetColumnWidth(int column) const { return m_columnWidth[column]; }
    int GetGap() const { return m_gap; }
    int GetRadioWidth() const { return m_radioWidth; }
    BOOL IsScrolling() const { return m_scrolling; }
    QScrollBar* GetScrollBar() const { return m_pScrollBar; }
    int GetClientWidth() const;
    int GetClientHeight() const;

protected:
    void mousePressEvent(class QMouseEvent* event) override;

private:
    void ShareWidths(int space);

    COpenedStudiesDlg* m_pDialog;
    std::vector<COpenedStudyRow*> m_rows;
    int m_rowCount;
    BOOL m_scrolling = FALSE;
    int m_position = 0;
    int m_widthUnit = 0;
    int m_heightUnit = 0;
    int m_gap = 0;
    int m_rowHeight = 0;
    int m_radioWidth = 0;
    int m_radioX = 0;
    std::array<int, kOpenedStudyColumns> m_columnX {};
    std::array<int, kOpenedStudyColumns> m_columnWidth {};
    QScrollBar* m_pScrollBar = nullptr;
};

class COpenedStudiesDlg : public CQBDialog
{
public:
    static constexpr int kDialogId = 812;
    static constexpr int kListId = 3694;
    static constexpr const char* kHeaders[kOpenedStudyColumns] = { "Patient Name", "Patient ID",
        "Study Date", "Modality", "Accession No.", "Description", "Body Part", "Report Status" };

    explicit COpenedStudiesDlg(QWidget* parent = nullptr);
    ~COpenedStudiesDlg() override;

    // Takes the rows (not owned); no row is chosen.
    void SetStudyList(const std::vector<COpenedStudyRow*>& rows);
    // The chosen row's study; null when none is chosen.
    CDcvStudy* GetChosenStudy() const;
    int GetChosenIndex() const { return m_chosen; }
    void SetChosenIndex(int index) { m_chosen = index; }

    // Builds the list and the headers; the framework's own initialisation follows.
    BOOL OnInitDialog();
    void OnDestroy();
    // Places the header statics at the columns' x positions.
    void LayoutColumns(const std::array<int, kOpenedStudyColumns>& x);

    COpenedStudiesList* GetList() const { return m_pList; }
    int GetHeaderWidth(int column) const { return m_headerWidths[column]; }
    QLabel* GetHeader(int column) const { return m_headers[column]; }

private:
    std::vector<COpenedStudyRow*> m_rows;
    int m_chosen = -1;
    COpenedStudiesList* m_pList = nullptr;
    std::array<QLabel*, kOpenedStudyColumns> m_headers {};
    QRect m_headerRect;
    std::array<int, kOpenedStudyColumns> m_headerWidths {};
};
