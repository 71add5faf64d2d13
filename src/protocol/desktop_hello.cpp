#include "protocol/message_json.h"
#include "protocol/messages.h"

namespace deskling {

using namespace message_json;

std::optional<Bytes> DesktopHello::encode() const {
    OrderedJson message = {
        {"version", version},
        {"name", name},
        {"width", width},
        {"height", height},
    };
    if (hostID) message["hostID"] = *hostID;
    if (supportsKeyboard) message["supportsKeyboard"] = *supportsKeyboard;
    return dump(message);
}

std::optional<DesktopHello> DesktopHello::decode(std::span<const std::uint8_t> payload) {
    const auto object = parseObject(payload);
    if (!object) return std::nullopt;
    DesktopHello hello;
    const bool complete =
        readRequired(*object, "version", asInteger, hello.version) &&
        readRequired(*object, "name", asString, hello.name) &&
        readRequired(*object, "width", asInteger, hello.width) &&
        readRequired(*object, "height", asInteger, hello.height) &&
        readOptional(*object, "hostID", asString, hello.hostID) &&
        readOptional(*object, "supportsKeyboard", asBoolean, hello.supportsKeyboard);
    if (!complete) return std::nullopt;
    return hello;
}

}  // namespace deskling
