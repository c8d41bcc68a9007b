// One window/level preset: its name, window, level and whether it is protected (the range
// items the range menu builds, which are never saved).
#pragma once

#include "platform/WinTypes.h"

#include <string>

class CLightSetting
{
public:
    CLightSetting(std::string name, LONG window, LONG level, BOOL isProtected)
        : m_name(std::move(name))
        , m_window(window)
        , m_level(level)
        , m_protected(isProtected)
    {
    }
    virtual ~CLightSetting() = default;

    std::string m_name;
    LONG m_window;
    LONG m_level;
    BOOL m_protected;
};
