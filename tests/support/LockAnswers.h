// The lock answers (0xA010) the application has handled: a test that asks for a lock waits for
// the next one, as the report card does.
#pragma once

#include "app/QBApp.h"

#include <algorithm>

inline long LockAnswersHandled()
{
    return long(std::count(g_app.m_requestResults.begin(), g_app.m_requestResults.end(), 0xA010u));
}
