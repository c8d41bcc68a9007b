/*
 * Edits the prefetch options on a working copy: OnInitDialog copies the record into members and
 * OnOK writes them back. The three radio groups show a single modality row at a time, the one in
 * m_row, while their tables hold the values of all rows. ShowRow turns table codes into radio
 * indexes and StoreRow turns them back, so StoreRow has to run before m_row changes or the tables
 * are copied out. UpdateData moves values between members and controls, and EnableControls then
 * sets the use-default boxes and what can be clicked, because the exchange covers neither.
 */
#include "settings/PropPrefetch.h"

#include "app/CustomizeSettings.h"
#include "frames/BarControls.h"
#include "platform/TextCodec.h"
#include "settings/DataExchange.h"
#include "settings/PageEdits.h"
#include "settings/PropCustomize.h"
#include "settings/SpinButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

// Three characters are enough for the largest cycle, 999.
constexpr std::size_t kCycleReadChars = 3;
constexpr int kCycleMaxChars = 3;

struct GroupText {
    const char* title;
    const char* useDefault;
    std::vector<const char*> radios;
};
// The radio texts stand in the same order as the codes set in the constructor, since a radio's
// index is used directly as an index into them. A text added here needs its code there.
const GroupText kGroupTexts[CPropPrefetch::kGroupCount] = {
    { "Study data download", "Use default", { "Uncompressed", "Compressed", "Auto" } },
    { "Image compression", "Use default", { "Uncompressed", "Jpeg", "Wavelet", "Auto" } },
    { "Wavelet quality", "Use default quality",
        { "Lossless", "5:1 compression", "10:1 compression", "20:1 compression", "40:1 compression",
            "80:1 compression" } },
};

// Anything but "https" gets port 80. OnInitDialog uses this to decide whether to show the port,
// and OnOK to fill in one that was not typed.
int StandardPort(const std::string& scheme)
{
    return scheme == "https" ? 443 : 80;
}

} // namespace

CPropPrefetch::CPropPrefetch()
    : CPropPage(kDialogId, "Prefetch")
{
    // Each useDefaultCode marks a row that follows row 0. It must not appear among the group's own
    // codes, or a real choice would read back as "use default"; the second group therefore has 3
    // beside 0, 1, 2 and 128.
    m_groups[0].useDefaultCode = -1;
    m_groups[0].codes = { 0, 1, 2 };
    m_groups[1].useDefaultCode = 3;
    m_groups[1].codes = { 0, 1, 2, 128 };
    m_groups[2].useDefaultCode = -1;
    m_groups[2].codes = { 1, 5, 10, 20, 40, 80 };
}

