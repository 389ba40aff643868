#pragma once

// Tells ThreadSanitizer of a hand-off between threads that it cannot see because it goes through
// Qt's uninstrumented library: a posted event, a QRecursiveMutex. The handing side calls
// Release(key) before the hand-off, the taking side Acquire(key) after it; whatever the first
// wrote before is then seen as ordered before what the second does. Nothing without TSan.

#if defined(__SANITIZE_THREAD__)
#define TALLYX_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TALLYX_UNDER_TSAN 1
#endif
#endif

#ifdef TALLYX_UNDER_TSAN
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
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

} // namespace TsanHandOff
