/*
 * Keeps the mapped views of cache blocks within a memory budget. A block is on no list (0), in use
 * (1) or idle (2); Lock and Unlock move it between these, and Trim unmaps idle views when the
 * totals exceed the budget. The mapped total covers both lists, the in-use total only the first,
 * and one mutex guards lists and totals. Views to release are collected in a vector declared
 * before the lock guard, so its entries are destroyed after the mutex is free again.
 */
#include "server/MemoryManager.h"

#include "platform/MemoryStatus.h"
#include "server/ServerHost.h"

#include <chrono>
#include <vector>

namespace
{

constexpr DWORD kMinMemoryToLeaveMb = 64;
constexpr DWORD kDefaultMemoryToLeaveMb = 64;

} // namespace

CMemoryManager::CMemoryManager()
    : m_random(static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()))
{
    int leave
        = SessionHost().GetMachineInt("Special", "MemoryToLeave", int(kDefaultMemoryToLeaveMb));
    // A negative setting counts as 0, which ComputeBudget raises to its minimum.
    m_budget = ComputeBudget(MemoryStatus::PhysicalMemory(), leave < 0 ? 0 : DWORD(leave));
}

CMemoryManager::CMemoryManager(const CMemorySize& budget)
    : m_budget(budget)
    , m_random(static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()))
{
}

CMemoryManager::~CMemoryManager()
{
    std::lock_guard<std::mutex> guard(m_semaphore);
    // The blocks are not deleted here. List 0 marks their stored list positions as no longer
    // usable once the lists are cleared.
    for (CCacheBlock* block : m_inUse)
        block->m_list = 0;
    for (CCacheBlock* block : m_idle)
        block->m_list = 0;
    m_inUse.clear();
    m_idle.clear();
}

// At least 64 MB are left free, but never more than half of the memory: 1024 MB with a setting of
// 64 gives a budget of 960 MB, while 96 MB gives 48 MB.
CMemorySize CMemoryManager::ComputeBudget(std::uint64_t physicalBytes, DWORD memoryToLeaveMb)
{
    if (memoryToLeaveMb < kMinMemoryToLeaveMb)
        memoryToLeaveMb = kMinMemoryToLeaveMb;
    // Widened before the multiplication, since 4096 MB would already overflow 32 bits.
    std::uint64_t leave = std::uint64_t(memoryToLeaveMb) * 1048576u;
    if (leave > physicalBytes / 2)
        leave = physicalBytes / 2;
    return CMemorySize::FromBytes(physicalBytes - leave);
}

void CMemoryManager::Lock(CCacheBlock* block)
{
    if (!block || block->m_file == kInvalidFileHandle)
        return;
    std::vector<CViewRelease> released;
    {
        std::lock_guard<std::mutex> guard(m_semaphore);
        ++block->m_useCount;
        // A block on no list adds its size to both totals. An idle one is already in the mapped
        // total, so only the in-use total grows. For a block already in use just the count rises.
        if (block->m_list == 0) {
            m_inUse.push_back(block);
            block->m_list = 1;
            block->m_listPosition = std::prev(m_inUse.end());
            m_mappedTotal += block->m_size;
            m_inUseTotal += block->m_size;
        } else if (block->m_list == 2 && block->m_useCount == 1) {
            m_idle.erase(block->m_listPosition);
            m_inUse.push_back(block);
            block->m_list = 1;
            block->m_listPosition = std::prev(m_inUse.end());
            m_inUseTotal += block->m_size;
        }
        Trim(released);
    }
    // Read or mapped outside the semaphore: a block in use is neither trimmed nor unmapped
    // by an unlock, and other users of it wait there until its view is there.
    block->MapForUser();
}

void CMemoryManager::Unlock(CCacheBlock* block)
{
    if (!block || block->m_file == kInvalidFileHandle)
        return;
    std::vector<CViewRelease> released;
    std::lock_guard<std::mutex> guard(m_semaphore);
    // Only the last user's unlock moves the block; an unlock at count 0 changes nothing.
    if (block->m_useCount > 0 && --block->m_useCount == 0 && block->m_list == 1) {
        m_inUse.erase(block->m_listPosition);
        // An overflowed total cannot be reduced to a correct value, so it is summed afresh from
        // the list, which no longer holds this block.
        if (m_inUseTotal.overflow)
            m_inUseTotal = SumOf(m_inUse);
        else
            m_inUseTotal -= block->m_size;
        if (block->IsReadCopy() || block->IsArrivingView()) {
            // A copy is memory of ours that the system cannot take back as it takes a
            // mapping's pages: an idle one would hold the object twice beside its pixels.
            // The next user reads it again from the page cache. An idle view of an object
            // that was still arriving would hold the pages it was read through, zeros for
            // what has not arrived among them; the next user maps what is there then.
            block->m_list = 0;
            // An overflowed mapped total is left alone here, because Trim then drops the idle
            // views and takes over the in-use total.
            if (!m_mappedTotal.overflow)
                m_mappedTotal -= block->m_size;
            released.emplace_back();
            block->Unmap(released.back());
        } else {
            m_idle.push_back(block);
            block->m_list = 2;
            block->m_listPosition = std::prev(m_idle.end());
        }
    }
    Trim(released);
}

