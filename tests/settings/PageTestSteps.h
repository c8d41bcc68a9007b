// Steps the page tests take beyond those of the sheet driver: leaving an edit, typing over its
// selected text, and reading a few controls.
#pragma once

#include "CustomizeSheetDriver.h"

#include "app/CustomizeSettings.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>

#include <string>
#include <vector>

namespace sheettest
{

// The edit loses the focus, as when the user moves on (offscreen windows get no focus change).
inline void Leave(QWidget& in, int id)
{
    auto* edit = Control<QLineEdit>(in, id);
    ASSERT_NE(edit, nullptr) << id;
    QFocusEvent leave(QEvent::FocusOut);
    QApplication::sendEvent(edit, &leave);
    Pump();
}

// Types over the edit's whole text, so it is never seen empty on the way.
inline void TypeOver(QWidget& in, int id, const char* text)
{
    auto* edit = Control<QLineEdit>(in, id);
    ASSERT_NE(edit, nullptr) << id;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    Pump();
}

// Clicks a check box or radio on its indicator, where a hand clicks it: a box stretched by its
// layout takes no click right of its text.
inline void Tick(QWidget& in, int id)
{
    auto* button = Control(in, id);
    ASSERT_NE(button, nullptr) << id;
    ASSERT_TRUE(button->isEnabled()) << id;
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    Pump();
}

inline std::string Text(QWidget& in, int id)
{
    if (auto* edit = Control<QLineEdit>(in, id))
        return edit->text().toStdString();
    if (auto* combo = Control<QComboBox>(in, id))
        return combo->currentText().toStdString();
    ADD_FAILURE() << "no text control " << id;
    return {};
}

inline bool Checked(QWidget& in, int id)
{
    auto* button = Control(in, id);
    return button && button->isChecked();
}

inline bool Enabled(QWidget& in, int id)
{
    auto* control = Control<QWidget>(in, id);
    return control && control->isEnabled();
}

// Chooses the item of that text in a drop-down list: opens it and clicks the item.
inline void Choose(QWidget& in, int id, const char* item)
{
    auto* combo = Control<QComboBox>(in, id);
    ASSERT_NE(combo, nullptr) << id;
    const int index = combo->findText(item);
    ASSERT_GE(index, 0) << item;
    ASSERT_TRUE(combo->isEnabled()) << id;
    combo->showPopup();
    Pump();
    QAbstractItemView* view = combo->view();
    const QModelIndex at = view->model()->index(index, 0);
    view->scrollTo(at);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(at).center());
    Pump();
    ASSERT_EQ(combo->currentIndex(), index) << item;
}

inline std::vector<std::string> Items(QWidget& in, int id)
{
    std::vector<std::string> items;
    if (auto* combo = Control<QComboBox>(in, id))
        for (int i = 0; i < combo->count(); ++i)
            items.push_back(combo->itemText(i).toStdString());
    return items;
}

} // namespace sheettest
