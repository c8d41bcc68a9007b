// Window/level tables shared by tiles with equal parameters.
#include "app/QBApp.h"

#include "data/WindowLut.h"

#include <algorithm>

CWindowLut* CQBApp::AcquireWindowLut(double slope, double intercept, int windowWidth,
    int windowCenter, BOOL invert, int inputBits, int shift, int entryBits, int outputBits)
{
    if (!m_pLightCharListMutex)
        return nullptr;
    CSingleLock hold(m_pLightCharListMutex);
    if (!WaitForLock(&hold))
        return nullptr;
    for (CWindowLut* lut : m_windowLuts) {
        if (lut->Matches(intercept, slope, windowWidth, windowCenter, invert, inputBits, shift,
                entryBits, outputBits)) {
            lut->AddUse();
            return lut;
        }
    }
    // Built while the list is held: a table that is listed is always complete, so a second
    // tile asking for the same parameters never receives an unbuilt one.
    auto* lut = new CWindowLut(intercept, slope, windowWidth, windowCenter, invert, inputBits,
        shift, entryBits, outputBits);
    if (!lut->Build()) {
        delete lut;
        return nullptr;
    }
    m_windowLuts.push_back(lut);
    return lut;
}

void CQBApp::ReleaseWindowLut(CWindowLut* table)
{
    if (!table || !m_pLightCharListMutex)
        return;
    CSingleLock hold(m_pLightCharListMutex);
    if (!WaitForLock(&hold))
        return;
    auto it = std::find(m_windowLuts.begin(), m_windowLuts.end(), table);
    if (it == m_windowLuts.end())
        return;
    if (table->RemoveUse() <= 0) {
        m_windowLuts.erase(it);
        delete table;
    }
}

void CQBApp::DeleteWindowLuts()
{
    CSingleLock hold(m_pLightCharListMutex);
    if (m_pLightCharListMutex)
        WaitForLock(&hold);
    for (CWindowLut* lut : m_windowLuts)
        delete lut;
    m_windowLuts.clear();
}
