/*
 * Shows the editor's character format in combos for face, size and script, and sends the user's
 * choices back as a CHARFORMAT. Traffic with the editor runs through Notify to the frame:
 * RefreshFromEditor asks for the format, and the OnChosen methods apply one whose dwMask names the
 * fields that count. The holder keeps the font list, an entry for each pair of face and script,
 * from which the face and script combos are filled. Sizes travel in twips, twentieths of a point,
 * where -1 means no size and -2 text that is no number. A new face refills sizes and scripts
 * before anything is applied.
 */
#include "frames/ReportFormatBar.h"

#include "app/AppDialogs.h"
#include "app/AppSettings.h"
#include "base/ResourceStrings.h"
#include "frames/BarControls.h"
#include "platform/TextCodec.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{

constexpr int kFaceLimit = 32;
constexpr int kSizeLimit = 4;
constexpr UINT kNotValidNumber = 40780;
constexpr UINT kNumberOutOfRange = 40781;
constexpr BYTE kDefaultCharset = 1;
constexpr BYTE kFixedPitch = 1;
constexpr BYTE kVariablePitch = 2;
const int kStandardSizes[] = { 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72 };

struct FormatButton {
    UINT id;
    const char* text;
    const char* tip;
};
// The order is the one on the bar. The constructor puts gaps before 1157, 1160 and 1161, which
// groups the buttons as three, three, one and one.
const FormatButton kButtons[] = {
    { 1153, "B", "Bold" },
    { 1154, "I", "Italic" },
    { 1155, "U", "Underline" },
    { 1157, "L", "Left align" },
    { 1158, "C", "Center" },
    { 1159, "R", "Right align" },
    { 1160, "\x95", "Bullet" },
    { 1161, "ABC", "Spell checker" },
};

// Compares byte by byte. The casts matter because tolower is undefined for the negative values
// that bytes above 127 have as a signed char.
bool SameNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x))
            == std::tolower(static_cast<unsigned char>(y));
    });
}

bool LessNoCase(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x))
            < std::tolower(static_cast<unsigned char>(y));
    });
}

std::string Text(const QComboBox* combo)
{
    return QStringToAnsi(combo->currentText());
}

// Sorted lists keep their items in order as they are added.
void AddSorted(QComboBox* combo, const std::string& text, const QVariant& data)
{
    // Passes each item that is not greater than the text, so a text equal but for case goes in
    // behind the one already there.
    int at = 0;
    while (at < combo->count() && !LessNoCase(text, QStringToAnsi(combo->itemText(at))))
        ++at;
    combo->insertItem(at, AnsiToQString(text), data);
}

} // namespace

// The results are Windows charset numbers, as CHARFORMAT's bCharSet takes them. A writing system
// without a case here gets the default charset, so several of them share the value 1.
BYTE CharsetOfWritingSystem(int writingSystem)
{
    switch (static_cast<QFontDatabase::WritingSystem>(writingSystem)) {
    case QFontDatabase::Latin:
        return 0;
    case QFontDatabase::Symbol:
        return 2;
    case QFontDatabase::Japanese:
        return 128;
    case QFontDatabase::Korean:
        return 129;
    case QFontDatabase::SimplifiedChinese:
        return 134;
    case QFontDatabase::TraditionalChinese:
        return 136;
    case QFontDatabase::Greek:
        return 161;
    case QFontDatabase::Vietnamese:
        return 163;
    case QFontDatabase::Hebrew:
        return 177;
    case QFontDatabase::Arabic:
        return 178;
    case QFontDatabase::Cyrillic:
        return 204;
    case QFontDatabase::Thai:
        return 222;
    default:
        return kDefaultCharset;
    }
}

