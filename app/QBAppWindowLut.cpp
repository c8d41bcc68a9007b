// Window/level tables shared by tiles with equal parameters.
#include "app/QBApp.h"

#include "data/WindowLut.h"

#include <algorithm>
#include <memory>

CWindowLut* CQBApp::AcquireWindowLut(double slope, double intercept, int windowWidth,
    int windowCenter, BOOL invert, int inputBits, int shift, int entryBits, int outputBits)
{
    if (!m_pLightCharListMutex)
        return nullptr;
    auto findListed = [&]() -> CWindowLut* {
        for (const auto& lut : m_windowLuts) {
            if (lut->Matches(intercept, slope, windowWidth, windowCenter, invert, inputBits,
                    shift, entryBits, outputBits)) {
                lut->AddUse();
                return lut.get();
            }
        }
        return nullptr;
    };
    {
        CSingleLock hold(m_pLightCharListMutex);
        if (!WaitForLock(&hold))
            return nullptr;
        if (CWindowLut* lut = findListed())
            return lut;
    }
    // Built without the list held, so tiles drawing through other tables never wait for it;
    // listed only once complete, so no one is handed a table still being built.
    auto lut = std::make_unique<CWindowLut>(intercept, slope, windowWidth, windowCenter, invert,
        inputBits, shift, entryBits, outputBits);
    if (!lut->Build())
        return nullptr;
    CSingleLock hold(m_pLightCharListMutex);
    if (!WaitForLock(&hold))
        return nullptr;
    // Another tile may have listed an equal table meanwhile: that one is shared.
    if (CWindowLut* listed = findListed())
        return listed;
    CWindowLut* listed = lut.get();
    m_windowLuts.push_back(std::move(lut));
    return listed;
}

void CQBApp::ReleaseWindowLut(CWindowLut* table)
{
    if (!table || !m_pLightCharListMutex)
        return;
    CSingleLock hold(m_pLightCharListMutex);
    if (!WaitForLock(&hold))
        return;
    auto it = std::find_if(m_windowLuts.begin(), m_windowLuts.end(),
                           [table](const auto& listed) { return listed.get() == table; });
    if (it == m_windowLuts.end())
        return;
    if (table->RemoveUse() <= 0)
        m_windowLuts.erase(it);
}

void CQBApp::DeleteWindowLuts()
{
    CSingleLock hold(m_pLightCharListMutex);
    if (m_pLightCharListMutex)
        WaitForLock(&hold);
    m_windowLuts.clear();
}
