// The addendum and external report blocks of the report card.
#include "report/InterpretationView.h"

#include "report/EditReport.h"
#include "report/Report.h"
#include "report/ReportPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

namespace
{

// The position in this list is the index Create hands to OnInterpretationRadio, so reordering the
// captions changes what a click reports.
const char* const kAddendumRadioCaptions[] = { "Read", "Dictated", "Preliminary", "Final" };

} // namespace

CAuthorControls::~CAuthorControls()
{
    // Deleting a null pointer does nothing, and a deleted Qt widget takes itself off its parent,
    // so the parent does not free it again.
    delete author;
    for (QLineEdit* edit : dates)
        delete edit;
}

// The index is copied so the block can still look up its record by number after the record object
// has been replaced. A null record gives number 0.
CInterpretationView::CInterpretationView(CReportInterpretation* interpretation)
    : m_pInterpretation(interpretation)
    , m_number(interpretation ? interpretation->m_index : 0)
{
}

CInterpretationView::~CInterpretationView()
{
    m_pAuthor.reset();
    delete m_pText;
    delete m_pNote;
    delete m_pNormal;
    for (QRadioButton* radio : m_radios)
        delete radio;
    delete m_pDictation;
}

// On FALSE the controls made so far stay in their members, and the destructor frees them.
BOOL CInterpretationView::Create(CReportPanel* panel)
{
    m_pPanel = panel;
    const int number = m_number;
    const int w = panel->GetButtonWidth();
    const int h = panel->GetButtonHeight();
    // The cast is unchecked: the kind passed to MakeButton has to match the class named here.
    m_pDictation = static_cast<QPushButton*>(
        panel->MakeButton(number + kBlockDictationId, "", CReportPanel::kPush));
    m_pDictation->setGeometry(0, 0, w, h);
    // The handler captures the panel and the number, not this block, and the connection ends when
    // the panel is destroyed.
    QObject::connect(m_pDictation, &QPushButton::clicked, panel,
        [panel, number] { panel->OnDictationButton(number); });
    m_pNormal = static_cast<QCheckBox*>(
        panel->MakeButton(number + kBlockNormalId, "Normal", CReportPanel::kCheck));
    m_pNormal->setGeometry(0, 0, w, h);
    QObject::connect(m_pNormal, &QCheckBox::clicked, panel,
        [panel, number] { panel->OnNormalClickedBox(number); });
    for (int i = 0; i < 4; ++i) {
        // Radio ids are 100 apart, so block numbers must differ by less than 100: the second radio
        // of block 5 has the id the first of block 105 would get.
        m_radios[static_cast<std::size_t>(i)] = static_cast<QRadioButton*>(
            panel->MakeButton(number + kBlockFirstRadioId + 100 * i, kAddendumRadioCaptions[i],
                CReportPanel::kRadio));
        m_radios[static_cast<std::size_t>(i)]->setGeometry(
            10, 10, panel->GetRadioWidth(), panel->GetRadioHeight());
        QObject::connect(m_radios[static_cast<std::size_t>(i)], &QRadioButton::clicked, panel,
            [panel, number, i] { panel->OnInterpretationRadio(number, i); });
    }
    // The group is at least 120 high: a radio height of 20 gives 100 and is raised to 120, while
    // 30 gives 140.
    m_radioGroup = QRect(0, 0, w, std::max(4 * panel->GetRadioHeight() + 20, 120));
    m_pText = panel->CreateSectionEditor(number + kBlockTextId);
    if (!m_pText)
        return FALSE;
    m_pText->SetKind(kSectionAddendum, this);
    m_pNote = panel->CreateSectionEditor(number + kBlockNoteId);
    if (!m_pNote)
        return FALSE;
    m_pNote->SetKind(kSectionAddendumNote, this);
    m_pNote->SetRichFormatting(FALSE);
    return TRUE;
}

BOOL CInterpretationView::IsBlank() const
{
    // Looked up again: a served answer may have replaced the record this block was made for.
    const CReport* report = m_pPanel ? m_pPanel->GetReport() : nullptr;
    const CReportInterpretation* it = report ? report->FindInterpretation(m_number) : nullptr;
    // Blank takes all four: still in state CREATED, no text, no figures and no sound. A record
    // that can't be found counts as not blank.
    return it && it->m_state == "CREATED" && it->m_textPlain.empty() && it->m_figures.empty()
            && it->m_soundLength == 0
        ? TRUE
        : FALSE;
}

CExternalReportView::CExternalReportView(CExternalReport* report)
    : m_pReport(report)
    , m_number(report ? report->m_index : 0)
{
}

CExternalReportView::~CExternalReportView() { delete m_pEditor; }

BOOL CExternalReportView::Create(CReportPanel* panel)
{
    m_pPanel = panel;
    m_sideRect = QRect(0, 0, panel->GetButtonWidth(), 120);
    m_pEditor = panel->CreateSectionEditor(m_number + kBlockExternalId);
    if (!m_pEditor)
        return FALSE;
    // An external report belongs to no interpretation block, so its editor gets no section kind
    // and a null owner.
    m_pEditor->SetKind(kSectionNone, nullptr);
    return TRUE;
}
