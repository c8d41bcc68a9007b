#include "app/ForegroundJobs.h"

#include "app/AppJobs.h"
#include "platform/PrivateMessages.h"
#include "server/CacheManager.h"

namespace
{

// Only the receiver below is ever sent this.
constexpr UINT kDeferredClearMessage = 0xA0F0;

// The clear shows a progress window, so it runs on the user-interface thread; jobs end on
// scheduler workers.
void RunDeferredClear()
{
    if (CPrivateMessages::IsGuiThread()) {
        if (AppJobs().m_pCacheManager)
            AppJobs().m_pCacheManager->ClearCache();
        return;
    }
    static CMessageReceiver receiver([](CPrivateMessage&) -> LRESULT {
        if (AppJobs().m_pCacheManager)
            AppJobs().m_pCacheManager->ClearCache();
        return 0;
    });
    receiver.Post(kDeferredClearMessage);
}

} // namespace

void EndForegroundJob(std::atomic<LONG>& counter)
{
    AppJobs().ChangeRunningJobCount(counter, -1);
    if (counter.load() != 0 || !g_jobCounters.pendingClear.load())
        return;
    if (g_jobCounters.LoadingCount() != 0 || !AppJobs().m_pCacheManager)
        return;
    // Only one of the jobs ending at once may run the clear.
    BOOL pending = TRUE;
    if (g_jobCounters.pendingClear.compare_exchange_strong(pending, FALSE))
        RunDeferredClear();
}
