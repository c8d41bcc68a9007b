// The About box: product, edition and version, the maker's web address and the legal notice,
// drawn by static controls that carry a font of their own.
#pragma once

#include "frames/QBDialog.h"

#include <QLabel>

#include <string>

// A static text in the system's message font with its own weight, italics and underline. It
// draws its text only; a click does nothing.
class CHyperlinkStatic : public QLabel
{
public:
    explicit CHyperlinkStatic(QWidget* parent = nullptr);

    void SetFontStyle(int weight, bool italic, bool underline);
    // The message font with this control's weight, italics and underline.
    bool CreateTextFont(QFont& font) const;
    // Resizes the control to its text in that font, without moving it.
    void SizeToText(QWidget* parent);

    int GetWeight() const { return m_weight; }
    bool IsItalic() const { return m_italic; }
    bool IsUnderline() const { return m_underline; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_weight = 400;
    bool m_italic = false;
    bool m_underline = false;
};

class CAboutDlg : public CQBDialog
{
public:
    // The dialog's width as its resource gives it.
    static constexpr int kDialogWidth = 360;
    static constexpr int kProductId = 1000;
    static constexpr int kVersionId = 1001;
    static constexpr int kAddressId = 4754;
    static constexpr int kNoticeId = 4755;
    static constexpr int kRightsLabelId = 4756;
    static constexpr int kRightEdgeId = 4757;
    static constexpr int kNoticeTwoId = 4758;
    static constexpr int kCopyrightId = 4759;
    // The maker's web address: the first while the product keeps its own name.
    static constexpr const char* kOwnAddress = "https://www.quorbex.example/";
    static constexpr const char* kPartnerAddress = "https://viewer.quorbex.example/partners/";

    explicit CAboutDlg(QWidget* parent = nullptr);

    BOOL OnInitDialog();
    // A control by its id; null for none.
    QLabel* Control(int id) const;

private:
    QLabel* AddStatic(int id, const char* text, int x, int y, int width, int height);
    CHyperlinkStatic* AddLink(int id, const char* text, int x, int y, int width, int height);

    QPushButton* m_pOk = nullptr;
};
