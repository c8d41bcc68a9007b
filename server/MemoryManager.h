// The budget of mapped cache memory: keeps the views of idle cache blocks mapped only while
// the total of all views stays under the budget, unmapping idle ones in a randomised order.
#pragma once

#include "platform/WinTypes.h"
#include "server/CacheBlock.h"

#include <cstdint>
#include <list>
#include <mutex>
#include <random>
#include <vector>

class CMemoryManager
{
public:
    // Budget from the machine's physical memory and the "MemoryToLeave" setting.
    CMemoryManager();
    // Budget given directly (tests, tools).
    explicit CMemoryManager(const CMemorySize& budget);
    ~CMemoryManager();
    CMemoryManager(const CMemoryManager&) = delete;
    CMemoryManager& operator=(const CMemoryManager&) = delete;

    // physical memory - max(leaveMb, 64) MB, leaving at most half of the memory.
    static CMemorySize ComputeBudget(std::uint64_t physicalBytes, DWORD memoryToLeaveMb);

    void Lock(CCacheBlock* block);
    void Unlock(CCacheBlock* block);
    void OnBlockClosed(CCacheBlock* block);
    void OnBlockOpened(CCacheBlock* block);
    // Takes the block out of the lists and the totals; its view is left as it is, for the
    // block to give back.
    void Remove(CCacheBlock* block);

    void SetBudget(const CMemorySize& budget);
    CMemorySize GetBudget();
    CMemorySize GetMappedTotal();
    CMemorySize GetInUseTotal();
    size_t GetInUseCount();
    size_t GetIdleCount();
    // Position in the idle list (0 = idle longest), -1 when not idle.
    int IdlePosition(CCacheBlock* block);

private:
    using BlockList = std::list<CCacheBlock*>;
    // Unmaps idle views over the budget; their memory goes back with released, after the
    // semaphore is let go.
    void Trim(std::vector<CViewRelease>& released);
    void Unlink(CCacheBlock* block);
    CMemorySize SumOf(const BlockList& list) const;

    BlockList m_inUse;
    BlockList m_idle;
    CMemorySize m_budget;
    CMemorySize m_mappedTotal;
    CMemorySize m_inUseTotal;
    std::mutex m_semaphore;
    std::minstd_rand m_random;
};
