// The lock answers (0xA010) the application has handled: a test that asks for a lock waits for
// the next one, as the report card does.
#pragma once

#include "app/AppLife.h"
#include <algorithm>

inline long LockAnswersHandled()
{
    return long(
        std::count(AppLife().m_requestResults.begin(), AppLife().m_requestResults.end(), 0xA010u));
}
