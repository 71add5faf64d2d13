#include "platform/frame_memory.h"

#include <malloc.h>

namespace deskling::platform {

namespace {

// A sanitizer build allocates with the sanitizer's own allocator. glibc's heaps are then never
// set up, and two threads trimming them for the first time at once crash inside glibc.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kGlibcAllocates = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kGlibcAllocates = false;
#else
constexpr bool kGlibcAllocates = true;
#endif
#else
constexpr bool kGlibcAllocates = true;
#endif

}  // namespace

void keepFrameBuffersInHeap() {
    mallopt(M_MMAP_THRESHOLD, 8 << 20);  // above the largest packet, 4 MiB
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
}

void returnFreeMemory() {
    if constexpr (kGlibcAllocates) malloc_trim(0);
}

}  // namespace deskling::platform
