// The blocks below the report proper on the report card: one per addendum, with its dictation
// button, "Normal" box, state radios, author and date fields, text and note editors; and one
// per external report, read-only.
#pragma once

#include "platform/WinTypes.h"

#include <QRect>

#include <array>
#include <memory>
#include <string>

class CEditReport;
class CExternalReport;
class CReportInterpretation;
class CReportPanel;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Control ids of an addendum block: its number plus these.
constexpr int kBlockTextId = 7000;
constexpr int kBlockNoteId = 7100;
constexpr int kBlockDictationId = 7200;
constexpr int kBlockNormalId = 7300;
constexpr int kBlockFirstRadioId = 7400; // +7500, +7600, +7700
constexpr int kBlockExternalId = 7800;
constexpr int kBlockAuthorId = 8000;
constexpr int kBlockFirstDateId = 8100; // +8200 .. +8500

// A section's label line, word count and editor rectangles.
struct CSectionRects {
    std::string wordCount;
    QRect label;
    QRect count;
    QRect editor;
};

// Month, day, year, hour, minute as the date fields show them.
struct CDateTimeRecord {
    std::array<int, 5> values {};
};

// The author combo box and the five date fields of an editable interpretation.
struct CAuthorControls {
    ~CAuthorControls();
    QComboBox* author = nullptr;
    std::array<QLineEdit*, 5> dates {};
    QRect block;
    std::array<QRect, 5> dateRects;
    QRect authorRect;
};

class CInterpretationView
{
public:
    explicit CInterpretationView(CReportInterpretation* interpretation);
    virtual ~CInterpretationView();
    CInterpretationView(const CInterpretationView&) = delete;
    CInterpretationView& operator=(const CInterpretationView&) = delete;

    // The controls as hidden children of the panel; FALSE when an editor failed.
    BOOL Create(CReportPanel* panel);
    // Nothing in it yet: "CREATED", no text, figures or dictation.
    BOOL IsBlank() const;

    CReportPanel* GetPanel() const { return m_pPanel; }
    CReportInterpretation* GetInterpretation() const { return m_pInterpretation; }
    int GetNumber() const { return m_number; }

    CReportInterpretation* m_pInterpretation;
    int m_number;
    CReportPanel* m_pPanel = nullptr;

    std::string m_keyImagesText;
    QRect m_keyImagesRect;
    std::string m_dictationText;
    QRect m_dictationRect;
    BOOL m_hasDictation = FALSE;
    QPushButton* m_pDictation = nullptr;

    std::string m_radiologistText;
    std::string m_reportDateText;
    CDateTimeRecord m_dateTime;
    std::unique_ptr<CAuthorControls> m_pAuthor;
    std::string m_approvedByText;
    std::string m_approvalDateText;
    QRect m_headerRect;
    int m_lineHeight = 0;
    int m_approvalHeight = 0;
    int m_leftTextWidth = 0;

    std::array<QRadioButton*, 4> m_radios {};
    int m_chosenState = 0;
    QRect m_radioGroup;
    QRect m_firstRadio;

    QCheckBox* m_pNormal = nullptr;
    QRect m_normalRect;
    QRect m_normalFrame;
    BOOL m_normal = FALSE;

    CEditReport* m_pText = nullptr;
    long m_textSelStart = 0;
    long m_textSelEnd = 0;
    CSectionRects m_textSection;
    CEditReport* m_pNote = nullptr;
    long m_noteSelStart = 0;
    long m_noteSelEnd = 0;
    CSectionRects m_noteSection;
};

class CExternalReportView
{
public:
    explicit CExternalReportView(CExternalReport* report);
    virtual ~CExternalReportView();
    CExternalReportView(const CExternalReportView&) = delete;
    CExternalReportView& operator=(const CExternalReportView&) = delete;

    BOOL Create(CReportPanel* panel);

    CExternalReport* m_pReport;
    int m_number;
    CReportPanel* m_pPanel = nullptr;
    std::string m_radiologistText;
    std::string m_reportDateText;
    std::string m_approvedByText;
    std::string m_approvalDateText;
    QRect m_headerRect;
    int m_lineHeight = 0;
    int m_approvalHeight = 0;
    QRect m_sideRect;
    CSectionRects m_section;
    CEditReport* m_pEditor = nullptr;
};
