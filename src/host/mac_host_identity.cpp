// The host's lasting identity, the pairing code in force, the QR payload made of them,
// and resetting the pairing.

#include "host/host_texts.h"
#include "host/mac_host.h"
#include "pairing/pairing_qr.h"
#include "pairing/pairing_store.h"
#include "protocol/pairing_code.h"

#include <QUuid>

namespace deskling {

std::string MacHost::loadOrCreateHostID() {
    // Any stored text is this host's identity, whatever it looks like.
    if (auto stored = services_.defaults->value(hostIDKey); stored && stored->is_string()) {
        return stored->get<std::string>();
    }
    std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    services_.defaults->setValue(hostIDKey, id);
    return id;
}

void MacHost::loadOrCreatePairingCode(QUuid token) {
    auto outcome = std::make_shared<PairingCodeOutcome>();
    services_.keyring.access(
        services_.mainQueue,
        [weak = weakHost(), token] {
            MacHost* host = weak.get();
            if (host && host->generation_ == token) {
                host->setStatus(std::string(HostText::waitingForKeyring));
            }
        },
        [outcome](platform::Keyring& keyring) { *outcome = readOrCreatePairingCode(keyring); },
        [weak = weakHost(), token, outcome] {
            if (MacHost* host = weak.get()) host->continueStart(token, std::move(*outcome));
        });
}

MacHost::PairingCodeOutcome MacHost::readOrCreatePairingCode(platform::Keyring& keyring) {
    try {
        // Read afresh at every start: a code left in memory is never reused.
        auto stored = PairingStore::read<std::string>(keyring, pairingCodeAccount);
        if (stored && FerrowickProtocol::validCode(*stored)) return {*stored, std::nullopt};
        // Saved before it is shown: a code the keyring refused would be written down by the
        // user and then replaced by another at the next start.
        std::string code = FerrowickProtocol::newCode();
        PairingStore::save(keyring, code, pairingCodeAccount);
        return {std::move(code), std::nullopt};
    } catch (const PairingStore::StoreError& error) {
        return {{}, error.errorDescription()};
    } catch (const std::exception&) {
        return {{}, std::string(HostText::unreadableData)};
    }
}

std::optional<std::string> MacHost::pairingQRPayload() const {
    if (!isSharing_ || pairingCode_.empty() || !pairingServiceName_) return std::nullopt;
    PairingQR record;
    record.version = 1;
    record.hostID = hostID_;
    record.name = *pairingServiceName_;
    record.code = pairingCode_;
    return pairingPayload(record);
}

void MacHost::resetPairing() {
    try {
        PairingStore::remove(services_.keyring, pairingCodeAccount);
    } catch (const PairingStore::StoreError& error) {
        // Nothing changes: the code in force and any session stay as they are.
        setStatus(error.errorDescription());
        return;
    }
    stop();
    setStatus(std::string(HostText::pairingReset));
}

}  // namespace deskling
