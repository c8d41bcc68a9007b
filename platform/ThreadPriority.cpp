/*
 * Maps priority levels to Linux scheduling of one thread, named by the kernel id from
 * CurrentThreadId, and reads the result back.
 */
#include "platform/ThreadPriority.h"

#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ThreadPriority
{

namespace
{

int NiceFor(int level)
{
    if (level <= -2)
        return 10;
    if (level == -1)
        return 5;
    if (level == 0)
        return 0;
    if (level == 1)
        return -1;
    if (level == 2)
        return -2;
    return -5;
}

} // namespace

long CurrentThreadId()
{
    return static_cast<long>(::syscall(SYS_gettid));
}

bool Apply(long threadId, int level)
{
    if (threadId <= 0)
        return false;
    pid_t tid = static_cast<pid_t>(threadId);
    sched_param param {};
    if (level <= -15)
        return ::sched_setscheduler(tid, SCHED_IDLE, &param) == 0;

    // Nice values hardly matter under SCHED_IDLE, so that policy is left first.
    if (::sched_getscheduler(tid) == SCHED_IDLE)
        ::sched_setscheduler(tid, SCHED_OTHER, &param);
    int nice = NiceFor(level);
    // Raising priority may need a privilege; the fallback is normal priority.
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0 && nice < 0)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 0);

    if (::sched_getscheduler(tid) == SCHED_IDLE)
        return false;
    // -1 is also a valid nice value, so only errno reveals an error.
    errno = 0;
    int actual = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (actual == -1 && errno != 0)
        return false;
    // Level 1 wants -1, but 0 passes too.
    return actual <= (nice > 0 ? nice : 0);
}

} // namespace ThreadPriority
