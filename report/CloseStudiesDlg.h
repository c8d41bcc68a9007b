// The "Close studies" dialog: before the open studies close, one row per study whose report
// needs a decision, with what may become of it (delete the locally saved report, save it
// locally, send it, set its proposed status). The dialog only edits the entries' choices; the
// application carries them out after "OK".
#pragma once

#include "platform/WinTypes.h"

#include <QDialog>
#include <QFrame>

#include <array>
#include <vector>

class CDcvStudy;
class QCheckBox;
class QLabel;
class QScrollBar;

// One study, as the application fills it and the dialog edits it.
struct CCloseStudyEntry {
    CDcvStudy* study = nullptr;
    int row = -1; // its row in the strip; -1 while not shown
    int hasLocalFile = 0;
    int canDeleteLocal = 0;
    int deleteLocal = 0;
    int canSaveLocal = 0;
    int saveLocal = 0;
    int send = 0;
    int canSend = 0;
    int setStatus = 0;
    int canSetStatus = 0;
    int sendIndependent = 1; // 0: "Set Status" sends the report and takes "Send Report" over
    int proposedStatus = 0;  // 20, 50, 60, 80 or 100
};

// Check box ids of row r.
constexpr int kIdDeleteLocalBox = 3300;
constexpr int kIdSaveLocalBox = 3400;
constexpr int kIdSendBox = 3500;
constexpr int kIdSetStatusBox = 3600;
constexpr int kIdCloseStudiesStrip = 3692;
// "Ignore changes".
constexpr int kCloseIgnoreChanges = 7;

class CCloseStudiesDlg;

// The scrolling strip of rows inside the dialog.
class CStudyReportStrip : public QFrame
{
public:
    static constexpr int kMostRows = 100;

    CStudyReportStrip(CCloseStudiesDlg* dialog, std::vector<CCloseStudyEntry>* entries);

    // Returns the content height in pixels.
    int SetUnitSize(int width, int height);
    void Populate();
    void Layout(int offset, BOOL enable);
    int GetRowCount() const { return m_rowCount; }
    // The check box of an id (3300 + r ...); null when the row does not show it.
    QCheckBox* GetBox(int id) const;
    QScrollBar* GetScrollBar() const { return m_pScroll; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Row {
        QLabel* name = nullptr;
        std::array<QCheckBox*, 4> boxes {}; // delete, save, send, set status
    };
    void WriteChoices(int row);
    void ReadChoices(int row);
    void OnBoxClicked(int row, int which);
    void OnScroll(int position);
    int ClientWidth() const;

    CCloseStudiesDlg* m_pDialog;
    std::vector<CCloseStudyEntry>* m_pEntries;
    std::vector<Row> m_rows;
    QScrollBar* m_pScroll = nullptr;
    int m_rowCount = 0;
    int m_unitWidth = 10;
    int m_unitHeight = 10;
    int m_offset = 0;
    BOOL m_initialized = FALSE;
};

class CCloseStudiesDlg : public QDialog
{
public:
    // The entries stay the caller's.
    explicit CCloseStudiesDlg(std::vector<CCloseStudyEntry>* entries, QWidget* parent = nullptr);

    CStudyReportStrip* GetStrip() const { return m_pStrip; }

private:
    std::vector<CCloseStudyEntry>* m_pEntries;
    CStudyReportStrip* m_pStrip = nullptr;
};