std::string FormatTwips(long twips)
{
    if (twips < 0)
        return std::string();
    // Rounds to the nearest half point, and whole points go without a decimal: 240 twips give 24
    // halves and "12", while 205 give 21 halves and "10.5".
    const long halfPoints = (twips + 5) / 10;
    char text[32];
    if (halfPoints % 2 == 0)
        std::snprintf(text, sizeof text, "%ld", (twips + 5) / 20);
    else
        std::snprintf(text, sizeof text, "%.1f", static_cast<double>(halfPoints) / 2.0);
    return text;
}

// Gives -1 for blank text, -2 for text that is not wholly a number, and otherwise twips with the
// fraction cut off. "10.5" gives 210, and "12pt" gives -2 because of the letters left over.
long TwipsOfText(const std::string& text)
{
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return -1;
    const std::size_t last = text.find_last_not_of(" \t");
    const std::string number = text.substr(first, last - first + 1);
    char* end = nullptr;
    const double points = std::strtod(number.c_str(), &end);
    // strtod also reads "inf" and "nan", which the finite test turns away.
    if (end == number.c_str() || *end != '\0' || !std::isfinite(points))
        return -2;
    // Negative sizes become 0, because -1 and -2 carry meanings of their own: -0.05 points would
    // come out as -1 and pass for blank text.
    if (points < 0)
        return 0;
    // Far beyond any valid size; kept in range of a long.
    if (points > 1e6)
        return 20000000;
    return static_cast<long>(points * 20.0);
}

// ---- Combos ----

CFormatCombo::CFormatCombo(CReportFormatBar* bar, BOOL editable)
    : m_pBar(bar)
{
    setEditable(editable != FALSE);
    // Without this, Enter would add the typed text to the list.
    setInsertPolicy(QComboBox::NoInsert);
    if (QLineEdit* edit = lineEdit()) {
        // In an editable combo the keys go to the line edit, so they have to be caught there. The
        // completer is removed because it would finish typed text on its own.
        edit->installEventFilter(this);
        setCompleter(nullptr);
    }
}

void CFormatCombo::LimitText(int limit)
{
    // The script combo has no line edit, so for it the limit is merely remembered.
    m_limit = limit;
    if (QLineEdit* edit = lineEdit())
        edit->setMaxLength(limit);
}

void CFormatCombo::showPopup()
{
    m_listOpen = TRUE;
    QComboBox::showPopup();
}

void CFormatCombo::hidePopup()
{
    QComboBox::hidePopup();
    // Qt can call this with no list open, and the flag limits the notice to once for each opened
    // list. It is cleared before Notify, so that IsAnyListOpen no longer counts this list during
    // the call.
    if (!m_listOpen)
        return;
    m_listOpen = FALSE;
    m_pBar->Notify(NM_RETURN);
}

