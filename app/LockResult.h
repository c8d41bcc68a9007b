// The record of a study lock result that the standby window hands to the application.
#pragma once

#include "platform/WinTypes.h"

struct CLockResult {
    CLockResult(LPARAM first, LPARAM second, LPARAM third)
        : m_first(first)
        , m_second(second)
        , m_third(third)
    {
    }
    LPARAM m_first;
    LPARAM m_second;
    LPARAM m_third;
};
