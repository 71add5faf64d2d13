#pragma once

#include <filesystem>
#include <optional>

#include "platform/firewall.h"

namespace deskling::platform::firewall {

// ufw as its configuration, readable by everyone, describes it: enabled (ufw.conf ENABLED=yes)
// with a default input policy that drops or rejects (/etc/default/ufw). Its rules are root's
// alone, so a finding is never certain. `root` is "/" but for tests.
std::optional<FirewallFinding> ufwFinding(const std::filesystem::path& root);

}  // namespace deskling::platform::firewall
