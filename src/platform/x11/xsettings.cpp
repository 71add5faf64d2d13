#include "platform/x11/xsettings.h"

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>

namespace deskling::platform {
namespace {

class Reader {
public:
    Reader(std::span<const std::uint8_t> data, bool bigEndian) : data_(data), bigEndian_(bigEndian) {}

    bool skip(std::size_t n) {
        if (n > data_.size() - offset_) {
            return false;
        }
        offset_ += n;
        return true;
    }
    std::optional<std::uint32_t> card(std::size_t bytes) {
        if (bytes > data_.size() - offset_) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            const std::size_t index = bigEndian_ ? i : bytes - 1 - i;
            value = (value << 8) | data_[offset_ + index];
        }
        offset_ += bytes;
        return value;
    }
    std::optional<std::string_view> text(std::size_t n) {
        if (n > data_.size() - offset_) {
            return std::nullopt;
        }
        std::string_view result(reinterpret_cast<const char*>(data_.data() + offset_), n);
        offset_ += n;
        return result;
    }

private:
    std::span<const std::uint8_t> data_;
    bool bigEndian_;
    std::size_t offset_ = 0;
};

constexpr std::size_t padding(std::size_t n) { return (4 - n % 4) % 4; }

enum SettingType : std::uint32_t { integer = 0, string = 1, color = 2 };

}  // namespace

std::optional<std::int32_t> findXSettingsInteger(std::span<const std::uint8_t> property,
                                                 std::string_view name) {
    if (property.empty() || property[0] > 1) {
        return std::nullopt;
    }
    Reader in(property, property[0] == 1);
    if (!in.skip(4) || !in.card(4)) {  // byte order + padding, serial
        return std::nullopt;
    }
    const auto count = in.card(4);
    if (!count) {
        return std::nullopt;
    }
    // Each setting takes at least 12 bytes, so a wild count ends at the data's end.
    for (std::uint32_t i = 0; i < *count; ++i) {
        const auto type = in.card(1);
        if (!type || !in.skip(1)) {
            return std::nullopt;
        }
        const auto nameLength = in.card(2);
        if (!nameLength) {
            return std::nullopt;
        }
        const auto settingName = in.text(*nameLength);
        if (!settingName || !in.skip(padding(*nameLength)) || !in.card(4)) {  // last-change serial
            return std::nullopt;
        }
        switch (*type) {
        case integer: {
            const auto value = in.card(4);
            if (!value) {
                return std::nullopt;
            }
            if (*settingName == name) {
                return static_cast<std::int32_t>(*value);
            }
            break;
        }
        case string: {
            const auto length = in.card(4);
            if (!length || !in.skip(*length) || !in.skip(padding(*length))) {
                return std::nullopt;
            }
            break;
        }
        case color:
            if (!in.skip(8)) {
                return std::nullopt;
            }
            break;
        default:
            return std::nullopt;  // unknown layout: the rest cannot be read
        }
    }
    return std::nullopt;
}

namespace {

// The property lives in another client's window; read at most this much of it.
constexpr std::uint32_t kMaxXSettingsWords = 64 * 1024 / 4;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t existingAtom(xcb_connection_t* c, const std::string& name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, true, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

std::optional<double> readDoubleClickInterval(xcb_connection_t* c, int screenNumber) {
    if (c == nullptr || xcb_connection_has_error(c)) {
        return std::nullopt;
    }
    const xcb_atom_t selection = existingAtom(c, "_XSETTINGS_S" + std::to_string(screenNumber));
    if (selection == xcb_atom_t{XCB_ATOM_NONE}) {
        return std::nullopt;
    }
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    if (!owner || owner->owner == XCB_NONE) {
        return std::nullopt;
    }
    const xcb_atom_t settings = existingAtom(c, "_XSETTINGS_SETTINGS");
    if (settings == xcb_atom_t{XCB_ATOM_NONE}) {
        return std::nullopt;
    }
    Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
        c, xcb_get_property(c, false, owner->owner, settings, settings, 0, kMaxXSettingsWords),
        nullptr));
    if (!property || property->format != 8) {
        return std::nullopt;
    }
    const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(property.get()));
    const auto length = static_cast<std::size_t>(xcb_get_property_value_length(property.get()));
    const auto milliseconds = findXSettingsInteger({data, length}, "Net/DoubleClickTime");
    // Ignore values no desktop would publish (none, negative, longer than 10 s).
    if (!milliseconds || *milliseconds <= 0 || *milliseconds > 10'000) {
        return std::nullopt;
    }
    return *milliseconds / 1000.0;
}

}  // namespace deskling::platform
