// Runs a function on one kind of bar of every main frame that has it.
#pragma once

#include "app/AppMonitors.h"
#include "app/MonitorInfo.h"
#include "frames/QBMainFrm.h"

template <class Holder, class F> void ForEachFrameBar(int bar, F apply)
{
    for (const auto& info : AppMonitors().m_monitorInfos) {
        CQBMainFrm* frame = info ? info->m_pFrame : nullptr;
        if (!frame)
            continue;
        if (auto* holder = dynamic_cast<Holder*>(frame->GetBarHolder(bar)))
            apply(*holder);
    }
}
