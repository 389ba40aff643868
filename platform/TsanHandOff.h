#pragma once

// Tells ThreadSanitizer of a hand-off between threads that it cannot see because it goes through
// Qt's uninstrumented library: a posted event, a QRecursiveMutex, a QWaitCondition's wait. The
// handing side calls Release(key) before the hand-off, the taking side Acquire(key) after it;
// whatever the first wrote before is then seen as ordered before what the second does. Nothing
// without TSan.

#if defined(__SANITIZE_THREAD__)
#define TALLYX_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TALLYX_UNDER_TSAN 1
#endif
#endif

#ifdef TALLYX_UNDER_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace TsanHandOff {

inline void Release([[maybe_unused]] const void* key)
{
#ifdef TALLYX_UNDER_TSAN
    __tsan_release(const_cast<void*>(key));
#endif
}

inline void Acquire([[maybe_unused]] const void* key)
{
#ifdef TALLYX_UNDER_TSAN
    __tsan_acquire(const_cast<void*>(key));
#endif
}

// Around QWaitCondition::wait(mutex): Qt's QMutex tells TSan of its own lock and unlock, but
// the wait lets the mutex go and takes it again inside the library, unseen.
inline void WaitReleases([[maybe_unused]] const void* mutex)
{
#ifdef TALLYX_UNDER_TSAN
    __tsan_mutex_pre_unlock(const_cast<void*>(mutex), 0);
    __tsan_mutex_post_unlock(const_cast<void*>(mutex), 0);
#endif
}

inline void WaitRetakes([[maybe_unused]] const void* mutex)
{
#ifdef TALLYX_UNDER_TSAN
    __tsan_mutex_pre_lock(const_cast<void*>(mutex), 0);
    __tsan_mutex_post_lock(const_cast<void*>(mutex), 0, 0);
#endif
}

} // namespace TsanHandOff
