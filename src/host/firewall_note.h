#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/firewall.h"

namespace deskling {

// What the window and the headless output say about a firewall that drops the host's port:
// what happens, and the one command that opens it. `fixedPort` false: the system picked the
// port, which no firewall rule can name, so the note suggests the documented fixed port.
// `translate` gives a marked English sentence in the language it is shown in.
using SentenceTranslator = std::function<std::string(const char*)>;
std::string firewallNote(const platform::FirewallFinding& finding, std::uint16_t port,
                         bool fixedPort, const SentenceTranslator& translate = {});

}  // namespace deskling