// Serves both the line edit's filter and the combo's own key event. TRUE means the key is used up.
BOOL CFormatCombo::HandleKey(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    switch (event->key()) {
    case Qt::Key_Tab:
        m_pBar->focusNextChild();
        return TRUE;
    case Qt::Key_Escape:
        // The editor's format is put back first, which drops what was typed without applying it.
        m_pBar->RefreshFromEditor();
        m_pBar->Notify(NM_RETURN);
        return TRUE;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A typed face or size counts as chosen, as one picked from the list.
        if (this == m_pBar->GetFaceCombo())
            m_pBar->OnFontChosen();
        else if (this == m_pBar->GetSizeCombo())
            m_pBar->OnSizeChosen();
        m_pBar->Notify(NM_RETURN);
        return TRUE;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // A plain arrow opens the list instead of stepping to the next entry, which would count as
        // a choice. With Alt or Ctrl, or with the list open, Qt handles the key.
        if (!(mods & (Qt::AltModifier | Qt::ControlModifier)) && !m_listOpen) {
            showPopup();
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

bool CFormatCombo::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit() && event->type() == QEvent::KeyPress
        && HandleKey(static_cast<QKeyEvent*>(event)))
        return true;
    return QComboBox::eventFilter(watched, event);
}

void CFormatCombo::keyPressEvent(QKeyEvent* event)
{
    // Reached by keys that go to the combo itself, as in the script combo, which has no line edit.
    if (HandleKey(event)) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void CFormatCombo::focusInEvent(QFocusEvent* event)
{
    QComboBox::focusInEvent(event);
    m_pBar->Notify(NM_SETFOCUS);
}

void CFormatCombo::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    m_pBar->Notify(NM_KILLFOCUS);
}

CFontNameCombo::CFontNameCombo(CReportFormatBar* bar)
    : CFormatCombo(bar, TRUE)
{
}

// The result tells whether the text changed, and RefreshFromEditor refills sizes and scripts only
// then. A face not in the list is shown as plain text with no item current.
BOOL CFontNameCombo::SelectFace(const std::string& face)
{
    const std::string before = Text(this);
    const QSignalBlocker quiet(this);
    const int index = findText(AnsiToQString(face), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (index >= 0) {
        setCurrentIndex(index);
    } else {
        setCurrentIndex(-1);
        setEditText(AnsiToQString(face));
    }
    return Text(this) != before ? TRUE : FALSE;
}

CFontSizeCombo::CFontSizeCombo(CReportFormatBar* bar)
    : CFormatCombo(bar, TRUE)
{
}

long CFontSizeCombo::GetTwips() const
{
    return TwipsOfText(Text(this));
}

// The text is compared as well as m_twips. If 240 was set and the user typed 14 without choosing
// it, the text reads as 280, so a further 240 still puts "12" back. Negative sizes all show as
// empty text, which reads as -1.
void CFontSizeCombo::SetTwips(long twips, BOOL force)
{
    // The text may show a size typed but never chosen.
    if (twips == m_twips && GetTwips() == (twips < 0 ? -1 : twips) && !force)
        return;
    // Kept as the size FillSizes returns to when the typed one is not usable.
    m_twips = twips;
    const QString text = AnsiToQString(FormatTwips(twips));
    const QSignalBlocker quiet(this);
    const int index = findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    setCurrentIndex(index);
    // The item may be current already under a text typed over it.
    if (currentText() != text)
        setEditText(text);
}

CFontScriptCombo::CFontScriptCombo(CReportFormatBar* bar)
    : CFormatCombo(bar, FALSE)
{
}

// ---- Bar ----

CReportFormatBar::CReportFormatBar(CFormatBarHolder* holder, int orientation)
    : CT3DialogBar(holder, orientation, orientation == kBarVertical)
    , m_pFormatHolder(holder)
{
    m_pFace = new CFontNameCombo(this);
    m_pSize = new CFontSizeCombo(this);
    m_pScript = new CFontScriptCombo(this);
    // The widths of the dialog template, in characters of the bar's font.
    const int unit = fontMetrics().averageCharWidth();
    // A horizontal dialog unit is a quarter of the average character width. Multiplying first
    // keeps the remainder: at width 7, 134 units give 234 pixels.
    m_pFace->setMinimumWidth(134 * unit / 4);
    m_pSize->setMinimumWidth(46 * unit / 4);
    m_pScript->setMinimumWidth(82 * unit / 4);
    AddItem(kFaceCombo, m_pFace, "Font");
    AddItem(kSizeCombo, m_pSize, "Font size");
    AddItem(kScriptCombo, m_pScript, "Script");
    AddGap();
    for (const FormatButton& button : kButtons) {
        if (button.id == 1157 || button.id == 1160 || button.id == 1161)
            AddGap();
        CT3Button* item = AddButton(button.id, -1, button.tip, button.text);
        item->setFixedSize(24, 24);
    }
    m_pFace->LimitText(kFaceLimit);
    m_pScript->LimitText(kFaceLimit);
    m_pSize->LimitText(kSizeLimit);
    m_pFace->setCurrentIndex(-1);
    // The activated signal comes from the user's choices alone, so selections made in code do not
    // come back as format changes.
    QObject::connect(m_pFace, &QComboBox::activated, this, [this](int) { OnFontChosen(); });
    QObject::connect(m_pSize, &QComboBox::activated, this, [this](int) { OnSizeChosen(); });
    QObject::connect(m_pScript, &QComboBox::activated, this, [this](int) { OnScriptChosen(); });
}

LRESULT CReportFormatBar::Notify(int code, CHARFORMAT* format)
{
    // A frame that is no CFormatBarOwner, or a detached bar, gets no notice, and the result is 0
    // with the format left untouched.
    auto* owner = dynamic_cast<CFormatBarOwner*>(GetHolder() ? GetHolder()->GetFrame() : nullptr);
    return owner && !IsDetached() ? owner->OnFormatBarNotify(code, format) : 0;
}

BOOL CReportFormatBar::IsAnyListOpen() const
{
    return m_pFace->IsListOpen() || m_pSize->IsListOpen() || m_pScript->IsListOpen();
}

void CReportFormatBar::UpdateControls()
{
    // What the user is typing into a combo stays until it is chosen.
    QWidget* focus = QApplication::focusWidget();
    const bool typing = focus && (isAncestorOf(focus) || focus == this);
    if (!IsAnyListOpen() && !typing)
        RefreshFromEditor();
}

void CReportFormatBar::RefreshFromEditor()
{
    CHARFORMAT format;
    Notify(kFormatGetCharFormat, &format);
    // A property whose mask bit is not set shows as empty. The sizes and scripts depend on the
    // face, so they are refilled only when its text has changed.
    if (format.dwMask & CFM_FACE) {
        const std::string face(format.szFaceName);
        if (m_pFace->SelectFace(face)) {
            FillSizes(face);
            FillScripts(face);
        }
    } else {
        const QSignalBlocker quiet(m_pFace);
        m_pFace->setCurrentIndex(-1);
        m_pFace->setEditText(QString());
    }
    {
        const QSignalBlocker quiet(m_pScript);
        // Comes after FillScripts, as the charset is looked up in the refilled list. Where several
        // scripts share a charset, the first one found is selected.
        int index = -1;
        if (format.dwMask & CFM_CHARSET)
            index = m_pScript->findData(QVariant(static_cast<int>(format.bCharSet)));
        m_pScript->setCurrentIndex(index);
    }
    m_pSize->SetTwips(format.dwMask & CFM_SIZE ? format.yHeight : -1);
}

void CReportFormatBar::ShowSizeError(long twips)
{
    // -2 is the one value for text that is no number; other refused sizes count as out of range.
    const UINT id = twips == -2 ? kNotValidNumber : kNumberOutOfRange;
    AppDialogs().MessageBox(LoadResourceString(id), nullptr, MB_ICONINFORMATION);
}

void CReportFormatBar::FillSizes(const std::string& face)
{
    // Read before the list is cleared, which would lose it. The limits are 20 to 32760 twips, or 1
    // to 1638 points, and -1 for a blank field passes. A size outside them is reported and
    // replaced by the last one set.
    long twips = m_pSize->GetTwips();
    if (twips == -2 || (twips >= 0 && twips < 20) || twips > 32760) {
        ShowSizeError(twips);
        twips = m_pSize->GetLastTwips();
    }
    const QSignalBlocker quiet(m_pSize);
    m_pSize->clear();
    if (!face.empty()) {
        QString family = AnsiToQString(face);
        // A face the system lacks is drawn in the one it stands in for.
        if (!QFontDatabase::families().contains(family, Qt::CaseInsensitive))
            family = QFontInfo(QFont(family)).family();
        // A scalable face draws at any size and gets the standard list, with each item's data in
        // twips: 12 points carry 240.
        if (QFontDatabase::isSmoothlyScalable(family) || QFontDatabase::isScalable(family)) {
            for (int size : kStandardSizes)
                m_pSize->addItem(QString::number(size), QVariant(size * 20));
        } else {
            // A font of fixed heights lists its own, ascending, each once.
            QList<int> sizes = QFontDatabase::pointSizes(family);
            std::sort(sizes.begin(), sizes.end());
            sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
            for (int points : sizes)
                m_pSize->addItem(AnsiToQString(FormatTwips(points * 20L)), QVariant(points * 20));
        }
    }
    // The emptied list shows the size again, even where it is the one remembered.
    m_pSize->SetTwips(twips, TRUE);
}

void CReportFormatBar::FillScripts(const std::string& face)
{
    // The script chosen before stays selected if the new face has it too; otherwise none is.
    const std::string before = Text(m_pScript);
    const QSignalBlocker quiet(m_pScript);
    m_pScript->clear();
    for (const auto& item : m_pFormatHolder->GetFonts())
        if (SameNoCase(item->face, face))
            AddSorted(m_pScript, item->script, QVariant(static_cast<int>(item->charset)));
    m_pScript->setCurrentIndex(
        m_pScript->findText(AnsiToQString(before), Qt::MatchFixedString | Qt::MatchCaseSensitive));
}

void CReportFormatBar::ApplyFaceAndScript(const std::string& face, BOOL withSize)
{
    CHARFORMAT format;
    format.dwMask = CFM_FACE | CFM_CHARSET;
    // Cut to leave room for the ending zero in the face field.
    format.SetFace(face.c_str(), std::min<std::size_t>(face.size(), LF_FACESIZE - 1));
    // With no script selected, the face's first entry supplies charset and pitch. A typed face
    // that is not listed is still sent, with the default charset.
    if (const CReportTextItem* item = m_pFormatHolder->FindFont(face, Text(m_pScript))) {
        format.bCharSet = item->charset;
        format.bPitchAndFamily = item->pitchAndFamily;
    } else {
        format.bCharSet = kDefaultCharset;
        format.bPitchAndFamily = 0;
    }
    if (withSize) {
        // A blank or unusable size is left out of the mask without a message, so the text keeps
        // the size it has.
        const long twips = m_pSize->GetTwips();
        if (IsValidSize(twips)) {
            format.dwMask |= CFM_SIZE;
            format.yHeight = twips;
        }
    }
    Notify(kFormatApplyCharFormat, &format);
}

void CReportFormatBar::OnFontChosen()
{
    const QString typed = m_pFace->currentText();
    if (!typed.isEmpty()) {
        // The start of a name is enough: it selects the first face in the sorted list that begins
        // with it, whatever the case. Without a match the typed text is used as it stands.
        const int index = m_pFace->findText(typed, Qt::MatchStartsWith);
        if (index >= 0 && index != m_pFace->currentIndex()) {
            const QSignalBlocker quiet(m_pFace);
            m_pFace->setCurrentIndex(index);
        }
    }
    const std::string face = Text(m_pFace);
    if (face.empty())
        return;
    // Both lists are refilled before applying, because ApplyFaceAndScript reads the size and the
    // script from the combos.
    FillSizes(face);
    FillScripts(face);
    ApplyFaceAndScript(face, TRUE);
}

void CReportFormatBar::OnSizeChosen()
{
    const long twips = m_pSize->GetTwips();
    // A blank field means no choice and passes silently, while text that is no number and sizes
    // out of range bring a message.
    if (twips == -1)
        return;
    if (!IsValidSize(twips)) {
        ShowSizeError(twips);
        return;
    }
    CHARFORMAT format;
    format.dwMask = CFM_SIZE;
    format.yHeight = twips;
    Notify(kFormatApplyCharFormat, &format);
}

void CReportFormatBar::OnScriptChosen()
{
    const std::string face = Text(m_pFace);
    if (face.empty())
        return;
    CHARFORMAT format;
    // The mask holds the charset alone, so face and size of the text stay as they are.
    format.dwMask = CFM_CHARSET;
    if (const CReportTextItem* item = m_pFormatHolder->FindFont(face, Text(m_pScript))) {
        format.bCharSet = item->charset;
        format.bPitchAndFamily = item->pitchAndFamily;
    } else {
        format.bCharSet = kDefaultCharset;
    }
    Notify(kFormatApplyCharFormat, &format);
}

// ---- Holder ----

CFormatBarHolder::CFormatBarHolder() = default;
CFormatBarHolder::~CFormatBarHolder() = default;

BOOL CFormatBarHolder::CreateAnySide(
    QMainWindow* frame, int orientation, const std::string& title, DWORD dockSides)
{
    return Create(frame, orientation, title, dockSides, FALSE, "FormattingBar");
}

BOOL CFormatBarHolder::CreateBar(int orientation)
{
    // An orientation other than vertical or floating is treated as horizontal.
    if (orientation != kBarVertical && orientation != kBarFloating)
        orientation = kBarHorizontal;
    auto* bar = new CReportFormatBar(this, orientation);
    if (!InstallBar(bar))
        return FALSE;
    bar->setWindowTitle(AnsiToQString(GetTitle()));
    SetToolTips(AppSettings().m_toolTips);
    // Has to follow InstallBar: FillFaceCombo finds the bar through GetBar, and without it the
    // face list would stay empty.
    EnumerateFonts();
    return TRUE;
}

CReportFormatBar* CFormatBarHolder::GetFormatBar() const
{
    return dynamic_cast<CReportFormatBar*>(GetBar());
}

void CFormatBarHolder::EnumerateFonts()
{
    m_fonts.clear();
    m_faceNames.clear();
    for (const QString& family : QFontDatabase::families()) {
        const std::string face = QStringToAnsi(family);
        const BYTE pitch = QFontDatabase::isFixedPitch(family) ? kFixedPitch : kVariablePitch;
        const int type = QFontDatabase::isSmoothlyScalable(family)
            ? kFontTypeTrueType
            : (QFontDatabase::isBitmapScalable(family) ? kFontTypeDevice : kFontTypeOther);
        const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(family);
        // A family that names no writing system still gets one entry, with an empty script.
        // Without it the face would be missing from the combo.
        if (systems.isEmpty())
            AddFont(face, std::string(), kDefaultCharset, pitch, type);
        for (QFontDatabase::WritingSystem system : systems)
            AddFont(face, QStringToAnsi(QFontDatabase::writingSystemName(system)),
                CharsetOfWritingSystem(system), pitch, type);
    }
    FillFaceCombo();
}

void CFormatBarHolder::AddFont(
    const std::string& face, const std::string& script, BYTE charset, BYTE pitch, int fontType)
{
    auto item = std::make_unique<CReportTextItem>();
    item->face = face;
    item->script = script;
    item->charset = charset;
    item->pitchAndFamily = pitch;
    item->fontType = fontType;
    // Items are held by pointer, so what FindFont returned stays valid while the list grows, until
    // EnumerateFonts clears it.
    m_fonts.push_back(std::move(item));
    // A face with several scripts comes here once for each of them, but its name is listed once.
    if (std::find(m_faceNames.begin(), m_faceNames.end(), face) == m_faceNames.end())
        m_faceNames.push_back(face);
}

void CFormatBarHolder::FillFaceCombo()
{
    CReportFormatBar* bar = GetFormatBar();
    if (!bar)
        return;
    CFontNameCombo* combo = bar->GetFaceCombo();
    const QSignalBlocker quiet(combo);
    combo->clear();
    for (const std::string& face : m_faceNames)
        if (const CReportTextItem* item = FindFont(face, std::string()))
            AddSorted(combo, face, QVariant(item->fontType));
    // The emptied text also lets the next SelectFace report a change, which then fills the sizes
    // and scripts.
    combo->setCurrentIndex(-1);
}

// An empty script matches whichever entry of the face comes first. The result belongs to the
// holder, and null means the face has no such script or is not listed.
const CReportTextItem* CFormatBarHolder::FindFont(
    const std::string& face, const std::string& script) const
{
    for (const auto& item : m_fonts)
        if (SameNoCase(item->face, face) && (script.empty() || SameNoCase(item->script, script)))
            return item.get();
    return nullptr;
}