void CPropPrefetch::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* general = new QGridLayout;
    m_pEnable = new QCheckBox("Enable prefetch:", this);
    m_pEnable->setObjectName(QString::number(kEnableId));
    general->addWidget(m_pEnable, 0, 0);
    m_pStandbyOnly = new QCheckBox("Prefetch in standby mode only", this);
    m_pStandbyOnly->setObjectName(QString::number(kStandbyOnlyId));
    general->addWidget(m_pStandbyOnly, 0, 1, 1, 3);
    general->addWidget(new QLabel("Cycle time:", this), 1, 0);
    m_pCycle = new QLineEdit(this);
    m_pCycle->setObjectName(QString::number(kCycleId));
    general->addWidget(m_pCycle, 1, 1);
    // The spin's delta is negated here, so OnCycleDeltaPos receives a positive step for a negative
    // delta.
    m_pCycleSpin
        = new CSpinButton(this, kCycleSpinId, [this](int delta) { OnCycleDeltaPos(-delta); });
    general->addWidget(m_pCycleSpin, 1, 2);
    general->addWidget(new QLabel("min", this), 1, 3);
    auto* server = new QLabel("Server:", this);
    server->setObjectName("3059");
    general->addWidget(server, 2, 0);
    m_pScheme = new QComboBox(this);
    m_pScheme->setObjectName(QString::number(kSchemeId));
    m_pScheme->addItems({ "http", "https" });
    general->addWidget(m_pScheme, 2, 1);
    general->addWidget(new QLabel("://", this), 2, 2);
    m_pServer = new QLineEdit(this);
    m_pServer->setObjectName(QString::number(kServerId));
    general->addWidget(m_pServer, 2, 3);
    auto* check = new QPushButton("Check server", this);
    check->setObjectName(QString::number(kCheckServerId));
    general->addWidget(check, 2, 4);
    layout->addLayout(general);

    auto* rowLine = new QHBoxLayout;
    rowLine->addWidget(new QLabel("Settings for:", this));
    m_pRows = new QComboBox(this);
    m_pRows->setObjectName(QString::number(kRowListId));
    rowLine->addWidget(m_pRows);
    m_pSameAsImages = new QCheckBox("Same as image settings", this);
    m_pSameAsImages->setObjectName(QString::number(kSameAsImagesId));
    rowLine->addWidget(m_pSameAsImages);
    rowLine->addStretch(1);
    layout->addLayout(rowLine);

    const int defaultIds[kGroupCount]
        = { kDownloadDefaultId, kCompressionDefaultId, kQualityDefaultId };
    auto* groups = new QHBoxLayout;
    for (int g = 0; g < kGroupCount; ++g) {
        auto* box = new QGroupBox(kGroupTexts[g].title, this);
        auto* column = new QVBoxLayout(box);
        // Radios are appended to the group, so this must run once per page; a second run would
        // double the list and shift the indexes. As children of their own box, they are exclusive
        // within that group alone.
        Group& group = m_groups[g];
        group.box = new QCheckBox(kGroupTexts[g].useDefault, box);
        group.box->setObjectName(QString::number(defaultIds[g]));
        column->addWidget(group.box);
        for (std::size_t i = 0; i < kGroupTexts[g].radios.size(); ++i) {
            auto* radio = new QRadioButton(kGroupTexts[g].radios[i], box);
            // Ids follow the use-default box: the download group's box is 3530 and its radios are
            // 3531 to 3533.
            radio->setObjectName(QString::number(defaultIds[g] + 1 + static_cast<int>(i)));
            column->addWidget(radio);
            group.radios.push_back(radio);
        }
        column->addStretch(1);
        groups->addWidget(box);
        // The clicked signal comes from the user and not from setChecked, so EnableControls can
        // set the box without toggling the state again.
        connect(group.box, &QCheckBox::clicked, this, [this, g] { OnUseDefault(g); });
    }
    layout->addLayout(groups);
    layout->addStretch(1);

    connect(m_pEnable, &QCheckBox::clicked, this, [this] { OnEnable(); });
    connect(m_pStandbyOnly, &QCheckBox::clicked, this, [this] { UpdateData(TRUE); });
    connect(m_pScheme, &QComboBox::activated, this, [this] { OnSelectScheme(); });
    connect(m_pRows, &QComboBox::activated, this, [this] { OnSelectRow(); });
    connect(m_pSameAsImages, &QCheckBox::clicked, this, [this] { OnSameAsImages(); });
    connect(m_pCycle, &QLineEdit::textEdited, this,
        [this] { RefuseNonDigits(m_pCycle, kCycleReadChars); });
    CallOnLeavingEdit(m_pCycle, [this] { OnLeaveCycle(); });
    // "Check server" does nothing.
}

