// What the image transfers ask of the application: quality and compression choices, the
// background activity count and the prefetch room.
#include "app/QBApp.h"

#include "app/TransferKind.h"
#include "base/JobCounters.h"

void CQBApp::EndPrefetchActivity()
{
    LONG left = --g_jobCounters.prefetchActivities;
    if (left < 0)
        g_jobCounters.prefetchActivities = 0;
}

unsigned long long CQBApp::GetCacheCounter(int which)
{
    // Only the prefetch room is measured; foreground loads are never held back by it.
    return which == 1 ? m_prefetchRoom.load() : ~0ull;
}

int GetTransferCompressionKind(const CDcvImage*, bool)
{
    return 2;
}
