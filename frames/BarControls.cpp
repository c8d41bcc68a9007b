/*
 * Implements the buttons, sliders, edits and combo fillings that the dialog bars are made of. Each
 * button, slider and edit carries a numeric id as a Qt property, and the edits and the toolbox
 * button pass that widget to NotifyBar when the user acts on it. Sliders and edits marked as
 * guarded first ask IsBarInputAllowed and swallow the input when it refuses. Buttons draw
 * themselves from pixels copied out of a shared picture, which ReloadBitmap fetches again while
 * the picture is still listed.
 */
#include "frames/BarControls.h"

#include "app/AppFrames.h"
#include "app/AppLayouts.h"
#include "app/AppResources.h"
#include "frames/DialogBar.h"
#include "frames/T3Image.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>
#include <QStyle>
#include <QStyleOptionButton>

#include <atomic>

namespace
{

const char* const kControlIdProperty = "qbControlId";
std::atomic<int> g_beeps { 0 };

// The corner mark is a triangle of this many lines, from 8 pixels wide at the top down to 1.
constexpr int kCornerMarkLines = 8;

// The disabled look of a picture on white: its shape alone, etched into the face (a light copy
// one pixel down and right under a shadow copy), so that no colour of the enabled picture shows.
QImage EtchedPicture(const QImage& onWhite, const QPalette& palette)
{
    if (onWhite.isNull())
        return onWhite;
    const QImage source = onWhite.convertToFormat(QImage::Format_ARGB32);
    QImage shape(source.size(), QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            // Whatever is neither clear nor (nearly) white is the picture's ink.
            const QRgb pixel = source.pixel(x, y);
            const bool ink = qAlpha(pixel) >= 128 && qGray(pixel) < 224;
            shape.setPixel(x, y, ink ? qRgba(0, 0, 0, 255) : 0);
        }
    // SourceIn keeps the alpha of the shape and takes the fill's colour, so only the ink is tinted
    // and the clear pixels stay clear.
    auto tinted = [&shape](const QColor& colour) {
        QImage copy = shape;
        QPainter paint(&copy);
        paint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        paint.fillRect(copy.rect(), colour);
        return copy;
    };
    // One pixel larger each way, to hold the light copy's offset. The dark copy is drawn second so
    // that it covers the light one where they overlap.
    QImage etched(source.width() + 1, source.height() + 1, QImage::Format_ARGB32);
    etched.fill(Qt::transparent);
    QPainter paint(&etched);
    paint.drawImage(QPoint(1, 1), tinted(palette.color(QPalette::Light)));
    paint.drawImage(QPoint(0, 0), tinted(palette.color(QPalette::Dark)));
    return etched;
}

} // namespace

// 0 stands both for no control and for a control that was never given an id, since a missing
// property converts to 0.
UINT GetControlId(const QWidget* control)
{
    return control ? control->property(kControlIdProperty).toUInt() : 0;
}

void SetControlId(QWidget* control, UINT id)
{
    if (control)
        control->setProperty(kControlIdProperty, id);
}

BOOL IsBarInputAllowed()
{
    return AppLayouts().CheckCollaborationControl();
}

void ErrorBeep()
{
    ++g_beeps;
    QApplication::beep();
}

int GetErrorBeepCount()
{
    return g_beeps.load();
}

// Keeps the digits among the first maxRead characters, and a minus only while nothing has been
// kept before it: with minus allowed, "a-1-2" becomes "-12". The result is TRUE whenever the text
// changed, so cutting "12345" to "123" at maxRead 3 counts as dropping too.
BOOL FilterNumberText(std::string& text, BOOL minus, std::size_t maxRead)
{
    std::string kept;
    const std::size_t n = std::min(text.size(), maxRead);
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if ((c >= '0' && c <= '9') || (minus && c == '-' && kept.empty()))
            kept += c;
    }
    const BOOL dropped = kept != text;
    text = kept;
    return dropped;
}

// ---- Button ----

CT3Button::CT3Button(UINT id, QWidget* parent)
    : QAbstractButton(parent)
{
    SetControlId(this, id);
    setFocusPolicy(Qt::TabFocus);
}

