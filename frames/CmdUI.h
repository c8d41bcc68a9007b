// What an update handler is given for one command: it enables, ticks or renames the command's
// menu item or button. The frame applies the result to its action.
#pragma once

#include "platform/WinTypes.h"

#include <functional>
#include <string>

class QMenu;

class CCmdUI
{
public:
    explicit CCmdUI(UINT id)
        : m_nID(id)
    {
    }

    void Enable(BOOL on = TRUE)
    {
        m_enabled = on;
        m_handled = TRUE;
    }
    void SetCheck(int check = 1)
    {
        m_checked = check;
        m_checkSet = TRUE;
        m_handled = TRUE;
    }
    void SetText(const std::string& text)
    {
        m_text = text;
        m_hasText = TRUE;
        m_handled = TRUE;
    }

    UINT m_nID;
    BOOL m_enabled = TRUE;
    int m_checked = 0;
    BOOL m_checkSet = FALSE; // the item shows a check mark state
    std::string m_text;
    BOOL m_hasText = FALSE;
    BOOL m_handled = FALSE; // some handler spoke for the command
};

// Asks the handler about every command item of the menu (submenus and separators aside) and
// enables, ticks and renames the items as it says.
void UpdateMenuActions(QMenu* menu, const std::function<BOOL(UINT, CCmdUI*)>& onCmdMsg);
