#pragma once

namespace deskling::platform {

// Every frame allocates and frees a few buffers of a few hundred kilobytes (the JPEG, the
// packet, the TLS records). Left to itself, glibc maps and unmaps each one, so every frame
// faults all of its pages in again; kept in the heap, the same memory serves the next frame.
// Call once at the start of the program, before any thread exists.
void keepFrameBuffersInHeap();

// Kept in the heap, a capture's buffers stay with the heaps of the threads that used them
// after its session ends, and the next session's threads may take other heaps: each session
// would leave a megabyte or two behind. Call when a capture has been let go of.
void returnFreeMemory();

}  // namespace deskling::platform
