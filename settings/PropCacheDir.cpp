/*
 * Edits the cache folder, the cache size and the purge age, and can empty the cache at once. Size
 * and days share one set of handlers through NumberField: OnTextEdited filters typing, while
 * leaving the edit or using the arrows clamps the number and hands a changed one to Take.
 * UpdateData moves the texts between edits and members, and OnOK parses and clamps them once more
 * before writing the record.
 */
#include "settings/PropCacheDir.h"

#include "app/AppDialogs.h"
#include "app/AppLife.h"
#include "app/CustomizeSettings.h"
#include "frames/BarControls.h"
#include "platform/TextCodec.h"
#include "settings/DataExchange.h"
#include "settings/PageEdits.h"
#include "settings/SpinButton.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <strings.h>

namespace
{

constexpr int kMaxFolderChars = 260;
constexpr int kMaxSizeChars = 6;
constexpr int kMaxDaysChars = 2;

// Case is ignored, but the lengths must agree first, otherwise a folder would match a longer one
// that begins with it: "/data/cache" and "/DATA/Cache" are the same, "/data/cache2" is not.
bool SameFolder(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

} // namespace

CPropCacheDir::CPropCacheDir()
    : CPropPage(kDialogId, "Cache")
{
    m_size.minimum = kMinSize;
    m_size.maximum = kMaxSize;
    m_size.readLimit = 7;
    m_size.spinMinimum = 128;
    m_size.spinMaximum = 16447;
    m_days.minimum = kMinDays;
    m_days.maximum = kMaxDays;
    m_days.readLimit = 3;
    m_days.spinMinimum = kMinDays;
    m_days.spinMaximum = kMaxDays;
}

void CPropCacheDir::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Cache", this);
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel("Directory name:", group), 0, 0);
    m_pFolder = new QLineEdit(group);
    m_pFolder->setObjectName(QString::number(kFolderId));
    grid->addWidget(m_pFolder, 0, 1, 1, 3);
    grid->addWidget(new QLabel("Directory size:", group), 1, 0);
    m_size.edit = new QLineEdit(group);
    m_size.edit->setObjectName(QString::number(kSizeId));
    grid->addWidget(m_size.edit, 1, 1);
    // Their ranges are set, so their up arrows count up.
    m_size.spin
        = new CSpinButton(group, kSizeSpinId, [this](int delta) { OnDeltaPos(m_size, -delta); });
    grid->addWidget(m_size.spin, 1, 2);
    grid->addWidget(new QLabel("MBytes", group), 1, 3);
    auto* empty = new QPushButton("Empty cache", group);
    empty->setObjectName(QString::number(kEmptyCacheId));
    grid->addWidget(empty, 2, 1);
    m_pPurge = new QCheckBox("Purge files from the cache after", group);
    m_pPurge->setObjectName(QString::number(kPurgeId));
    grid->addWidget(m_pPurge, 3, 0);
    m_days.edit = new QLineEdit(group);
    m_days.edit->setObjectName(QString::number(kDaysId));
    grid->addWidget(m_days.edit, 3, 1);
    m_days.spin
        = new CSpinButton(group, kDaysSpinId, [this](int delta) { OnDeltaPos(m_days, -delta); });
    grid->addWidget(m_days.spin, 3, 2);
    grid->addWidget(new QLabel("days", group), 3, 3);
    layout->addWidget(group);
    layout->addStretch(1);

    // textEdited reports typing and not setText, so the handlers can rewrite the text without
    // starting themselves again.
    for (NumberField* field : { &m_size, &m_days }) {
        connect(field->edit, &QLineEdit::textEdited, this, [this, field] { OnTextEdited(*field); });
        CallOnLeavingEdit(field->edit, [this, field] { OnLeaveEdit(*field); });
    }
    connect(empty, &QPushButton::clicked, this, [this] { OnEmptyCache(); });
    connect(m_pPurge, &QCheckBox::clicked, this, [this] {
        // m_purge has to be fetched from the check box first, because EnableDays looks at the
        // member.
        UpdateData(TRUE);
        EnableDays();
    });
}

