#include "host/host_changes.h"

#include "host/mac_host.h"

namespace deskling {

void onEveryHostChange(MacHost& host, QObject* context, const std::function<void()>& handler) {
    for (auto signal : {&MacHost::isSharingChanged, &MacHost::isStartingChanged,
                        &MacHost::isConnectedChanged, &MacHost::pairingCodeChanged,
                        &MacHost::pairingServiceNameChanged, &MacHost::statusChanged,
                        &MacHost::screenPermissionChanged, &MacHost::inputPermissionChanged,
                        &MacHost::receivedInputCountChanged, &MacHost::peerNameChanged,
                        &MacHost::pairingQRPayloadChanged, &MacHost::preferredPortChanged,
                        &MacHost::listeningPortChanged, &MacHost::firewallNoteChanged}) {
        QObject::connect(&host, signal, context, handler);
    }
}

}  // namespace deskling
