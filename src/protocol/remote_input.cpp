#include <cmath>
#include <utility>

#include "protocol/message_json.h"
#include "protocol/messages.h"

namespace deskling {

using namespace message_json;

namespace {

constexpr std::pair<RemoteInput::Action, std::string_view> actionNames[] = {
    {RemoteInput::Action::move, "move"},
    {RemoteInput::Action::leftClick, "leftClick"},
    {RemoteInput::Action::rightClick, "rightClick"},
    {RemoteInput::Action::buttonDown, "buttonDown"},
    {RemoteInput::Action::buttonUp, "buttonUp"},
    {RemoteInput::Action::scroll, "scroll"},
    {RemoteInput::Action::keyPress, "keyPress"},
};

constexpr std::pair<KeyboardModifier, std::string_view> modifierNames[] = {
    {KeyboardModifier::shift, "shift"},       {KeyboardModifier::control, "control"},
    {KeyboardModifier::option, "option"},     {KeyboardModifier::command, "command"},
    {KeyboardModifier::capsLock, "capsLock"}, {KeyboardModifier::function, "function"},
};

template <class E, std::size_t N>
std::string_view nameOf(const std::pair<E, std::string_view> (&names)[N], E value) {
    for (const auto& [candidate, name] : names) {
        if (candidate == value) return name;
    }
    return {};
}

template <class E, std::size_t N>
std::optional<E> valueNamed(const std::pair<E, std::string_view> (&names)[N],
                            std::string_view text) {
    for (const auto& [value, name] : names) {
        if (name == text) return value;
    }
    return std::nullopt;
}

std::optional<RemoteInput::Action> asAction(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    return remoteInputActionFromJSON(value.get_ref<const std::string&>());
}

std::optional<std::uint16_t> asKeyCode(const Json& value) {
    const auto number = asInteger(value);
    if (!number || *number < 0 || *number > 65'535) return std::nullopt;
    return static_cast<std::uint16_t>(*number);
}

// One unknown or mistyped element fails the whole list, not only that element.
std::optional<std::vector<KeyboardModifier>> asModifiers(const Json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<KeyboardModifier> modifiers;
    modifiers.reserve(value.size());
    for (const auto& element : value) {
        if (!element.is_string()) return std::nullopt;
        const auto modifier = keyboardModifierFromJSON(element.get_ref<const std::string&>());
        if (!modifier) return std::nullopt;
        modifiers.push_back(*modifier);
    }
    return modifiers;
}

}  // namespace

std::string_view jsonString(KeyboardModifier modifier) { return nameOf(modifierNames, modifier); }

std::optional<KeyboardModifier> keyboardModifierFromJSON(std::string_view text) {
    return valueNamed(modifierNames, text);
}

std::string_view jsonString(RemoteInput::Action action) { return nameOf(actionNames, action); }

std::optional<RemoteInput::Action> remoteInputActionFromJSON(std::string_view text) {
    return valueNamed(actionNames, text);
}

std::optional<Bytes> RemoteInput::encode() const {
    // JSON has no spelling for NaN or infinity.
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    OrderedJson message = {
        {"action", jsonString(action)},
        {"x", x},
        {"y", y},
    };
    if (keyCode) message["keyCode"] = *keyCode;
    if (modifiers) {
        OrderedJson names = OrderedJson::array();
        for (const auto modifier : *modifiers) names.push_back(jsonString(modifier));
        message["modifiers"] = std::move(names);
    }
    return dump(message);
}

std::optional<RemoteInput> RemoteInput::decode(std::span<const std::uint8_t> payload) {
    const auto object = parseObject(payload);
    if (!object) return std::nullopt;
    RemoteInput input;
    const bool complete = readRequired(*object, "action", asAction, input.action) &&
                          readRequired(*object, "x", asDouble, input.x) &&
                          readRequired(*object, "y", asDouble, input.y) &&
                          readOptional(*object, "keyCode", asKeyCode, input.keyCode) &&
                          readOptional(*object, "modifiers", asModifiers, input.modifiers);
    if (!complete) return std::nullopt;
    return input;
}

}  // namespace deskling
