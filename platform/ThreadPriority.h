// Best-effort priorities of worker threads in the Windows scale (-15 idle .. 15 time
// critical). The idle level is real (SCHED_IDLE); the levels above normal need privileges
// and quietly stay normal without them.
#pragma once

namespace ThreadPriority
{

// The kernel id of the calling thread.
long CurrentThreadId();
// Applies a level to a thread. False when the thread could not be given a priority at least
// as high as asked, up to normal (an unprivileged thread that was lowered may not come back).
bool Apply(long threadId, int level);

} // namespace ThreadPriority
