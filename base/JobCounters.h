// The application's interlocked counters of running jobs, read by the cache and the cursor.
#pragma once

#include "platform/WinTypes.h"

#include <atomic>

struct CJobCounters {
    std::atomic<LONG> foregroundDownloads { 0 };
    // Image load jobs and JPEG decode jobs of the open study; an open "Clear cache" question
    // counts here too.
    std::atomic<LONG> foregroundDecodeJobs { 0 };
    std::atomic<LONG> frameDecodeTurns { 0 };
    std::atomic<LONG> frameDecodeCompanion { 0 };
    std::atomic<LONG> requestJobs { 0 };
    std::atomic<LONG> signOnJobs { 0 };
    std::atomic<LONG> prefetchActivities { 0 };
    std::atomic<LONG> activitySigns { 0 }; // not part of any sum
    std::atomic<BOOL> pendingClear { FALSE }; // clear the cache when loading ends

    // Foreground loading: downloads, decode jobs and frame decode turns.
    LONG LoadingCount() const
    {
        return foregroundDownloads.load() + foregroundDecodeJobs.load() + frameDecodeTurns.load();
    }
};

extern CJobCounters g_jobCounters;

