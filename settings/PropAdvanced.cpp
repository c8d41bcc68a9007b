/*
 * Builds the Advanced page and moves its values between the controls, the sheet's record and the
 * application settings. Compression is held as a table with one entry per modality row, of which
 * the controls show one, so StoreShownRow has to run before m_row changes and ComputeSelection
 * after it. DisableInactiveControls then blanks and locks much of the page, so the table and the
 * packet size, not the controls, carry the values to OnOK. Thread priorities go another way: they
 * are read from the job schedulers and applied when their own dialog is accepted.
 */
#include "settings/PropAdvanced.h"

#include "app/AppDialogs.h"
#include "app/AppJobs.h"
#include "app/AppProfile.h"
#include "app/AppSettings.h"
#include "app/CustomizeSettings.h"
#include "app/ModalitySettings.h"
#include "app/OverlayFontSize.h"
#include "frames/BarControls.h"
#include "print/DicomPrintFolders.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "settings/DataExchange.h"
#include "settings/IntRangeEdit.h"
#include "settings/PropCustomize.h"
#include "settings/SpinButton.h"
#include "settings/ThreadPriorityDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

const char* const kPacketNames[10]
    = { "Auto", "4K", "8K", "16K", "32K", "64K", "128K", "256K", "512K", "1024K" };
const char* const kCompressionNames[3] = { "Uncompressed", "Compressed", "Auto" };
constexpr int kCompressionValues[3] = { 0, 1, 2 };
// The bounds come first, then the low priority bound in slot 6 (410) and the priority gap in slot
// 7 (60), the same order in which ReadSchedulerValues fills a chart.
constexpr int kDefaultValues[CThreadPriorityDlg::kValueCount]
    = { 10, 200, 300, 500, 600, 700, 410, 60 };

// The eight chart values of a scheduler; the defaults when it does not exist.
void ReadSchedulerValues(const CJobScheduler* scheduler, int values[])
{
    if (!scheduler) {
        std::copy(kDefaultValues, kDefaultValues + CThreadPriorityDlg::kValueCount, values);
        return;
    }
    for (int i = 0; i < CThreadPriorityDlg::kBoundCount; ++i)
        values[i] = scheduler->GetBound(i);
    values[6] = scheduler->GetLowPriorityBound();
    values[7] = scheduler->GetPriorityGap();
}

} // namespace

CPropAdvanced::CPropAdvanced()
    : CPropPage(kDialogId, "Advanced")
{
}

void CPropAdvanced::CreateControls()
{
    auto* layout = new QVBoxLayout(this);

    auto* download = new QGroupBox("Study data download", this);
    auto* downloadGrid = new QGridLayout(download);
    m_pModality = new QComboBox(download);
    m_pModality->setObjectName(QString::number(kModalityId));
    downloadGrid->addWidget(m_pModality, 0, 0);
    m_pUseDefault = new QCheckBox("Use default compression", download);
    m_pUseDefault->setObjectName(QString::number(kUseDefaultId));
    downloadGrid->addWidget(m_pUseDefault, 0, 1);
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(kCompressionNames[i], download);
        radio->setObjectName(QString::number(kFirstCompressionId + i));
        downloadGrid->addWidget(radio, 1, i);
        m_compressionRadios.push_back(radio);
    }
    layout->addWidget(download);

    auto* packets = new QGroupBox("Data packet size", this);
    auto* packetGrid = new QGridLayout(packets);
    // Two rows of five: button 7, "256K", lands in row 1, column 2 and gets the id 3307. The index
    // also selects the entry of kPacketSizes, so names and sizes must keep the same order.
    for (int i = 0; i < 10; ++i) {
        auto* radio = new QRadioButton(kPacketNames[i], packets);
        radio->setObjectName(QString::number(kFirstPacketId + i));
        packetGrid->addWidget(radio, i / 5, i % 5);
        m_packetRadios.push_back(radio);
    }
    layout->addWidget(packets);

    auto* numbers = new QGridLayout;
    auto addNumber = [&](int row, const char* before, const char* after, int id, int spinId,
                         CIntRangeEdit*& edit, CSpinButton*& spin) {
        numbers->addWidget(new QLabel(before, this), row, 0);
        edit = new CIntRangeEdit(this);
        edit->setObjectName(QString::number(id));
        numbers->addWidget(edit, row, 1);
        // The handler outlives this call, so it keeps its own copy of the edit's pointer. The step
        // arrives with the opposite sign to the one AddValue needs: a delta of -1 raises the
        // number by 1.
        CIntRangeEdit* target = edit;
        spin = new CSpinButton(this, spinId, [target](int delta) { target->AddValue(-delta); });
        numbers->addWidget(spin, row, 2);
        if (after)
            numbers->addWidget(new QLabel(after, this), row, 3);
    };
    addNumber(0, "Annotation font size:", nullptr, kFontSizeId, kFontSizeSpinId, m_pFontSize,
        m_pFontSizeSpin);
    addNumber(1, "Keep the last", "dicom print log files.", kLogCountId, kLogCountSpinId,
        m_pLogCount, m_pLogCountSpin);
    addNumber(2, "Keep the last", "text annotations.", kHistoryId, kHistorySpinId, m_pHistory,
        m_pHistorySpin);
    layout->addLayout(numbers);

    m_pCollabDirect = new QCheckBox("Connect to collaboration peer directly.", this);
    m_pCollabDirect->setObjectName(QString::number(kCollabDirectId));
    layout->addWidget(m_pCollabDirect);
    m_pThreadPriorities = new QPushButton("Adjust thread priorities", this);
    m_pThreadPriorities->setObjectName(QString::number(kThreadPrioritiesId));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_pThreadPriorities);
    buttonRow->addStretch(1);
    layout->addLayout(buttonRow);
    layout->addStretch(1);

    connect(m_pModality, &QComboBox::activated, this, [this] { OnSelectModality(); });
    connect(m_pThreadPriorities, &QPushButton::clicked, this, [this] { OnThreadPriorities(); });
}