// Without a record the members keep their initial values, and the steps below still bring them
// into range.
BOOL CPropPrefetch::OnInitDialog()
{
    if (const CCustomizeSettings* r = GetRecord()) {
        m_enabled = r->prefetch ? 1 : 0;
        m_standbyOnly = r->prefetchInStandbyOnly ? 1 : 0;
        m_cycle = r->prefetchCycleMinutes;
        m_scheme = r->prefetchScheme;
        m_host = r->prefetchHost;
        m_port = r->prefetchPort;
        m_useImageSettings = r->tables.useImageSettings;
        m_groups[0].table = r->tables.prefetchDicomCompress;
        m_groups[1].table = r->tables.prefetchCompression;
        m_groups[2].table = r->tables.prefetchImgQuality;
    }
    m_row = CModalitySettings::ValidRow(GetSheet() ? GetSheet()->GetModality() : 0);
    m_cycle = std::clamp(m_cycle, kMinCycle, kMaxCycle);
    m_cycleText = std::to_string(m_cycle);
    // The scheme must be settled before the port is compared below, because the standard port
    // depends on it.
    if (m_scheme != "http" && m_scheme != "https")
        m_scheme = "http";
    // The port is shown only where it differs from the scheme's own: http with 8080 adds ":8080",
    // https with 443 adds nothing, and https with 80 adds ":80".
    m_serverText = m_host;
    if (!m_host.empty() && m_port != StandardPort(m_scheme))
        m_serverText = m_host + ":" + std::to_string(m_port);
    // ShowRow sets the radio indexes and flags that the base class then exchanges into the
    // controls, so it has to come first.
    ShowRow();
    CPropPage::OnInitDialog();
    // Neither combo box takes part in DoDataExchange, so their selections are set by hand, the row
    // list's after it has been filled.
    m_pScheme->setCurrentIndex(m_pScheme->findText(AnsiToQString(m_scheme)));
    FillModalityCombo(m_pRows);
    m_pRows->setCurrentIndex(m_row);
    EnableControls();
    return TRUE;
}

void CPropPrefetch::DoDataExchange(CDataExchange& dx)
{
    DDX_Check(dx, m_pEnable, m_enabled);
    DDX_Check(dx, m_pStandbyOnly, m_standbyOnly);
    DDX_Text(dx, m_pCycle, m_cycleText);
    DDV_MaxChars(dx, m_pCycle, kCycleMaxChars);
    DDX_Text(dx, m_pServer, m_serverText);
    DDV_MaxChars(dx, m_pServer, kMaxServerChars);
    DDX_Check(dx, m_pSameAsImages, m_sameAsImages);
    for (Group& group : m_groups)
        DDX_Radio(dx, group.radios, group.radio);
}

// Finds the radio for the current row. A row on its default shows row 0's value: if the second
// group's row holds 3 and row 0 holds 128, the fourth radio, index 3, is selected. A value outside
// the code list gives -1, no radio.
void CPropPrefetch::ShowGroup(Group& group)
{
    const int own = group.table[m_row];
    const int value = group.useDefault || own == group.useDefaultCode ? group.table[0] : own;
    const auto at = std::find(group.codes.begin(), group.codes.end(), value);
    group.radio = at == group.codes.end() ? -1 : static_cast<int>(at - group.codes.begin());
}

void CPropPrefetch::ShowRow()
{
    m_sameAsImages = m_useImageSettings[m_row] ? 1 : 0;
    for (Group& group : m_groups) {
        // Row 0 is itself the default, so it never counts as using one.
        group.useDefault = m_row != 0 && group.table[m_row] == group.useDefaultCode ? 1 : 0;
        ShowGroup(group);
    }
}

// The use-default boxes are checked here and not in the exchange, so a change of useDefault shows
// only after this call. "Same as image settings" locks both the box and the radios of each group.
void CPropPrefetch::EnableControls()
{
    m_pStandbyOnly->setEnabled(m_enabled != 0);
    for (Group& group : m_groups) {
        group.box->setChecked(m_row != 0 && group.useDefault);
        group.box->setEnabled(m_row != 0 && !m_sameAsImages);
        for (QAbstractButton* radio : group.radios)
            radio->setEnabled(!group.useDefault && !m_sameAsImages);
    }
}

// Writes the shown choices into the current row. With no radio selected (-1) the old code stays,
// so a value the page cannot show survives.
void CPropPrefetch::StoreRow()
{
    for (Group& group : m_groups) {
        if (m_row != 0 && group.useDefault)
            group.table[m_row] = group.useDefaultCode;
        else if (group.radio >= 0 && group.radio < static_cast<int>(group.codes.size()))
            group.table[m_row] = group.codes[group.radio];
    }
}

void CPropPrefetch::OnEnable()
{
    UpdateData(TRUE);
    EnableControls();
}

// The typed values are saved first; otherwise the loading exchange at the end would overwrite them
// with older members.
void CPropPrefetch::OnSelectScheme()
{
    UpdateData(TRUE);
    m_scheme = QStringToAnsi(m_pScheme->currentText());
    UpdateData(FALSE);
}

