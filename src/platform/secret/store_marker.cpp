#include "platform/secret/store_marker.h"

#include "platform/xdg/atomic_file.h"
#include "platform/xdg/xdg_paths.h"

namespace deskling::platform::secret {

namespace {

constexpr std::string_view secretServiceWord = "secret-service\n";
constexpr std::string_view fileWord = "file\n";

}  // namespace

std::filesystem::path StoreMarker::standardLocation() {
    return xdg::dataHome() / xdg::programFolderName / "keyring-store";
}

std::optional<StoreKind> StoreMarker::read() const {
    const xdg::FileRead read = xdg::readSmallFile(file_, 64);
    if (read.outcome != xdg::FileRead::Outcome::read) return std::nullopt;
    if (read.contents == secretServiceWord) return StoreKind::secretService;
    if (read.contents == fileWord) return StoreKind::file;
    return std::nullopt;
}

std::optional<std::string> StoreMarker::write(StoreKind kind) const {
    if (auto problem = xdg::ensureFolder(file_.parent_path(), true)) return problem;
    return xdg::writeFileAtomically(
        file_, kind == StoreKind::secretService ? secretServiceWord : fileWord, 0600);
}

}  // namespace deskling::platform::secret
