// The report frames' Formatting bar: face, size and script of the focused report editor's
// selection, and buttons for bold, italic, underline, alignment, bullets and the spell checker.
// The bar never touches the editor: it asks its frame for the selection's character format and
// hands changes back to the frame as notifications; its buttons send ordinary frame commands.
#pragma once

#include "frames/BarHolder.h"
#include "frames/DialogBar.h"
#include "report/FormatSpan.h"

#include <QComboBox>

#include <memory>
#include <string>
#include <vector>

class QFont;

// The bar's control-bar id and what it tells its frame.
constexpr UINT kFormatBarId = 59437;
constexpr int kFormatApplyCharFormat = 0x1000;
constexpr int kFormatGetCharFormat = 0x1001;
constexpr int NM_RETURN = -4;
constexpr int NM_SETFOCUS = -7;
constexpr int NM_KILLFOCUS = -8;

// The combos and buttons of the bar.
constexpr UINT kFaceCombo = 1141;
constexpr UINT kSizeCombo = 1142;
constexpr UINT kScriptCombo = 1143;
constexpr UINT kFirstFormatButton = 1153; // bold .. spell checker: 1153 to 1161

// Font types of the entries.
constexpr int kFontTypeTrueType = 0x300;
constexpr int kFontTypeDevice = 0x500;
constexpr int kFontTypeOther = 0x100;

// A frame that hosts the bar answers its notifications; format is the record carried (filled
// for kFormatGetCharFormat). Returns 1 when handled.
class CFormatBarOwner
{
public:
    virtual ~CFormatBarOwner() = default;
    virtual LRESULT OnFormatBarNotify(int code, CHARFORMAT* format) = 0;
};

// One font of the system in one script.
struct CReportTextItem {
    std::string face;
    std::string script; // empty when the system names none
    BYTE charset = 0;
    BYTE pitchAndFamily = 0;
    int fontType = kFontTypeOther;
};

// The charset of a writing system as the report's rich text names it.
BYTE CharsetOfWritingSystem(int writingSystem);

// Sizes are shown in points and kept in twips (points x 20).
// The text of a size: empty for a negative one, whole points when the half points are even,
// else one decimal.
std::string FormatTwips(long twips);
// The twips of a size text: -1 when empty, -2 when not wholly a number, 0 for negatives.
long TwipsOfText(const std::string& text);

class CReportFormatBar;

// A combo of the bar: remembers its text limit, and reports its keys to the bar.
class CFormatCombo : public QComboBox
{
public:
    CFormatCombo(CReportFormatBar* bar, BOOL editable);
    void LimitText(int limit);
    int GetTextLimit() const { return m_limit; }
    BOOL IsListOpen() const { return m_listOpen; }
    void showPopup() override;
    void hidePopup() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // TRUE when the key was taken.
    BOOL HandleKey(QKeyEvent* event);

    CReportFormatBar* m_pBar;
    int m_limit = 0;
    BOOL m_listOpen = FALSE;
};

class CFontNameCombo : public CFormatCombo
{
public:
    explicit CFontNameCombo(CReportFormatBar* bar);
    // Selects the item with exactly this text, else puts the text into the edit field; TRUE
    // when the shown face changed.
    BOOL SelectFace(const std::string& face);
};

class CFontSizeCombo : public CFormatCombo
{
public:
    explicit CFontSizeCombo(CReportFormatBar* bar);
    long GetTwips() const;
    // Shows the size when it differs from the one shown last or from the text, or always with
    // force (-1: empty).
    void SetTwips(long twips, BOOL force = FALSE);
    long GetLastTwips() const { return m_twips; }

private:
    long m_twips = -1;
};

class CFontScriptCombo : public CFormatCombo
{
public:
    explicit CFontScriptCombo(CReportFormatBar* bar);
};

class CFormatBarHolder;

class CReportFormatBar : public CT3DialogBar
{
public:
    CReportFormatBar(CFormatBarHolder* holder, int orientation);

    CFontNameCombo* GetFaceCombo() const { return m_pFace; }
    CFontSizeCombo* GetSizeCombo() const { return m_pSize; }
    CFontScriptCombo* GetScriptCombo() const { return m_pScript; }

    // Shows the frame's editor selection: face, script and size.
    void RefreshFromEditor();
    void FillSizes(const std::string& face);
    void FillScripts(const std::string& face);
    // The user's choices: each applies a character format through the frame.
    void OnFontChosen();
    void OnSizeChosen();
    void OnScriptChosen();

    // To the frame; 0 without one.
    LRESULT Notify(int code, CHARFORMAT* format = nullptr);
    BOOL IsAnyListOpen() const;
    // The idle update: the buttons from the frame, then the combos from the editor.
    void UpdateControls() override;

private:
    friend class CFormatCombo;
    // A size the editor could take (20 to 32760 twips).
    static BOOL IsValidSize(long twips) { return twips >= 20 && twips <= 32760; }
    // -2, 0..19 and above 32760 say why they are refused.
    void ShowSizeError(long twips);
    void ApplyFaceAndScript(const std::string& face, BOOL withSize);

    CFormatBarHolder* m_pFormatHolder;
    CFontNameCombo* m_pFace;
    CFontSizeCombo* m_pSize;
    CFontScriptCombo* m_pScript;
};

class CFormatBarHolder : public CBarHolder
{
public:
    CFormatBarHolder();
    ~CFormatBarHolder() override;

    // Dockable on every side the frame allows, in the alignment given.
    BOOL CreateAnySide(QMainWindow* frame, int orientation, const std::string& title,
        DWORD dockSides = CBRS_ALIGN_ANY);

    // The fonts of the system, one entry per face and script.
    void EnumerateFonts();
    // The first entry of the face (and, when one is given, of the script), both without regard
    // to case; null when none.
    const CReportTextItem* FindFont(const std::string& face, const std::string& script) const;
    const std::vector<std::unique_ptr<CReportTextItem>>& GetFonts() const { return m_fonts; }
    const std::vector<std::string>& GetFaceNames() const { return m_faceNames; }
    CReportFormatBar* GetFormatBar() const;

protected:
    BOOL CreateBar(int orientation) override;

private:
    void AddFont(
        const std::string& face, const std::string& script, BYTE charset, BYTE pitch, int fontType);
    void FillFaceCombo();

    std::vector<std::unique_ptr<CReportTextItem>> m_fonts;
    std::vector<std::string> m_faceNames;
};
