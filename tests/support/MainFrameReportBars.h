// The state lists of the report bars that the main windows hold, one per monitor frame.
#pragma once

#include "app/AppMonitors.h"
#include "app/MonitorInfo.h"
#include "frames/BarHolder.h"
#include "frames/QBMainFrm.h"
#include "frames/ReportBar.h"

#include <vector>

inline std::vector<CReportCombo*> MainFrameReportCombos()
{
    std::vector<CReportCombo*> combos;
    for (const auto& info : AppMonitors().m_monitorInfos) {
        CQBMainFrm* frame = info ? info->m_pFrame : nullptr;
        CBarHolder* holder = frame ? frame->GetBarHolder(CQBMainFrm::kReportBar) : nullptr;
        QWidget* bar = holder ? holder->GetBar() : nullptr;
        if (CReportCombo* combo = bar ? bar->findChild<CReportCombo*>() : nullptr)
            combos.push_back(combo);
    }
    return combos;
}
