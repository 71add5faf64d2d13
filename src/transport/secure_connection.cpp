#include "transport/secure_connection.h"

#include "protocol/pairing_code.h"

#include <openssl/sha.h>
#include <string>
#include <vector>

namespace deskling::SecureConnection {

std::array<std::uint8_t, 32> preSharedKey(std::string_view code) {
    const std::string normalized = FerrowickProtocol::normalizedCode(code);
    std::string material;
    material.reserve(derivationLabel.size() + normalized.size());
    material.append(derivationLabel);
    material.append(normalized);

    std::array<std::uint8_t, 32> key{};
    static_assert(key.size() == SHA256_DIGEST_LENGTH);
    SHA256(reinterpret_cast<const unsigned char*>(material.data()), material.size(), key.data());
    return key;
}

platform::NetworkParameters parameters(std::string_view code) {
    platform::NetworkParameters parameters;
    parameters.minimumTlsVersion = tlsVersion12;
    parameters.maximumTlsVersion = tlsVersion12;
    parameters.tlsResumptionEnabled = false;
    parameters.tlsTicketsEnabled = false;
    parameters.cipherSuites = {pskWithAes128GcmSha256};

    const auto key = preSharedKey(code);
    parameters.preSharedKeys.push_back({
        std::vector<std::uint8_t>(key.begin(), key.end()),
        std::vector<std::uint8_t>(pskIdentity.begin(), pskIdentity.end()),
    });
    parameters.tcpNoDelay = true;
    return parameters;
}

}  // namespace deskling::SecureConnection
