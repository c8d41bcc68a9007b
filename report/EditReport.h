// The editor of one section of a report: the study note, the observation and its note, the
// impression, an addendum's text or note. A rich edit control that knows its section, whether
// the user may change it, whether it takes formatted text at all, and the formats of the
// selection the formatting commands toggle.
#pragma once

#include "report/RichEditCtrlEx.h"

#include <string>

class CCmdUI;
class CInterpretationView;
class QMimeData;

// Section kinds.
constexpr int kSectionNone = 0;
constexpr int kSectionStudyNote = 1;
constexpr int kSectionObservation = 2;
constexpr int kSectionImpression = 3;
constexpr int kSectionObservationNote = 4;
constexpr int kSectionAddendum = 5;
constexpr int kSectionAddendumNote = 6;

// Event mask bits the editor asks for beside the change notices.
constexpr DWORD ENM_SCROLL = 0x4;
constexpr DWORD ENM_SELCHANGE = 0x80000;

class CEditReport : public CRichEditCtrlEx
{
    Q_OBJECT

public:
    explicit CEditReport(QWidget* parent = nullptr);

    // An addendum text without its block is no section.
    void SetKind(int kind, CInterpretationView* owner);
    int GetKind() const { return m_kind; }
    CInterpretationView* GetOwnerBlock() const { return m_pOwner; }
    // The read-only state follows (with its background).
    void SetEditable(BOOL editable);
    BOOL IsEditable() const { return m_editable; }
    void SetRichFormatting(BOOL allowed) { m_richAllowed = allowed; }
    BOOL IsRichFormattingAllowed() const { return m_richAllowed; }

    // Left and right indents in points, applied to the selection.
    void SetMargins(int left, int right);
    // 32 stops at 0, spacing, 2 x spacing ... (twips); none for 0.
    void SetTabStops(int spacing);
    // The most characters the section takes; typing and pasting stop there.
    void SetTextLimit(long limit) { m_textLimit = limit; }
    long GetTextLimit() const { return m_textLimit; }
    long GetLeftIndent() const { return m_leftIndent; }

    std::string GetPlainText() { return GetStreamedText(SF_TEXT); }
    // The section's name as the collaboration layer sends it.
    std::string GetFieldName() const;

    BOOL IsModified() const;
    void SetModified(BOOL modified);

    // RTF goes in formatted only where formatting is allowed; plain text otherwise.
    void Paste();

    // ---- Formatting (nothing without rich formatting) ----
    void ToggleCharEffect(DWORD mask, DWORD effect);
    void SetParagraphAlign(WORD alignment);
    void ToggleBullet();
    void ChooseFont();
    void ChooseColor();
    void SetCharFormat(const CHARFORMAT& format);
    CHARFORMAT GetCharFormat();
    const PARAFORMAT2& GetParaCache();

    void UpdateCharEffectUI(CCmdUI* ui, DWORD mask, DWORD effect);
    void UpdateParagraphAlignUI(CCmdUI* ui, WORD alignment);
    void UpdateBulletUI(CCmdUI* ui);
    void UpdateFormatUI(CCmdUI* ui);
    void UpdateEditableUI(CCmdUI* ui);

    // Both caches are read again before their next use.
    void MarkFormatsStale()
    {
        m_charStale = TRUE;
        m_paraStale = TRUE;
    }

signals:
    void FocusEntered(CEditReport* editor);
    void FocusLeft(CEditReport* editor);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void RefreshCharCache();
    void RefreshParaCache();
    void ApplyCharCache();
    void ApplyParaCache();
    void InsertPlain(const std::string& text);

    int m_kind = kSectionNone;
    BOOL m_editable = TRUE;
    CInterpretationView* m_pOwner = nullptr;
    BOOL m_richAllowed = TRUE;
    long m_leftIndent = 0;
    long m_bulletIndent = 200;
    long m_textLimit = 0xFFFFF;
    PARAFORMAT2 m_paraCache;
    CHARFORMAT m_charCache;
    BOOL m_charStale = TRUE;
    BOOL m_paraStale = TRUE;
};
