#pragma once

#include <string>
#include <vector>

namespace deskling {

// The addresses a device on the network can reach this machine at: the IPv4 and global or
// unique-local IPv6 addresses of every interface that is up and not loopback (link-local
// IPv6 needs a scope a person cannot type), then 127.0.0.1 for a device tool on this machine.
std::vector<std::string> localAddresses();

}  // namespace deskling
