#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "throwaway_user.h"

namespace deskling::testing {

// `deskling-host --headless --json` as that user; `extra` goes after those options.
std::unique_ptr<ChildProcess> startHost(const ThrowawayUser& user,
                                        const std::vector<std::string>& extra = {});

// Waits for the host's first state that is sharing, listening and advertised; null when it
// never came.
nlohmann::json waitUntilShared(ChildProcess& host, double seconds = 15);

// `deskling-device --json` with `arguments`.
std::unique_ptr<ChildProcess> startDevice(const std::vector<std::string>& arguments);

// Waits until a frame has been acknowledged and no other follows within `window` seconds;
// the number of frames by then, or nothing when the stream never settled.
std::optional<std::size_t> waitUntilQuiet(ChildProcess& device, double window);

// The device's output objects whose "event" is `name`.
std::vector<nlohmann::json> eventsNamed(const std::vector<nlohmann::json>& events,
                                        const std::string& name);
// A predicate for ChildProcess::waitFor: the object's "event" is `name`.
std::function<bool(const nlohmann::json&)> isEvent(const std::string& name);

}  // namespace deskling::testing
