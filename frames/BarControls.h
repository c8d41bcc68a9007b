// The controls of the dialog bars: an owner-drawn push button with a picture and a text, its
// toolbox form that also answers the right button, and a slider and an edit that refuse user
// input while the application does not let this viewer act. Each carries its control id, by
// which the bar routes it and by which a button changes the command it sends.
#pragma once

#include "platform/WinTypes.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSlider>

#include <string>
#include <vector>

class CT3Image;
class QComboBox;

constexpr UINT kButtonDoubleClickMessage = 0xA028;
constexpr UINT kShowReportListCommand = 1079;
// Notifications a bar control sends with its id.
constexpr UINT BN_CLICKED = 0;
constexpr UINT EN_UPDATE = 0x400;
constexpr UINT EN_KILLFOCUS = 0x200;
constexpr UINT CBN_SELCHANGE = 1;
constexpr UINT CBN_EDITCHANGE = 5;
constexpr UINT CBN_SELENDOK = 9;
constexpr UINT CBN_SELENDCANCEL = 10;
constexpr int SB_THUMBTRACK = 5;
constexpr int SB_ENDSCROLL = 8;

// The control id of a bar control; 0 for a widget that has none.
UINT GetControlId(const QWidget* control);
void SetControlId(QWidget* control, UINT id);

// Whether user input may reach a guarded control now.
BOOL IsBarInputAllowed();

class CT3Button : public QAbstractButton
{
public:
    explicit CT3Button(UINT id, QWidget* parent = nullptr);

    // Sets the picture position (-1 centres a coordinate) and turns the automatic layout off;
    // returns the previous position.
    POINT SetImagePosition(int x, int y);
    // The image's face version is drawn, its white version while disabled; null removes it.
    void SetBitmap(const CT3Image* image);
    void SetPicture(const QImage& face, const QImage& disabled);
    BOOL SetChecked(BOOL ticked);
    BOOL IsTicked() const { return m_ticked; }
    void SetCornerMark(BOOL on, QRgb colour);
    void SetFramed(BOOL framed);
    BOOL HasPicture() const { return !m_face.isNull(); }
    const QImage& GetFace() const { return m_face; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The button takes its image's versions again, as they are after a system colour change.
    void ReloadBitmap();
    // Every button of the program does so.
    static void ReloadAllBitmaps();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Drawn pushed in: held down by the left button, or ticked.
    virtual BOOL DrawsPressed() const;

private:
    BOOL m_autoLayout = TRUE;
    POINT m_imagePos { -1, -1 };
    int m_leftMargin = 4;
    int m_gap = 8;
    QImage m_face;
    QImage m_disabled;
    BOOL m_cornerMark = FALSE;
    QRgb m_cornerColour = 0;
    BOOL m_framed = FALSE;
    BOOL m_ticked = FALSE;
    // The image the picture came from, looked for again among the program's images when they
    // are reloaded: the button never reads it after the image went.
    const CT3Image* m_image = nullptr;
};

// The report button of the toolbox: its right button sends the report list command.
class CToolboxButton : public CT3Button
{
public:
    using CT3Button::CT3Button;
    BOOL IsRightPressed() const { return m_rightPressed; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    BOOL DrawsPressed() const override;

private:
    BOOL m_tracking = FALSE;
    BOOL m_rightPressed = FALSE;
};

class CT3Slider : public QSlider
{
public:
    CT3Slider(UINT id, Qt::Orientation orientation, QWidget* parent = nullptr);

    // The value shown stays when the direction changes.
    void SetReversed(BOOL reversed);
    BOOL IsReversed() const { return m_reversed; }
    void SetPosition(int value);
    int GetPosition() const;
    // A position of the control as the bar reads it: mapped through the direction.
    int MapPosition(int raw) const;
    void SetGuarded(BOOL guarded) { m_guarded = guarded; }

protected:
    bool event(QEvent* event) override;

private:
    BOOL m_reversed = FALSE;
    BOOL m_guarded = TRUE;
};

class CT3Edit : public QLineEdit
{
public:
    explicit CT3Edit(UINT id, QWidget* parent = nullptr);
    void SetGuarded(BOOL guarded) { m_guarded = guarded; }

protected:
    bool event(QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    BOOL m_guarded = TRUE;
};

// Empties the combo and adds the strings in order.
void FillStringCombo(QComboBox* combo, const std::vector<std::string>& strings);
void FillModalityCombo(QComboBox* combo);
void FillOverlayLocationCombo(QComboBox* combo);

// Keeps the characters of the text that pass: digits, and a '-' only at the front when minus
// is set. The length read is capped. TRUE when anything was dropped.
BOOL FilterNumberText(std::string& text, BOOL minus, std::size_t maxRead);
// The error beep of a control that refused a character.
void ErrorBeep();
int GetErrorBeepCount();
