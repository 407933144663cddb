#pragma once
// Marks a hand-over between threads that goes through a library built
// without ThreadSanitizer (Qt's event queue): the queue's own lock is
// invisible to the checker, so what one thread wrote before queueing would
// read as a race on the thread that takes it out. The sender calls
// HandOverRelease on a key just before queueing, the receiver HandOverAcquire
// on the same key before it reads anything that came with the call. Outside
// a ThreadSanitizer build both are empty.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMORA_HANDOVER_TSAN 1
#endif
#endif
#if !defined(VELMORA_HANDOVER_TSAN) && defined(__SANITIZE_THREAD__)
#define VELMORA_HANDOVER_TSAN 1
#endif

#ifdef VELMORA_HANDOVER_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace velmora {

inline void HandOverRelease([[maybe_unused]] const void* key) {
#ifdef VELMORA_HANDOVER_TSAN
  __tsan_release(const_cast<void*>(key));
#endif
}

inline void HandOverAcquire([[maybe_unused]] const void* key) {
#ifdef VELMORA_HANDOVER_TSAN
  __tsan_acquire(const_cast<void*>(key));
#endif
}

}  // namespace velmora
