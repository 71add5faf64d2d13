#pragma once

namespace deskling {

// Keeps what the host holds (the pairing code, the session key, the shared screen) in this
// process: no core dump is written, and no other process of the user may attach to it or read
// its memory. Call first in main; an exec resets it, so every program calls it again.
void keepProcessPrivate();

}  // namespace deskling