// A coordinate of -1 centres the picture on that axis. Once called, the automatic layout stays
// off, even when SetPicture later puts the position back to -1, -1.
POINT CT3Button::SetImagePosition(int x, int y)
{
    const POINT previous = m_imagePos;
    m_imagePos = POINT { x, y };
    m_autoLayout = FALSE;
    update();
    return previous;
}

void CT3Button::SetBitmap(const CT3Image* image)
{
    if (image)
        SetPicture(image->GetFaceImage(), image->GetWhiteImage());
    else
        SetPicture(QImage(), QImage());
    // Must follow SetPicture, which clears m_image; set earlier, the button would forget its
    // picture and ReloadBitmap would do nothing.
    m_image = image;
}

void CT3Button::ReloadBitmap()
{
    if (!m_image)
        return;
    // The pointer is only compared until it is found in the list, because the picture may have
    // been destroyed since. If it is gone, the button keeps the pixels it has and forgets the
    // pointer.
    for (const auto& image : AppResources().m_buttonImages)
        if (image.get() == m_image) {
            m_face = m_image->GetFaceImage();
            m_disabled = m_image->GetWhiteImage();
            update();
            return;
        }
    m_image = nullptr;
}

void CT3Button::ReloadAllBitmaps()
{
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* button = dynamic_cast<CT3Button*>(widget))
            button->ReloadBitmap();
}

void CT3Button::SetPicture(const QImage& face, const QImage& disabled)
{
    m_image = nullptr;
    m_face = face;
    m_disabled = disabled;
    m_imagePos = POINT { -1, -1 };
    updateGeometry();
    update();
}

BOOL CT3Button::SetChecked(BOOL ticked)
{
    const BOOL previous = m_ticked;
    // Held as exactly TRUE or FALSE, so that another non-zero value does not look like a change
    // and repaint the button.
    m_ticked = ticked ? TRUE : FALSE;
    if (previous != m_ticked)
        update();
    return previous;
}

void CT3Button::SetCornerMark(BOOL on, QRgb colour)
{
    m_cornerMark = on;
    m_cornerColour = colour;
    update();
}

void CT3Button::SetFramed(BOOL framed)
{
    m_framed = framed;
    update();
}

QSize CT3Button::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    // The gap counts only when picture and text are both there. Neither side of the result goes
    // below 24 pixels.
    int width = m_face.width() + textWidth + 2 * m_leftMargin;
    if (!m_face.isNull() && textWidth > 0)
        width += m_gap;
    const int height = std::max(m_face.height(), metrics.height()) + 6;
    return QSize(std::max(width, 24), std::max(height, 24));
}

BOOL CT3Button::DrawsPressed() const
{
    return isDown() || m_ticked;
}

