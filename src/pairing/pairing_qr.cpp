#include "pairing/pairing_qr.h"

#include <limits>

#include <QByteArray>
#include <nlohmann/json.hpp>

#include "protocol/json_text.h"

namespace deskling {

std::optional<std::string> PairingQR::json() const {
    // nlohmann::json keeps object keys in a sorted map, which gives the sorted-key order.
    const nlohmann::json object = {
        {"version", version},
        {"hostID", hostID},
        {"name", name},
        {"code", code},
    };
    try {
        return object.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::optional<PairingQR> PairingQR::fromJSON(std::string_view json) {
    if (json_text::containsZeroByte(json)) return std::nullopt;
    const auto object = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (!object.is_object()) return std::nullopt;

    const auto text = [&object](const char* key) -> const std::string* {
        const auto found = object.find(key);
        return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>()
                                                           : nullptr;
    };
    const auto version = object.find("version");
    if (version == object.end() || !version->is_number_integer()) return std::nullopt;
    if (version->is_number_unsigned() &&
        version->get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    const auto* hostID = text("hostID");
    const auto* name = text("name");
    const auto* code = text("code");
    if (!hostID || !name || !code) return std::nullopt;
    return PairingQR{version->get<std::int64_t>(), *hostID, *name, *code};
}

std::optional<std::string> pairingPayload(const PairingQR& record) {
    const auto json = record.json();
    if (!json) return std::nullopt;
    const QByteArray base64 =
        QByteArray::fromRawData(json->data(), static_cast<qsizetype>(json->size())).toBase64();
    std::string payload(pairingPayloadPrefix);
    payload.append(base64.constData(), static_cast<std::size_t>(base64.size()));
    return payload;
}

}  // namespace deskling
