#pragma once

// The JSON messages carried by hello, input and status packets.
//
// Every record has a member encode() giving the packet payload (compact UTF-8 JSON, fields in
// declaration order, absent optionals left out) and a static decode() that yields the whole
// record or nothing. Decoding is strict about JSON types: integers must be JSON integers within
// the signed 64-bit range, keyCode an integer from 0 to 65,535, doubles any JSON number (one
// beyond the double range reads as infinity with its sign), booleans true or false; a required key
// that is missing or null fails, an optional one that is missing or null is absent; unknown keys
// are ignored; enumeration strings match exactly. encode() yields nothing only for values no JSON
// can carry (text that is not valid UTF-8, a non-finite double); such a message is not sent.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/bytes.h"

namespace deskling {

// Exchanged in both directions as the first message of a connection.
struct DesktopHello {
    std::int64_t version = 0;
    std::string name;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::optional<std::string> hostID;
    std::optional<bool> supportsKeyboard;

    std::optional<Bytes> encode() const;
    static std::optional<DesktopHello> decode(std::span<const std::uint8_t> payload);

    friend bool operator==(const DesktopHello&, const DesktopHello&) = default;
};

enum class KeyboardModifier { shift, control, option, command, capsLock, function };

inline constexpr std::array<KeyboardModifier, 6> allKeyboardModifiers = {
    KeyboardModifier::shift,   KeyboardModifier::control,  KeyboardModifier::option,
    KeyboardModifier::command, KeyboardModifier::capsLock, KeyboardModifier::function,
};

std::string_view jsonString(KeyboardModifier modifier);
std::optional<KeyboardModifier> keyboardModifierFromJSON(std::string_view text);

// Device to host: one pointer, button, scroll or key event.
struct RemoteInput {
    enum class Action { move, leftClick, rightClick, buttonDown, buttonUp, scroll, keyPress };
    static constexpr std::array<Action, 7> allActions = {
        Action::move,     Action::leftClick, Action::rightClick, Action::buttonDown,
        Action::buttonUp, Action::scroll,    Action::keyPress,
    };

    Action action = Action::move;
    double x = 0;
    double y = 0;
    std::optional<std::uint16_t> keyCode;
    std::optional<std::vector<KeyboardModifier>> modifiers;

    std::optional<Bytes> encode() const;
    static std::optional<RemoteInput> decode(std::span<const std::uint8_t> payload);

    friend bool operator==(const RemoteInput&, const RemoteInput&) = default;
};

std::string_view jsonString(RemoteInput::Action action);
std::optional<RemoteInput::Action> remoteInputActionFromJSON(std::string_view text);

// Host to device: whether input is currently injected, and how much has been accepted.
struct HostControlStatus {
    bool inputAllowed = false;
    std::int64_t receivedInputCount = 0;
    std::optional<std::string> permissionName;

    std::optional<Bytes> encode() const;
    static std::optional<HostControlStatus> decode(std::span<const std::uint8_t> payload);

    friend bool operator==(const HostControlStatus&, const HostControlStatus&) = default;
};

}  // namespace deskling
