#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/network.h"

namespace deskling {

// The TLS-PSK parameters both sides derive from the pairing code.
namespace SecureConnection {

inline constexpr std::string_view derivationLabel = "Ferrowick session v1:";
inline constexpr std::string_view pskIdentity = "Ybxdgqldy-i8";
inline constexpr std::uint16_t tlsVersion12 = 0x0303;
inline constexpr std::uint16_t pskWithAes128GcmSha256 = 0x00A8;

// SHA-256 over the label followed directly by the normalized code's UTF-8 bytes.
std::array<std::uint8_t, 32> preSharedKey(std::string_view code);

// Exactly TLS 1.2, the one PSK suite, no resumption or tickets, TCP no-delay. Accepts the code in
// any typed form (dashes, spaces, letter case); does not validate it.
platform::NetworkParameters parameters(std::string_view code);

}  // namespace SecureConnection

}  // namespace deskling
