#include "platform/firewall/ufw_state.h"

#include <fstream>
#include <string>

namespace deskling::platform::firewall {
namespace {

// The value of KEY=value (quotes removed) in a shell-style file, or absent.
std::optional<std::string> setting(const std::filesystem::path& file, const std::string& key) {
    std::ifstream in(file);
    std::optional<std::string> found;
    for (std::string line; std::getline(in, line);) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        if (line.compare(start, key.size() + 1, key + "=") != 0) continue;
        std::string value = line.substr(start + key.size() + 1);
        while (!value.empty() &&
               (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
            value.pop_back();
        }
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        found = value;  // the last assignment wins, as in the shell
    }
    return found;
}

}  // namespace

std::optional<FirewallFinding> ufwFinding(const std::filesystem::path& root) {
    const auto enabled = setting(root / "etc/ufw/ufw.conf", "ENABLED");
    if (!enabled || *enabled != "yes") return std::nullopt;
    const auto policy = setting(root / "etc/default/ufw", "DEFAULT_INPUT_POLICY");
    if (!policy || (*policy != "DROP" && *policy != "REJECT")) return std::nullopt;
    FirewallFinding finding;
    finding.firewall = FirewallFinding::Firewall::ufw;
    finding.certain = false;
    return finding;
}

}  // namespace deskling::platform::firewall