void CPropPrefetch::OnSelectRow()
{
    // The chosen index is read before a refusal can set the list back to the old row.
    const int chosen = CModalitySettings::ValidRow(m_pRows->currentIndex());
    if (!UpdateData(TRUE)) {
        m_pRows->setCurrentIndex(m_row);
        return;
    }
    // The radios still belong to the old row here, so they are stored before m_row moves on.
    StoreRow();
    m_row = chosen;
    ShowRow();
    UpdateData(FALSE);
    EnableControls();
}

// The row's flag is flipped in the table, and ShowRow derives m_sameAsImages from it again.
// StoreRow comes first because ShowRow reloads the groups from their tables.
void CPropPrefetch::OnSameAsImages()
{
    UpdateData(TRUE);
    StoreRow();
    m_useImageSettings[m_row] = m_useImageSettings[m_row] ? 0 : 1;
    ShowRow();
    UpdateData(FALSE);
    EnableControls();
}

void CPropPrefetch::OnUseDefault(int group)
{
    UpdateData(TRUE);
    Group& shown = m_groups[group];
    // Turning the default on moves the radios to row 0's choice. Turning it off leaves them there,
    // so the row's own choice starts from the default one. The table itself changes at the next
    // StoreRow.
    shown.useDefault = shown.useDefault ? 0 : 1;
    if (shown.useDefault)
        ShowGroup(shown);
    UpdateData(FALSE);
    EnableControls();
}

// Brings the typed cycle into 1 to 999 and rewrites the edit when its text differs, so a 0 becomes
// 1.
void CPropPrefetch::OnLeaveCycle()
{
    const int value = std::clamp(
        LeadingInteger(QStringToAnsi(m_pCycle->text()), kCycleReadChars), kMinCycle, kMaxCycle);
    if (QStringToAnsi(m_pCycle->text()) != std::to_string(value))
        m_pCycle->setText(QString::number(value));
    m_cycle = value;
}

// Steps from the text in the edit, so a number just typed counts even before the focus leaves. At
// 999 a step up stays at 999.
void CPropPrefetch::OnCycleDeltaPos(int step)
{
    const int value
        = std::clamp(LeadingInteger(QStringToAnsi(m_pCycle->text()), kCycleReadChars) + step,
            kMinCycle, kMaxCycle);
    m_pCycle->setText(QString::number(value));
    m_cycle = value;
}

void CPropPrefetch::OnOK()
{
    UpdateData(TRUE);
    CCustomizeSettings* r = GetRecord();
    if (!r)
        return;
    // Starting from the record's values lets an address that does not parse leave host and port as
    // they were.
    std::string host = r->prefetchHost;
    unsigned short port = r->prefetchPort;
    if (m_serverText.empty()) {
        host.clear();
        port = 80;
    } else {
        // The scheme is put in front so that QUrl can split host and port. With https, a server
        // typed without a port is stored with 443, one ending in ":8080" with 8080.
        const QUrl url(AnsiToQString(m_scheme + "://" + m_serverText), QUrl::StrictMode);
        // A text that is no server address keeps the previous one.
        if (url.isValid() && !url.host().isEmpty()) {
            host = QStringToAnsi(url.host());
            port = static_cast<unsigned short>(url.port(StandardPort(m_scheme)));
        }
    }
    // The exchange fills m_cycleText and not m_cycle, so the number is taken from the text once
    // more.
    m_cycle = std::clamp(LeadingInteger(m_cycleText, kCycleReadChars), kMinCycle, kMaxCycle);
    r->prefetch = m_enabled ? TRUE : FALSE;
    r->prefetchInStandbyOnly = m_standbyOnly ? TRUE : FALSE;
    r->prefetchCycleMinutes = m_cycle;
    r->prefetchScheme = m_scheme;
    r->prefetchHost = host;
    r->prefetchPort = port;
    // The row on display may hold choices not yet in the tables, so it is stored before they are
    // copied.
    StoreRow();
    r->tables.useImageSettings = m_useImageSettings;
    r->tables.prefetchDicomCompress = m_groups[0].table;
    r->tables.prefetchCompression = m_groups[1].table;
    r->tables.prefetchImgQuality = m_groups[2].table;
}
