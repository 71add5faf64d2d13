#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace deskling::platform::xdg {

// Deeper than any file of ours ever nests; copying or writing a value recurses once
// per level, so a hand-made file nested a hundred thousand levels would overflow the stack.
inline constexpr int maximumJsonDepth = 256;

// The JSON document in `text`, or a discarded value when it is not valid JSON or
// nests deeper than maximumJsonDepth.
inline nlohmann::json parseJsonDocument(std::string_view text) {
    bool tooDeep = false;
    auto parsed = nlohmann::json::parse(
        text,
        [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            bool opens = event == nlohmann::json::parse_event_t::object_start ||
                         event == nlohmann::json::parse_event_t::array_start;
            if (opens && depth >= maximumJsonDepth) tooDeep = true;
            // Dropping what lies below the limit keeps the parsed tree shallow.
            return !tooDeep;
        },
        false);
    if (tooDeep) return nlohmann::json(nlohmann::json::value_t::discarded);
    return parsed;
}

}  // namespace deskling::platform::xdg
