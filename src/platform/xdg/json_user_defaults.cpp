#include "platform/xdg/json_user_defaults.h"

#include "platform/xdg/atomic_file.h"
#include "platform/xdg/json_document.h"
#include "platform/xdg/xdg_paths.h"

namespace deskling::platform::xdg {

std::filesystem::path JsonUserDefaults::standardLocation() {
    return configHome() / programFolderName / "user-defaults.json";
}

JsonUserDefaults::JsonUserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    FileRead read = readSmallFile(file_, maximumFileSize);
    switch (read.outcome) {
        case FileRead::Outcome::missing:
            return;
        case FileRead::Outcome::failed:
            persistent_ = false;
            loadProblem_ = "Couldn’t read " + file_.string() + ": " + read.message +
                           "; changes are kept for this run only";
            return;
        case FileRead::Outcome::tooLarge:
        case FileRead::Outcome::read:
            break;
    }
    if (read.outcome == FileRead::Outcome::read) {
        auto parsed = parseJsonDocument(read.contents);
        if (!parsed.is_discarded() && parsed.is_object()) {
            for (auto& [key, value] : parsed.items()) values_.emplace(key, value);
            return;
        }
    }
    if (auto aside = moveAside(file_)) {
        loadProblem_ = file_.string() + " could not be parsed; it was moved to " + aside->string();
    } else {
        persistent_ = false;
        loadProblem_ = file_.string() +
                       " could not be parsed nor moved aside; changes are kept for this run only";
    }
}

std::optional<nlohmann::json> JsonUserDefaults::value(const std::string& key) const {
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

bool JsonUserDefaults::setValue(const std::string& key, nlohmann::json value) {
    values_[key] = std::move(value);
    return persist();
}

bool JsonUserDefaults::removeValue(const std::string& key) {
    values_.erase(key);
    return persist();
}

bool JsonUserDefaults::persist() {
    if (!persistent_) return false;
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : values_) object[key] = value;
    // Text that is not UTF-8 is replaced rather than failing the whole file.
    std::string text = object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (text.size() > maximumFileSize) return false;
    if (ensureFolder(file_.parent_path(), true)) return false;
    return !writeFileAtomically(file_, text, 0600).has_value();
}

}  // namespace deskling::platform::xdg

namespace deskling::platform {

std::unique_ptr<UserDefaults> makeStandardUserDefaults() {
    return std::make_unique<xdg::JsonUserDefaults>(xdg::JsonUserDefaults::standardLocation());
}

}  // namespace deskling::platform
