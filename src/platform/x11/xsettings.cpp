#include "platform/x11/xsettings.h"

#include <cstddef>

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

}  // namespace deskling::platform
