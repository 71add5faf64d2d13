#include "platform/secret/file_keyring.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "platform/xdg/atomic_file.h"
#include "platform/xdg/json_document.h"
#include "platform/xdg/xdg_paths.h"

namespace deskling::platform::secret {

namespace {

constexpr std::string_view base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string toBase64(const std::vector<std::uint8_t>& data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < data.size(); i += 3) {
        std::uint32_t chunk = std::uint32_t(data[i]) << 16;
        if (i + 1 < data.size()) chunk |= std::uint32_t(data[i + 1]) << 8;
        if (i + 2 < data.size()) chunk |= data[i + 2];
        out += base64Alphabet[(chunk >> 18) & 63];
        out += base64Alphabet[(chunk >> 12) & 63];
        out += i + 1 < data.size() ? base64Alphabet[(chunk >> 6) & 63] : '=';
        out += i + 2 < data.size() ? base64Alphabet[chunk & 63] : '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t chunk = 0;
        int padding = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            char c = text[i + k];
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                ++padding;
                chunk <<= 6;
                continue;
            }
            auto position = base64Alphabet.find(c);
            if (position == std::string_view::npos || padding > 0) return std::nullopt;
            chunk = (chunk << 6) | static_cast<std::uint32_t>(position);
        }
        out.push_back(static_cast<std::uint8_t>(chunk >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(chunk >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(chunk));
    }
    return out;
}

}  // namespace

struct FileKeyring::Item {
    std::string service;
    std::string account;
    std::vector<std::uint8_t> data;
};

struct FileKeyring::Contents {
    std::vector<Item> items;

    std::vector<Item>::iterator find(const std::string& service, const std::string& account) {
        return std::find_if(items.begin(), items.end(), [&](const Item& item) {
            return item.service == service && item.account == account;
        });
    }
};

std::filesystem::path FileKeyring::standardLocation() {
    return xdg::dataHome() / xdg::programFolderName / "keyring.json";
}

FileKeyring::FileKeyring(std::filesystem::path file, std::string reason)
    : file_(std::move(file)), reason_(std::move(reason)) {}

std::string FileKeyring::description() const {
    std::string text = "private file " + file_.string();
    if (!reason_.empty()) text += " (no Secret Service: " + reason_ + ")";
    return text;
}

KeyringResult FileKeyring::load(Contents& contents) const {
    xdg::FileRead read = xdg::readSmallFile(file_, maximumFileSize);
    if (read.outcome == xdg::FileRead::Outcome::missing) return {};
    if (read.outcome == xdg::FileRead::Outcome::failed) {
        return {keyringIoFailure, "Couldn’t read " + file_.string() + ": " + read.message};
    }
    if (read.outcome == xdg::FileRead::Outcome::read) {
        auto parsed = xdg::parseJsonDocument(read.contents);
        bool valid = parsed.is_object() && parsed.contains("items") && parsed["items"].is_array();
        if (valid) {
            for (const auto& entry : parsed["items"]) {
                std::optional<std::vector<std::uint8_t>> data;
                if (entry.is_object() && entry.value("service", nlohmann::json()).is_string() &&
                    entry.value("account", nlohmann::json()).is_string() &&
                    entry.value("data", nlohmann::json()).is_string()) {
                    data = fromBase64(entry["data"].get<std::string>());
                }
                if (!data) {
                    valid = false;
                    break;
                }
                contents.items.push_back({entry["service"].get<std::string>(),
                                          entry["account"].get<std::string>(), std::move(*data)});
            }
        }
        if (valid) return {};
        contents.items.clear();
    }
    // Keep what cannot be understood for the user to check, and carry on empty.
    if (!xdg::moveAside(file_)) {
        return {keyringDamaged,
                "The keyring file " + file_.string() + " is damaged and could not be moved aside"};
    }
    return {};
}

KeyringResult FileKeyring::store(const Contents& contents) const {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& item : contents.items) {
        items.push_back(
            {{"service", item.service}, {"account", item.account}, {"data", toBase64(item.data)}});
    }
    std::string text;
    try {
        text = nlohmann::json{{"items", std::move(items)}}.dump(2) + "\n";
    } catch (const nlohmann::json::exception&) {
        return {keyringInvalidInput, "Service and account names must be UTF-8 text"};
    }
    // A file the next load would refuse must never be written.
    if (text.size() > maximumFileSize)
        return {keyringInvalidInput, "The keyring file would grow too large"};
    if (auto problem = xdg::ensureFolder(file_.parent_path(), true)) {
        return {keyringIoFailure,
                "Couldn’t prepare " + file_.parent_path().string() + ": " + *problem};
    }
    if (auto problem = xdg::writeFileAtomically(file_, text, 0600)) {
        return {keyringIoFailure, "Couldn’t write " + file_.string() + ": " + *problem};
    }
    return {};
}

KeyringLookup FileKeyring::copyMatching(const std::string& service, const std::string& account) {
    Contents contents;
    if (auto result = load(contents); !result.ok()) return {result, std::nullopt};
    auto found = contents.find(service, account);
    if (found == contents.items.end())
        return {{keyringItemNotFound, "The item was not found"}, std::nullopt};
    return {{}, std::move(found->data)};
}

KeyringResult FileKeyring::add(const std::string& service, const std::string& account,
                               const std::vector<std::uint8_t>& data) {
    Contents contents;
    if (auto result = load(contents); !result.ok()) return result;
    if (contents.find(service, account) != contents.items.end()) {
        return {keyringDuplicateItem, "The item already exists"};
    }
    contents.items.push_back({service, account, data});
    return store(contents);
}

KeyringResult FileKeyring::update(const std::string& service, const std::string& account,
                                  const std::vector<std::uint8_t>& data) {
    Contents contents;
    if (auto result = load(contents); !result.ok()) return result;
    auto found = contents.find(service, account);
    if (found == contents.items.end()) return {keyringItemNotFound, "The item was not found"};
    found->data = data;
    return store(contents);
}

KeyringResult FileKeyring::remove(const std::string& service, const std::string& account) {
    Contents contents;
    if (auto result = load(contents); !result.ok()) return result;
    auto found = contents.find(service, account);
    if (found == contents.items.end()) return {keyringItemNotFound, "The item was not found"};
    contents.items.erase(found);
    return store(contents);
}

}  // namespace deskling::platform::secret
