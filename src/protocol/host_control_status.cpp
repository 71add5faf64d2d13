#include "protocol/message_json.h"
#include "protocol/messages.h"

namespace deskling {

using namespace message_json;

std::optional<Bytes> HostControlStatus::encode() const {
    OrderedJson message = {
        {"inputAllowed", inputAllowed},
        {"receivedInputCount", receivedInputCount},
    };
    if (permissionName) message["permissionName"] = *permissionName;
    return dump(message);
}

std::optional<HostControlStatus> HostControlStatus::decode(std::span<const std::uint8_t> payload) {
    const auto object = parseObject(payload);
    if (!object) return std::nullopt;
    HostControlStatus status;
    const bool complete =
        readRequired(*object, "inputAllowed", asBoolean, status.inputAllowed) &&
        readRequired(*object, "receivedInputCount", asInteger, status.receivedInputCount) &&
        readOptional(*object, "permissionName", asString, status.permissionName);
    if (!complete) return std::nullopt;
    return status;
}

}  // namespace deskling
