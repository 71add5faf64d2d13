#include "platform/keyring.h"
#include "platform/secret/file_keyring.h"
#include "platform/secret/secret_service_keyring.h"

namespace deskling::platform {

std::unique_ptr<Keyring> makeSystemKeyring() {
    std::string whyNot;
    if (auto keyring = secret::SecretServiceKeyring::connect(whyNot)) return keyring;
    return std::make_unique<secret::FileKeyring>(secret::FileKeyring::standardLocation(), whyNot);
}

}  // namespace deskling::platform
