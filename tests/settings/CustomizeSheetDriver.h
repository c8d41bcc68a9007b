// Runs the Customize sheet as the program runs it and drives the shown sheet with the mouse
// and keys, through scripted answers of the dialog service.
#pragma once

#include "app/AppFrames.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"
#include "settings/PropCustomize.h"
#include "settings/PropPage.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

namespace sheettest
{

inline void Pump()
{
    for (int i = 0; i < 3; ++i) {
        CPrivateMessages::Pump();
        QApplication::processEvents();
    }
}

template <typename T = QAbstractButton> T* Control(QWidget& in, int id)
{
    return in.findChild<T*>(QString::number(id));
}

inline void Click(QWidget& in, int id)
{
    auto* button = Control(in, id);
    ASSERT_NE(button, nullptr) << id;
    ASSERT_TRUE(button->isEnabled()) << id;
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    Pump();
}

// Clicks a check box or radio button on its indicator: a click beside its label misses it.
inline void ClickBox(QWidget& in, int id)
{
    auto* box = Control(in, id);
    ASSERT_NE(box, nullptr) << id;
    ASSERT_TRUE(box->isEnabled()) << id;
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    Pump();
}

// Makes the window the active one, so that focus changes send their focus events (on an X
// server a window gets them only while active).
inline void Activate(QWidget& window)
{
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window, 2000))
        QApplication::setActiveWindow(&window);
    Pump();
}

// Replaces the text of an edit by typing, as the user would after selecting it.
inline void Type(QWidget& in, int id, const char* text)
{
    auto* edit = Control<QLineEdit>(in, id);
    ASSERT_NE(edit, nullptr) << id;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    Pump();
}

inline std::vector<std::string> TabTexts(CPropCustomize& sheet)
{
    std::vector<std::string> texts;
    for (int i = 0; i < sheet.GetTabWidget()->count(); ++i)
        texts.push_back(sheet.GetTabWidget()->tabText(i).toStdString());
    return texts;
}

// Clicks the tab of that caption.
inline void ShowTab(CPropCustomize& sheet, const char* caption)
{
    QTabBar* bar = sheet.GetTabWidget()->tabBar();
    for (int i = 0; i < bar->count(); ++i)
        if (bar->tabText(i) == caption) {
            bar->ensurePolished();
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
            Pump();
            ASSERT_EQ(sheet.GetTabWidget()->currentIndex(), i) << caption;
            return;
        }
    FAIL() << "no tab " << caption;
}

// The sheet's page of class T; null when the mask left it out.
template <typename T> T* PageOf(CPropCustomize& sheet)
{
    for (int i = 0; i < sheet.GetPageCount(); ++i)
        if (auto* page = dynamic_cast<T*>(sheet.GetPage(i)))
            return page;
    return nullptr;
}

// Chooses an entry of a drop-down list with the keyboard, as a user steps through it.
inline void ChooseEntry(QComboBox* combo, int index)
{
    ASSERT_NE(combo, nullptr);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
    Pump();
    ASSERT_EQ(combo->currentIndex(), index);
}

// An answer for the sheet: shows it, lets drive work on it and answers what the sheet ended
// with (Cancel when drive left it open).
inline std::function<int(QDialog&)> DriveSheet(std::function<void(CPropCustomize&)> drive)
{
    return [drive](QDialog& dialog) {
        auto* sheet = dynamic_cast<CPropCustomize*>(&dialog);
        if (!sheet) {
            ADD_FAILURE() << "not the Customize sheet";
            return IDCANCEL;
        }
        sheet->resize(640, 520);
        sheet->show();
        Pump();
        drive(*sheet);
        if (sheet->isVisible())
            sheet->reject();
        return sheet->result();
    };
}

// An answer for a nested dialog of type T.
template <typename T> std::function<int(QDialog&)> DriveDialog(std::function<int(T&)> drive)
{
    return [drive](QDialog& dialog) {
        auto* typed = dynamic_cast<T*>(&dialog);
        if (!typed) {
            ADD_FAILURE() << "another dialog than expected";
            return IDCANCEL;
        }
        return drive(*typed);
    };
}

// Runs "Customize settings ..." as its menu command does.
inline void RunCustomizeCommand()
{
    AppFrames().OnCmdMsg(32875, nullptr);
    Pump();
}

} // namespace sheettest
