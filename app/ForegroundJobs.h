// The end of a foreground job, which may clear the cache the user asked to clear.
#pragma once

#include "base/JobCounters.h"

// Ends one foreground job counted in the given counter (the cursor follows the running jobs).
// When that was the last loading job and the user asked to clear the cache at the end of
// loading, the cache is cleared now.
void EndForegroundJob(std::atomic<LONG>& counter);
