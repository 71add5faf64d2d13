#pragma once

#include "platform/network.h"

#include <QByteArray>
#include <QSslConfiguration>
#include <vector>

namespace deskling::platform {

// NetworkParameters in the form a QSslSocket takes them.
struct QtTlsSettings {
    struct Key {
        QByteArray identity;
        QByteArray key;
    };

    QSslConfiguration configuration;
    std::vector<Key> preSharedKeys;
    bool tcpNoDelay = false;

    // Throws NetworkError when this system's TLS library cannot provide what is asked
    // (a version range or cipher suite it lacks, or no pre-shared key).
    static QtTlsSettings from(const NetworkParameters& parameters);
};

}  // namespace deskling::platform
