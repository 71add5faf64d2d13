#include "platform/qt/qt_tls_settings.h"

#include <QSslCipher>
#include <QSslSocket>
#include <QString>

#include "platform/translatable.h"

namespace deskling::platform {
namespace {

constexpr std::uint16_t tls12 = 0x0303;
constexpr std::uint16_t tls13 = 0x0304;

QSsl::SslProtocol protocolFor(std::uint16_t minimum, std::uint16_t maximum) {
    if (minimum == tls12 && maximum == tls12) return QSsl::TlsV1_2;
    if (minimum == tls12 && maximum == tls13) return QSsl::TlsV1_2OrLater;
    if (minimum == tls13 && maximum == tls13) return QSsl::TlsV1_3;
    throw NetworkError(
        QT_TRANSLATE_NOOP("Deskling", "The requested TLS version range is not supported."));
}

// OpenSSL's names for the suites these parameters may name.
QString cipherName(std::uint16_t suite) {
    switch (suite) {
        case 0x00A8:
            return QStringLiteral("PSK-AES128-GCM-SHA256");
        case 0x00A9:
            return QStringLiteral("PSK-AES256-GCM-SHA384");
        default:
            throw NetworkError(
                QT_TRANSLATE_NOOP("Deskling", "The requested TLS cipher suite is not supported."));
    }
}

QByteArray toByteArray(const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

}  // namespace

QtTlsSettings QtTlsSettings::from(const NetworkParameters& parameters) {
    if (!QSslSocket::supportsSsl())
        throw NetworkError(QT_TRANSLATE_NOOP("Deskling", "TLS is not available on this system."));
    if (parameters.preSharedKeys.empty())
        throw NetworkError(QT_TRANSLATE_NOOP("Deskling", "No pre-shared key is configured."));

    QtTlsSettings settings;
    QSslConfiguration configuration;
    configuration.setProtocol(
        protocolFor(parameters.minimumTlsVersion, parameters.maximumTlsVersion));

    QList<QSslCipher> ciphers;
    for (std::uint16_t suite : parameters.cipherSuites) {
        QSslCipher cipher(cipherName(suite));
        if (cipher.isNull())
            throw NetworkError(
                QT_TRANSLATE_NOOP("Deskling", "The TLS library lacks the requested cipher suite."));
        ciphers.append(cipher);
    }
    if (ciphers.isEmpty())
        throw NetworkError(QT_TRANSLATE_NOOP("Deskling", "No TLS cipher suite is configured."));
    configuration.setCiphers(ciphers);

    // No certificates anywhere: both sides prove themselves with the pre-shared key alone.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setSslOption(QSsl::SslOptionDisableSessionTickets, !parameters.tlsTicketsEnabled);
    configuration.setSslOption(QSsl::SslOptionDisableSessionSharing,
                               !parameters.tlsResumptionEnabled);
    configuration.setSslOption(QSsl::SslOptionDisableSessionPersistence,
                               !parameters.tlsResumptionEnabled);
    settings.configuration = configuration;

    for (const auto& psk : parameters.preSharedKeys) {
        if (psk.key.empty())
            throw NetworkError(QT_TRANSLATE_NOOP("Deskling", "A pre-shared key is empty."));
        settings.preSharedKeys.push_back({toByteArray(psk.identity), toByteArray(psk.key)});
    }
    settings.tcpNoDelay = parameters.tcpNoDelay;
    return settings;
}

}  // namespace deskling::platform