// Paints from back to front: frame, face, sunken edge, corner mark, picture, caption, focus
// rectangle. The frame takes one pixel from each side of the item, and the pressed look moves
// mark, picture and caption by one pixel down and right.
void CT3Button::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const BOOL pressed = DrawsPressed();
    const BOOL disabled = !isEnabled();
    QRect item = rect();
    if (m_framed) {
        painter.setPen(Qt::black);
        // A one-pixel pen draws the right and bottom edges just outside the rectangle it is given,
        // so one pixel less keeps them visible.
        painter.drawRect(item.adjusted(0, 0, -1, -1));
        item.adjust(1, 1, -1, -1);
    }
    QStyleOptionButton face;
    face.initFrom(this);
    face.rect = item;
    face.state |= pressed ? QStyle::State_Sunken : QStyle::State_Raised;
    if (disabled)
        face.state &= ~QStyle::State_Enabled;
    style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &face, &painter, this);
    // Pushed in, as a chosen tool stays: a sunken edge that the style's own shading hardly shows.
    if (pressed)
        qDrawWinButton(&painter, item, palette(), true);
    const int shift = pressed ? 1 : 0;
    if (m_cornerMark) {
        painter.setPen(QColor::fromRgb(m_cornerColour));
        const int x = item.left() + 1 + shift;
        const int y = item.top() + 1 + shift;
        for (int i = 0; i < kCornerMarkLines; ++i)
            painter.drawLine(x, y + i, x + kCornerMarkLines - 1 - i, y + i);
    }
    // The etched picture is made anew at each painting from the current palette, so it needs no
    // refresh when the colours change.
    const QImage picture = disabled ? EtchedPicture(m_disabled, palette()) : m_face;
    const QString caption = text();
    const QFontMetrics metrics(font());
    const int textWidth = caption.isEmpty() ? 0 : metrics.horizontalAdvance(caption);
    const int pictureWidth = picture.isNull() ? 0 : picture.width();
    if (!picture.isNull()) {
        int x = m_imagePos.x;
        int y = m_imagePos.y;
        // The automatic layout puts the picture at the left margin when there is a caption and
        // centres it when there is none; vertically it is always centred.
        if (m_autoLayout) {
            x = caption.isEmpty() ? -1 : m_leftMargin;
            y = -1;
        }
        if (x == -1)
            x = (width() - picture.width()) / 2;
        if (y == -1)
            y = (height() - picture.height()) / 2;
        painter.drawImage(QPoint(x + shift, y + shift), picture);
    }
    if (!caption.isEmpty()) {
        int x;
        if (pictureWidth == 0)
            x = (width() - textWidth) / 2;
        else {
            // Centres the caption in the room right of the picture. With width 100, gap 4, picture
            // 16, margin 3 and text 40, 37 pixels remain and the text starts at 4 + 18 + 16 + 3 =
            // 41. When the room is too small, remaining is held at 0 and the text runs past the
            // right edge instead of over the picture.
            const int remaining
                = std::max(0, width() - m_gap - pictureWidth - m_leftMargin - textWidth);
            x = m_gap + remaining / 2 + pictureWidth + m_leftMargin;
        }
        const int y = (height() - metrics.height()) / 2 - 1;
        painter.setPen(palette().color(
            disabled ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText));
        painter.drawText(QRect(x + shift, y + shift, textWidth + 1, metrics.height()),
            Qt::TextShowMnemonic | Qt::AlignLeft | Qt::AlignVCenter, caption);
    }
    if (!disabled && hasFocus()) {
        // Small items get a smaller inset so that the rectangle does not collapse: a side of 6
        // gives 1 instead of 2.
        const int inset = std::min(item.width(), item.height()) < 8
            ? std::min(item.width(), item.height()) / 4
            : 2;
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = item.adjusted(inset, inset, -inset, -inset);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void CT3Button::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second click of a double click is the double-click notice, not another click.
    if (event->button() != Qt::LeftButton) {
        QAbstractButton::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    // The nearest dialog bar above the button takes the notice, however deeply the button is
    // nested; without one the double click is dropped.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* bar = dynamic_cast<CT3DialogBar*>(w)) {
            bar->OnButtonDoubleClick(GetControlId(this));
            return;
        }
}

// ---- Toolbox button ----

void CToolboxButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton) {
        CT3Button::mousePressEvent(event);
        return;
    }
    // No context menu follows this press.
    AppFrames().m_rightButtonPending = FALSE;
    // With the mouse grabbed, moves and the release arrive here even off the button, so the
    // tracking always sees its end.
    grabMouse();
    m_tracking = TRUE;
    m_rightPressed = TRUE;
    update();
    event->accept();
}

void CToolboxButton::mouseMoveEvent(QMouseEvent* event)
{
    if (m_tracking && (event->buttons() & Qt::RightButton)) {
        const BOOL inside = rect().contains(event->position().toPoint());
        // Repaints only when the pointer crosses the edge. Leaving the button lifts the pressed
        // look, and coming back restores it.
        if (inside != m_rightPressed) {
            m_rightPressed = inside;
            update();
        }
        event->accept();
        return;
    }
    CT3Button::mouseMoveEvent(event);
}

void CToolboxButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton || !m_tracking) {
        CT3Button::mouseReleaseEvent(event);
        return;
    }
    // Read before the state is cleared: the command goes out only if the button is released over
    // itself. The notice comes last, so that whatever it opens finds the mouse free and the button
    // no longer tracking.
    const BOOL send = m_rightPressed;
    m_rightPressed = FALSE;
    m_tracking = FALSE;
    releaseMouse();
    update();
    event->accept();
    if (send)
        NotifyBar(this, BN_CLICKED, kShowReportListCommand);
}

BOOL CToolboxButton::DrawsPressed() const
{
    // The right button's pressed look is drawn, never set as a tick: setting one would ask
    // for another painting.
    return m_rightPressed || CT3Button::DrawsPressed();
}

