#include "app/running_pairing.h"

#include <QPointer>

#include "host/mac_host.h"

namespace deskling {

SingleInstance::PairingProvider pairingOf(MacHost& host) {
    return [host = QPointer<MacHost>(&host)]() -> std::optional<SingleInstance::Pairing> {
        if (!host || host->pairingCode().empty()) return std::nullopt;
        return SingleInstance::Pairing{host->pairingCode(),
                                       host->pairingQRPayload().value_or(std::string())};
    };
}

}  // namespace deskling
