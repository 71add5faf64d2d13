#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace deskling::bench {

// The frames of one picture the host really sent, and the part of the frame that changes
// from one to the next ({x, y, width, height} in frame pixels).
struct SampleFrames {
    std::vector<std::filesystem::path> files;
    std::vector<int> changing;
};

// Entropy coding options measured on real frames with libjpeg-turbo: for each picture the
// bytes and encode CPU of every option, what that would mean on a link of `rateMbit`, and
// whether every option decodes to the very pixels of the host's coding. Prints a table per
// picture and returns the figures.
nlohmann::json studyCodingOptions(const std::map<std::string, SampleFrames>& pictures,
                                  double rateMbit, int repeats);

}  // namespace deskling::bench