// ---- Slider ----

CT3Slider::CT3Slider(UINT id, Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent)
{
    SetControlId(this, id);
    // A side slider has its minimum at the top, as the bars' sliders always had.
    setInvertedAppearance(orientation == Qt::Vertical);
    setTickPosition(QSlider::TicksBelow);
}

// Its own inverse, so it serves both directions: in a range of 0 to 10, position 3 becomes 7 and 7
// becomes 3 again.
int CT3Slider::MapPosition(int raw) const
{
    return m_reversed ? minimum() + maximum() - raw : raw;
}

void CT3Slider::SetReversed(BOOL reversed)
{
    reversed = reversed ? TRUE : FALSE;
    if (reversed == m_reversed)
        return;
    // Read under the old mapping and set again under the new one, so the handle moves to the
    // mirrored place while the reported value stays the same.
    const int value = GetPosition();
    m_reversed = reversed;
    SetPosition(value);
}

void CT3Slider::SetPosition(int value)
{
    // Signals are blocked so that a position set by the program is not taken for the user's.
    const QSignalBlocker quiet(this);
    setValue(MapPosition(value));
    setSliderPosition(MapPosition(value));
}

int CT3Slider::GetPosition() const
{
    // Reads where the handle stands, which during a drag can be ahead of value() if tracking is
    // off.
    return MapPosition(sliderPosition());
}

bool CT3Slider::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Wheel:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
        // Accepting the refused event also keeps it from travelling on to the parent widget. Moves
        // and releases are not checked, as a refused press never reaches QSlider to start a drag.
        if (m_guarded && !IsBarInputAllowed()) {
            event->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return QSlider::event(event);
}

// ---- Edit ----

CT3Edit::CT3Edit(UINT id, QWidget* parent)
    : QLineEdit(parent)
{
    SetControlId(this, id);
    // textEdited reports the user's edits but not setText, so filling the field from the program
    // sends no notice.
    QObject::connect(this, &QLineEdit::textEdited, this, [this] { NotifyBar(this, EN_UPDATE); });
}

bool CT3Edit::event(QEvent* event)
{
    if (event->type() == QEvent::KeyPress && m_guarded && !IsBarInputAllowed()) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Typing and the Delete key are refused; moving the caret is not.
        if (key->key() == Qt::Key_Delete || !key->text().isEmpty()) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::FocusOut) {
        // The base class finishes losing the focus first, so the bar is told about a field already
        // in its final state.
        const bool handled = QLineEdit::event(event);
        NotifyBar(this, EN_KILLFOCUS);
        return handled;
    }
    return QLineEdit::event(event);
}

void CT3Edit::keyReleaseEvent(QKeyEvent* event)
{
    // Return and the keypad's Enter report as a click, on release rather than on press.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (!m_guarded || IsBarInputAllowed()))
        NotifyBar(this, BN_CLICKED);
    QLineEdit::keyReleaseEvent(event);
}

// ---- Combo filling ----

void FillStringCombo(QComboBox* combo, const std::vector<std::string>& strings)
{
    if (!combo)
        return;
    // Cleared first, so filling again replaces the entries instead of doubling them.
    combo->clear();
    for (const std::string& text : strings)
        combo->addItem(AnsiToQString(text));
}

void FillModalityCombo(QComboBox* combo)
{
    // Items are added without data, so an entry is known by its text or position; "Default" is
    // index 0.
    FillStringCombo(combo,
        { "Default", "AS", "BI", "CD", "CP", "CR", "CS", "CT", "DD", "DG", "DM", "DR", "EC", "ES",
            "FA", "FS", "HC", "LP", "LS", "MA", "MR", "MS", "NM", "OT", "PT", "RF", "RG", "RTDOSE",
            "RTIMAGE", "RTPLAN", "RTSTRUCT", "SC", "SC DI", "ST", "TG", "US", "XA" });
}

void FillOverlayLocationCombo(QComboBox* combo)
{
    // The positions run from 0 to 4 in this order; a new entry in between would shift those after
    // it.
    FillStringCombo(
        combo, { "Top-Left", "Top-Right", "Bottom-Left", "Bottom-Right", "Print Header" });
}
