#include "platform/frame_memory.h"

#include <malloc.h>

namespace deskling::platform {

void keepFrameBuffersInHeap() {
    mallopt(M_MMAP_THRESHOLD, 8 << 20);  // above the largest packet, 4 MiB
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
}

void returnFreeMemory() { malloc_trim(0); }

}  // namespace deskling::platform
