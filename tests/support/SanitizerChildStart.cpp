// Under the thread sanitizer only: QProcess starts its child with clone(CLONE_VM | CLONE_VFORK),
// which the sanitizer's clone hook treats as a fork. The child then runs the sanitizer's
// after-fork code in the parent's memory and on the parent's thread state: from then on the
// parent's starting thread drops its reports, and the next thread the parent starts ends the
// run ("starting new threads after multi-threaded fork"). A child that gets its own copy of
// memory leaves the parent as it was; the sanitizer does the same with vfork.
#if defined(__SANITIZE_THREAD__)
#define QB_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QB_THREAD_SANITIZER 1
#endif
#endif

#ifdef QB_THREAD_SANITIZER

#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdarg>

extern "C" int clone(int (*function)(void*), void* stack, int flags, void* argument, ...) noexcept
{
    va_list rest;
    va_start(rest, argument);
    pid_t* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    pid_t* childTid = va_arg(rest, pid_t*);
    va_end(rest);

    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    // The sanitizer's hook, which passes on to the C library.
    static const Clone next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    if ((flags & CLONE_VFORK) && (flags & CLONE_VM))
        flags &= ~CLONE_VM;
    return next(function, stack, flags, argument, parentTid, tls, childTid);
}

#endif