void CPropAdvanced::ComputeSelection()
{
    // Row 0 holds the default itself and cannot refer to it, so the flag stays 0 there; in the
    // other rows -1 stands for the default. No button has the value -1, so such a row leaves
    // m_compressionIndex at -1 and no radio is chosen.
    m_useDefault = m_row != 0 && m_compress[m_row] == -1 ? 1 : 0;
    m_compressionIndex = -1;
    for (int i = 0; i < 3; ++i)
        if (kCompressionValues[i] == m_compress[m_row])
            m_compressionIndex = i;
    // 65536 gives index 5. A size that is not in kPacketSizes leaves the index at -1, and OnOK
    // then keeps the number as it was loaded.
    m_packetIndex = -1;
    for (int i = 0; i < 10; ++i)
        if (kPacketSizes[i] == m_packetSize)
            m_packetIndex = i;
}

BOOL CPropAdvanced::OnInitDialog()
{
    m_row = CModalitySettings::ValidRow(GetSheet() ? GetSheet()->GetModality() : 0);
    if (const CCustomizeSettings* record = GetRecord()) {
        std::copy(record->tables.dicomCompress.begin(), record->tables.dicomCompress.end(),
            m_compress.begin());
        m_packetSize = static_cast<int>(record->packetSize);
    }
    // The flag and indexes must be ready before the base call, as nothing after it in this method
    // moves them into the controls.
    ComputeSelection();
    CPropPage::OnInitDialog();
    FillModalityCombo(m_pModality);
    m_pModality->setCurrentIndex(m_row);

    m_pFontSize->SetRange(kOverlayFontSizeMin, kOverlayFontSizeMax, 2);
    m_pFontSize->SetValue(GetOverlayFontSize());
    m_pLogCount->SetRange(1, GetMaxDicomLogSize(), 3);
    m_pLogCount->SetValue(GetDicomLogSize());
    m_pHistory->SetRange(10, 99, 2);
    m_pHistory->SetValue(AppSettings().m_annotationHistoryLength);
    // "General" "CollabDirect": invite by a direct connection first.
    m_pCollabDirect->setChecked(AppProfile().GetProfileBool("General", "CollabDirect", FALSE));
    DisableInactiveControls();
    return TRUE;
}

void CPropAdvanced::DoDataExchange(CDataExchange& dx)
{
    DDX_Radio(dx, m_packetRadios, m_packetIndex);
    DDX_Check(dx, m_pUseDefault, m_useDefault);
    DDX_Radio(dx, m_compressionRadios, m_compressionIndex);
}

