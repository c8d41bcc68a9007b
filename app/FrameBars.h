// Runs a function on one kind of bar of every main frame that has it.
#pragma once

#include "app/MonitorInfo.h"
#include "app/QBApp.h"
#include "frames/QBMainFrm.h"

template <class Holder, class F> void ForEachFrameBar(int bar, F apply)
{
    for (const auto& info : g_app.m_monitorInfos) {
        CQBMainFrm* frame = info ? info->m_pFrame : nullptr;
        if (!frame)
            continue;
        if (auto* holder = dynamic_cast<Holder*>(frame->GetBarHolder(bar)))
            apply(*holder);
    }
}
