/*
 * Lays out a bar's controls in a row or a column and ties them to commands. AddItem connects
 * buttons and sliders to the bar; a click travels through OnBarCommand and SendFrameCommand to the
 * holder's frame. UpdateCommandStates asks the same frame for the state of each command and sets
 * the controls from the answer. Items are looked up by their current id, which can change while
 * the bar lives. Controls that report through NotifyBar reach the nearest bar above them.
 */
#include "frames/DialogBar.h"

#include "frames/CardFrame.h"

#include "app/AppActive.h"
#include "app/AppResources.h"
#include "frames/BarControls.h"
#include "frames/BarHolder.h"
#include "frames/CmdUI.h"
#include "frames/QBMainFrm.h"
#include "platform/TextCodec.h"
#include "viewer/ImagePanel.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

#include <algorithm>

namespace
{

constexpr int kBarMargin = 2;
constexpr int kBarSpacing = 2;
constexpr int kGroupGap = 6;

} // namespace

CT3DialogBar::CT3DialogBar(CBarHolder* holder, int orientation, BOOL vertical)
    : m_pHolder(holder)
    , m_orientation(orientation)
    , m_vertical(vertical)
{
    m_pLayout = new QBoxLayout(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
    m_pLayout->setContentsMargins(kBarMargin, kBarMargin, kBarMargin, kBarMargin);
    m_pLayout->setSpacing(kBarSpacing);
    // A bar may be squeezed by a small frame rather than widen it; it asks for its full size.
    m_pLayout->setSizeConstraint(QLayout::SetNoConstraint);
    setAutoFillBackground(false);
}

CT3DialogBar::~CT3DialogBar() = default;

void CT3DialogBar::AddItem(UINT id, QWidget* control, const char* tip, int stretch)
{
    control->setParent(this);
    SetControlId(control, id);
    if (tip)
        control->setProperty("qbTip", AnsiToQString(tip));
    m_pLayout->addWidget(control, stretch);
    // Held as a QPointer, so a control deleted elsewhere turns null; the loops over m_items test
    // for that.
    m_items.emplace_back(control);
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        // The id is read at the click and not captured, because SetItemId can give the control
        // another command later.
        QObject::connect(button, &QAbstractButton::clicked, this,
            [this, button] { OnBarCommand(GetControlId(button), BN_CLICKED); });
    }
    if (auto* slider = dynamic_cast<CT3Slider*>(control)) {
        // The slider's position has moved when the action is reported; its value follows.
        QObject::connect(slider, &QSlider::actionTriggered, this, [this, slider](int action) {
            OnBarScroll(GetControlId(slider),
                action == QAbstractSlider::SliderMove ? SB_THUMBTRACK : action);
        });
        QObject::connect(slider, &QSlider::sliderReleased, this,
            [this, slider] { OnBarScroll(GetControlId(slider), SB_ENDSCROLL); });
    }
}

CT3Button* CT3DialogBar::AddButton(UINT id, int image, const char* tip, const char* text)
{
    auto* button = new CT3Button(id, this);
    if (text)
        button->setText(AnsiToQString(text));
    button->SetBitmap(ButtonImage(image));
    AddItem(id, button, tip);
    return button;
}

const CT3Image* CT3DialogBar::ButtonImage(int index)
{
    // A negative index is caught before the cast to size_t, which would turn it into a huge
    // number. The returned pointer is borrowed: AppResources keeps the image.
    if (index < 0 || static_cast<std::size_t>(index) >= AppResources().m_buttonImages.size())
        return nullptr;
    return AppResources().m_buttonImages[static_cast<std::size_t>(index)].get();
}

void CT3DialogBar::AddGap()
{
    m_pLayout->addSpacing(kGroupGap);
}

QWidget* CT3DialogBar::GetItem(UINT id) const
{
    for (const QPointer<QWidget>& item : m_items)
        if (item && GetControlId(item) == id)
            return item;
    return nullptr;
}

// Returns the old id, or 0 when no control carries it. From then on lookups and clicks go by the
// new id.
UINT CT3DialogBar::SetItemId(UINT id, UINT newId)
{
    QWidget* item = GetItem(id);
    if (!item)
        return 0;
    SetControlId(item, newId);
    return id;
}