// Clears and locks the controls that cannot be changed here; the modality list, the font size and
// the priority button stay usable. UpdateData(FALSE) sets the buttons again from the indexes, so
// this has to follow each such call.
void CPropAdvanced::DisableInactiveControls()
{
    m_pUseDefault->setEnabled(false);
    m_pUseDefault->setChecked(false);
    for (const auto* group : { &m_compressionRadios, &m_packetRadios })
        for (QAbstractButton* radio : *group) {
            radio->setEnabled(false);
            // Qt ignores setChecked(false) on the checked button of an auto-exclusive group, so
            // the radios are cleared through the helper.
            SetRadioChecked(radio, false);
        }
    m_pCollabDirect->setEnabled(false);
    m_pCollabDirect->setChecked(false);
    for (QWidget* control : std::initializer_list<QWidget*> {
             m_pLogCount, m_pLogCountSpin, m_pHistory, m_pHistorySpin })
        control->setEnabled(false);
}

// Writes the last transferred choice into the current row. With no flag and no index, as after the
// controls were blanked, neither branch runs and the row keeps its value.
void CPropAdvanced::StoreShownRow()
{
    if (m_useDefault && m_row != 0)
        m_compress[m_row] = -1;
    else if (m_compressionIndex >= 0 && m_compressionIndex < 3)
        m_compress[m_row] = kCompressionValues[m_compressionIndex];
}

void CPropAdvanced::OnSelectModality()
{
    // The transfer and the store still concern the old row, although the combo box already shows
    // the new one; m_row changes only afterwards.
    UpdateData(TRUE);
    StoreShownRow();
    m_row = CModalitySettings::ValidRow(m_pModality->currentIndex());
    ComputeSelection();
    UpdateData(FALSE);
    DisableInactiveControls();
}

void CPropAdvanced::ResetToDefaults()
{
    m_row = CModalitySettings::ValidRow(GetSheet() ? GetSheet()->GetModality() : 0);
    // Row 0 gets "Auto" (2), the other rows get -1 to follow it, and packet size 0 is "Auto" as
    // well. The record sees this only in OnOK, and the font size is not touched.
    m_compress[0] = 2;
    for (int row = 1; row < kRows; ++row)
        m_compress[row] = -1;
    m_packetSize = 0;
    ComputeSelection();
    UpdateData(FALSE);
    m_pModality->setCurrentIndex(m_row);
    DisableInactiveControls();
}

void CPropAdvanced::OnOK()
{
    UpdateData(TRUE);
    if (m_packetIndex >= 0 && m_packetIndex < 10)
        m_packetSize = kPacketSizes[m_packetIndex];
    StoreShownRow();
    if (CCustomizeSettings* record = GetRecord()) {
        record->packetSize = static_cast<DWORD>(m_packetSize);
        std::copy(m_compress.begin(), m_compress.end(), record->tables.dicomCompress.begin());
    }
    // Making the folders object creates the print folders; the log count is not kept.
    {
        CDicomPrintFolders folders;
        (void)m_pLogCount->GetValue();
    }
    AppSettings().SetAnnotationHistoryLength(m_pHistory->GetValue());
    (void)m_pCollabDirect->isChecked();
    SetOverlayFontSize(m_pFontSize->GetValue());
}

void CPropAdvanced::OnThreadPriorities()
{
    CThreadPriorityDlg dialog(window());
    int left[CThreadPriorityDlg::kValueCount];
    int right[CThreadPriorityDlg::kValueCount];
    ReadSchedulerValues(
        AppJobs().m_pCacheManager ? AppJobs().m_pCacheManager->GetScheduler() : nullptr, left);
    ReadSchedulerValues(AppJobs().m_pProcScheduler.get(), right);
    dialog.SetValues(kActivityMarks, left, right);
    if (AppDialogs().DoModalDialog(&dialog, this) != IDOK)
        return;
    // The values go to AppJobs at once, without waiting for OnOK, and this page keeps no copy of
    // the old ones for a later Cancel.
    const int* l = dialog.GetLeftValues();
    const int* r = dialog.GetRightValues();
    AppJobs().SetLoadPriorities(l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7]);
    AppJobs().SetDecompressPriorities(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
}
