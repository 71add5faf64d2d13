#pragma once

#include <string>

namespace deskling::device {

// The process exit status; scripts tell the ways a run can end apart by it.
enum class ExitStatus : int {
    clean = 0,              // the run ended the way the options asked for
    localFailure = 1,       // this machine let us down: a frame or the input script could not be
                            // written or read
    usage = 2,              // bad options, a bad input script line, an ambiguous browse result
    connectFailed = 3,      // no host found, connection refused, handshake failed or timed out
    protocolViolation = 4,  // the host broke the protocol
    endedEarly = 5,         // the connection ended before the requested frames or seconds
};

// How a run ended; the message is the one line printed on standard error (none when clean).
struct Outcome {
    ExitStatus status = ExitStatus::clean;
    std::string message;
};

}  // namespace deskling::device