void CT3DialogBar::SetItemText(UINT id, const std::string& text)
{
    QWidget* item = GetItem(id);
    const QString shown = AnsiToQString(text);
    if (auto* button = qobject_cast<QAbstractButton*>(item))
        button->setText(shown);
    else if (auto* label = qobject_cast<QLabel*>(item))
        label->setText(shown);
    else if (auto* edit = qobject_cast<QLineEdit*>(item))
        edit->setText(shown);
    else if (auto* combo = qobject_cast<QComboBox*>(item))
        combo->setEditText(shown);
    if (item) {
        // The new text can need another width; updateGeometry makes the layout ask for the size
        // hint again.
        item->updateGeometry();
        item->update();
    }
}

std::string CT3DialogBar::GetItemText(UINT id) const
{
    QWidget* item = GetItem(id);
    if (auto* button = qobject_cast<QAbstractButton*>(item))
        return QStringToAnsi(button->text());
    if (auto* label = qobject_cast<QLabel*>(item))
        return QStringToAnsi(label->text());
    if (auto* edit = qobject_cast<QLineEdit*>(item))
        return QStringToAnsi(edit->text());
    if (auto* combo = qobject_cast<QComboBox*>(item))
        return QStringToAnsi(combo->currentText());
    return std::string();
}

void CT3DialogBar::SetItemColors(UINT id, const CT3Image* image)
{
    if (auto* button = dynamic_cast<CT3Button*>(GetItem(id)))
        button->SetBitmap(image);
}

BOOL CT3DialogBar::OnBarCommand(UINT id, UINT notification)
{
    // Other notifications, such as those of edits and combos, end here as not taken; a derived bar
    // has to handle them itself.
    if (notification != BN_CLICKED)
        return FALSE;
    return SendFrameCommand(id);
}

namespace
{

// The command routing of the frame the bar stands in: a main frame's or a card frame's.
BOOL RouteFrameCommand(QMainWindow* frame, UINT id, CCmdUI* ui)
{
    // A null ui runs the command, a given one asks for its state. A null frame fails both casts
    // and gives FALSE.
    if (auto* main = dynamic_cast<CQBMainFrm*>(frame))
        return main->OnCmdMsg(id, ui);
    if (auto* card = dynamic_cast<CCardFrame*>(frame))
        return card->OnCmdMsg(id, ui);
    return FALSE;
}

} // namespace

BOOL CT3DialogBar::SendFrameCommand(UINT id)
{
    return m_pHolder ? RouteFrameCommand(m_pHolder->GetFrame(), id, nullptr) : FALSE;
}

void CT3DialogBar::UpdateCommandStates()
{
    QMainWindow* frame = m_pHolder ? m_pHolder->GetFrame() : nullptr;
    if (!frame)
        return;
    for (const QPointer<QWidget>& item : m_items) {
        if (!item || qobject_cast<QLabel*>(item))
            continue;
        const UINT id = GetControlId(item);
        CCmdUI ui(id);
        // The frame may take an id without a handler setting any state. m_handled is then FALSE,
        // and the defaults in ui must not overwrite the control.
        if (!RouteFrameCommand(frame, id, &ui) || !ui.m_handled)
            continue;
        if (item->isEnabled() != (ui.m_enabled != FALSE))
            item->setEnabled(ui.m_enabled != FALSE);
        // A button shows two states here, so the indeterminate value 2 appears as not checked.
        if (ui.m_checkSet)
            if (auto* button = dynamic_cast<CT3Button*>(item.data()))
                button->SetChecked(ui.m_checked == 1);
        // Comparing first spares the relayout that SetItemText would ask for at each update.
        if (ui.m_hasText && qobject_cast<QAbstractButton*>(item) && GetItemText(id) != ui.m_text)
            SetItemText(id, ui.m_text);
    }
}

void CT3DialogBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Only a click beside the controls reaches the bar itself.
    if (event->button() == Qt::LeftButton && m_pHolder) {
        m_pHolder->ToggleFloating();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void CT3DialogBar::paintEvent(QPaintEvent*)
{
    // The constructor turned automatic background filling off, so the bar has to paint its own
    // ground.
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
}

void NotifyBar(QWidget* control, UINT notification, UINT id)
{
    // The search starts at the control's parent and ends at the nearest bar, even a detached one,
    // where the notification is dropped. An id of 0 stands for the control's own id.
    for (QWidget* w = control ? control->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* bar = dynamic_cast<CT3DialogBar*>(w)) {
            if (!bar->IsDetached())
                bar->OnBarCommand(id ? id : GetControlId(control), notification);
            return;
        }
}

CImageTile* ShownActiveTile()
{
    auto* panel = dynamic_cast<CImagePanel*>(AppActive().m_pActivePanel);
    // Null when there is no active panel or it is not an image panel.
    return panel ? panel->GetCurrentTile() : nullptr;
}
