#pragma once

#include <chrono>
#include <string>

namespace deskling::platform {

// Whether the session bus answers within `deadline`: connects, greets it and asks its id.
// GDBus waits for a bus's greeting without any deadline, so a bus that accepts connections
// but never answers would block libsecret, and the program, for good. `whyNot` says why not.
bool sessionBusAnswers(std::chrono::milliseconds deadline, std::string& whyNot);

// The same for this process, asked once with a deadline of five seconds; every later call
// gives the first answer.
bool sessionBusAnswers(std::string& whyNot);

}  // namespace deskling::platform