// Takes the block's size out of the totals while the block stays on its list. m_size must still be
// the size that was counted in.
void CMemoryManager::OnBlockClosed(CCacheBlock* block)
{
    if (!block)
        return;
    std::vector<CViewRelease> released;
    std::lock_guard<std::mutex> guard(m_semaphore);
    if (block->m_list != 0) {
        if (!m_mappedTotal.overflow)
            m_mappedTotal -= block->m_size;
        if (block->m_useCount > 0 && !m_inUseTotal.overflow)
            m_inUseTotal -= block->m_size;
    }
    Trim(released);
}

// Counterpart of OnBlockClosed: adds the size back for a block still on a list, so m_size must be
// set before the call.
void CMemoryManager::OnBlockOpened(CCacheBlock* block)
{
    if (!block)
        return;
    std::vector<CViewRelease> released;
    std::lock_guard<std::mutex> guard(m_semaphore);
    if (block->m_list != 0) {
        if (!m_mappedTotal.overflow)
            m_mappedTotal += block->m_size;
        if (block->m_useCount > 0 && !m_inUseTotal.overflow)
            m_inUseTotal += block->m_size;
    }
    Trim(released);
}

// Takes the block off its list without unmapping its view or trimming; the use count is cleared
// even if it was on none.
void CMemoryManager::Remove(CCacheBlock* block)
{
    if (!block)
        return;
    std::lock_guard<std::mutex> guard(m_semaphore);
    if (block->m_list != 0) {
        // A detached block (its file closed and not reattached) left the totals already.
        if (block->m_file != kInvalidFileHandle) {
            if (!m_mappedTotal.overflow)
                m_mappedTotal -= block->m_size;
            if (block->m_list == 1 && !m_inUseTotal.overflow)
                m_inUseTotal -= block->m_size;
        }
        Unlink(block);
    }
    block->m_useCount = 0;
}

// A smaller budget takes effect at once, as far as idle views can be dropped.
void CMemoryManager::SetBudget(const CMemorySize& budget)
{
    std::vector<CViewRelease> released;
    std::lock_guard<std::mutex> guard(m_semaphore);
    m_budget = budget;
    Trim(released);
}

CMemorySize CMemoryManager::GetBudget()
{
    std::lock_guard<std::mutex> guard(m_semaphore);
    return m_budget;
}

// A snapshot taken under the mutex; other threads may change the total before the caller uses it.
CMemorySize CMemoryManager::GetMappedTotal()
{
    std::lock_guard<std::mutex> guard(m_semaphore);
    return m_mappedTotal;
}

CMemorySize CMemoryManager::GetInUseTotal()
{
    std::lock_guard<std::mutex> guard(m_semaphore);
    return m_inUseTotal;
}

size_t CMemoryManager::GetInUseCount()
{
    std::lock_guard<std::mutex> guard(m_semaphore);
    return m_inUse.size();
}

size_t CMemoryManager::GetIdleCount()
{
    std::lock_guard<std::mutex> guard(m_semaphore);
    return m_idle.size();
}

// Position 0 is the block that has been idle longest, because Unlock appends at the back; -1 means
// the block is not idle.
int CMemoryManager::IdlePosition(CCacheBlock* block)
{
    std::lock_guard<std::mutex> guard(m_semaphore);
    int index = 0;
    for (CCacheBlock* b : m_idle) {
        if (b == block)
            return index;
        ++index;
    }
    return -1;
}

// Leaves the totals to the caller. The stored position allows an erase without a search and is
// valid only while the list field is 1 or 2.
void CMemoryManager::Unlink(CCacheBlock* block)
{
    if (block->m_list == 1)
        m_inUse.erase(block->m_listPosition);
    else if (block->m_list == 2)
        m_idle.erase(block->m_listPosition);
    block->m_list = 0;
}

CMemorySize CMemoryManager::SumOf(const BlockList& list) const
{
    CMemorySize sum;
    for (CCacheBlock* block : list)
        sum += block->m_size;
    return sum;
}

// The caller must hold the mutex and must keep the vector alive until after it is released.
void CMemoryManager::Trim(std::vector<CViewRelease>& released)
{
    // When the views in use alone exceed the budget, or the mapped total overflowed, there is
    // nothing to choose: the idle views all go, and what stays mapped is what is in use.
    if (m_mappedTotal.overflow || m_budget < m_inUseTotal) {
        for (CCacheBlock* block : m_idle) {
            block->m_list = 0;
            released.emplace_back();
            block->Unmap(released.back());
        }
        m_idle.clear();
        m_mappedTotal = m_inUseTotal;
        return;
    }
    while (!m_idle.empty() && m_budget < m_mappedTotal) {
        CMemorySize idleTotal;
        if (m_mappedTotal.overflow || m_inUseTotal.overflow) {
            idleTotal = SumOf(m_idle);
        } else {
            idleTotal = m_mappedTotal;
            idleTotal -= m_inUseTotal;
        }
        // Not always the oldest view: a randomised share of the idle total is skipped.
        double factor = 0.2 + 0.002 * double(m_random() % 400);
        // The factor runs from 0.2 to 0.998. With idle blocks of 10, 20 and 30 MB and a factor of
        // 0.4 the target is 24 MB: the first block is skipped, leaving 14, and the second becomes
        // the victim.
        CMemorySize target = idleTotal.Scaled(factor);
        // The oldest view is taken if the walk passes the end of the list without a choice.
        CCacheBlock* victim = m_idle.front();
        for (CCacheBlock* block : m_idle) {
            if (target > block->m_size) {
                target -= block->m_size;
                continue;
            }
            victim = block;
            break;
        }
        Unlink(victim);
        released.emplace_back();
        victim->Unmap(released.back());
        m_mappedTotal -= victim->m_size;
    }
}