BOOL CPropCacheDir::OnInitDialog()
{
    if (const CCustomizeSettings* record = GetRecord()) {
        m_folder = record->cacheFolder;
        // Clamping in long long matters: a stored 4000000000 becomes 999999, whereas a cast to int
        // first would turn it negative and end at 128.
        m_size.value
            = static_cast<int>(std::clamp<long long>(record->cacheSizeMB, kMinSize, kMaxSize));
        m_purge = record->purgeCache ? 1 : 0;
        m_days.value
            = static_cast<int>(std::clamp<long long>(record->purgeDays, kMinDays, kMaxDays));
    }
    // The edits get their text from these strings, so they are set before the base call runs the
    // transfer.
    m_sizeText = std::to_string(m_size.value);
    m_daysText = std::to_string(m_days.value);
    CPropPage::OnInitDialog();
    for (NumberField* field : { &m_size, &m_days })
        field->spinPosition = std::clamp(field->value, field->spinMinimum, field->spinMaximum);
    EnableDays();
    return TRUE;
}

void CPropCacheDir::DoDataExchange(CDataExchange& dx)
{
    // Each length check follows the transfer of its own edit. Six characters hold the largest
    // size, 999999, and two hold the largest age, 30.
    DDX_Text(dx, m_pFolder, m_folder);
    DDV_MaxChars(dx, m_pFolder, kMaxFolderChars);
    DDX_Text(dx, m_size.edit, m_sizeText);
    DDV_MaxChars(dx, m_size.edit, kMaxSizeChars);
    DDX_Check(dx, m_pPurge, m_purge);
    DDX_Text(dx, m_days.edit, m_daysText);
    DDV_MaxChars(dx, m_days.edit, kMaxDaysChars);
}

void CPropCacheDir::EnableDays()
{
    m_days.edit->setEnabled(m_purge != 0);
    m_days.spin->setEnabled(m_purge != 0);
}

void CPropCacheDir::OnTextEdited(NumberField& field)
{
    std::string text = QStringToAnsi(field.edit->text());
    if (FilterNumberText(text, FALSE, field.readLimit)) {
        const int cursor = std::min<int>(field.edit->cursorPosition(), text.size());
        field.edit->setText(AnsiToQString(text));
        field.edit->setCursorPosition(cursor);
        ErrorBeep();
    }
}

void CPropCacheDir::Take(NumberField& field, int value)
{
    field.value = value;
    field.spinPosition = std::clamp(value, field.spinMinimum, field.spinMaximum);
    field.edit->setText(QString::number(value));
}

// An edit without a leading number reads as 0 and so goes to the minimum: clearing the days when
// they were 10 gives 2, and a size of 500 changed to 50 gives 128.
void CPropCacheDir::OnLeaveEdit(NumberField& field)
{
    const int value
        = std::clamp(LeadingInteger(QStringToAnsi(field.edit->text()), std::string::npos),
            field.minimum, field.maximum);
    if (value != field.value)
        Take(field, value);
}

// Counts from the text and not from field.value, so digits typed just before the arrow was pressed
// are included. At 30 days a step of +1 gives 31, which is clamped back to 30.
void CPropCacheDir::OnDeltaPos(NumberField& field, int delta)
{
    const int value
        = std::clamp(LeadingInteger(QStringToAnsi(field.edit->text()), std::string::npos) + delta,
            field.minimum, field.maximum);
    if (value != field.value)
        Take(field, value);
}

void CPropCacheDir::OnEmptyCache()
{
    const std::string folder = QStringToAnsi(m_pFolder->text());
    // The edit may hold a name that is not stored yet, so it is compared with the folder in use.
    // The message is only a notice: EmptyCache runs afterwards in both cases and is not given the
    // typed name.
    if (!SameFolder(folder, AppLife().m_cacheFolder))
        AppDialogs().MessageBoxOwned(this,
            "The cache directory name has been changed,\nbut this change hasn't been applied "
            "yet.",
            "Empty cache", MB_ICONEXCLAMATION);
    AppLife().EmptyCache(this);
}

void CPropCacheDir::OnOK()
{
    UpdateData(TRUE);
    CCustomizeSettings* record = GetRecord();
    if (!record)
        return;
    record->cacheFolder = m_folder;
    // The texts are read rather than the fields' values, and clamped again, so the record gets 128
    // to 999999 here and 2 to 30 below, whatever the edits hold.
    record->cacheSizeMB = static_cast<DWORD>(
        std::clamp(LeadingInteger(m_sizeText, std::string::npos), kMinSize, kMaxSize));
    record->purgeCache = m_purge ? TRUE : FALSE;
    record->purgeDays = static_cast<DWORD>(
        std::clamp(LeadingInteger(m_daysText, std::string::npos), kMinDays, kMaxDays));
}
