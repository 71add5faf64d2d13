#include "platform/desktop/system_workspace.h"

#include "platform/desktop/machine_info.h"
#include "platform/desktop/session_bus_probe.h"
#include "platform/xdg/autostart_login_item.h"

#include <limits.h>
#include <unistd.h>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QFile>
#include <QStringList>
#include <QUrl>
#include <fstream>
#include <iterator>
#include <utility>

namespace deskling::platform::desktop {
namespace {

constexpr std::size_t maximumMachineInfoSize = 64 * 1024;

std::string plainHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return isShowableName(name) ? std::string(name) : std::string();
}

}  // namespace

SystemWorkspace::SystemWorkspace(QDBusConnection sessionBus, QDBusConnection systemBus,
                                 std::filesystem::path machineInfoFile)
    : sessionBus_(std::move(sessionBus)),
      systemBus_(std::move(systemBus)),
      machineInfoFile_(std::move(machineInfoFile)) {}

SystemWorkspace::~SystemWorkspace() = default;

bool SystemWorkspace::openURL(const std::string& url) {
    // Only a complete address with a scheme: xdg-open would take anything else for a file
    // name, or an option when it starts with '-'. The encoded form carries no blanks or
    // control characters.
    const QUrl parsed(QString::fromStdString(url));
    if (url.empty() || !parsed.isValid() || parsed.scheme().isEmpty()) return false;
    return xdg::openWithDesktopOpener(parsed.toEncoded().toStdString());
}

void SystemWorkspace::revealInFileManager(const std::string& path) {
    if (path.empty()) return;
    std::error_code error;
    std::filesystem::path target = std::filesystem::absolute(path, error).lexically_normal();
    if (error) return;
    if (!target.has_filename()) target = target.parent_path();  // "dir/" names "dir"
    const std::filesystem::path folder = target.parent_path();  // "/" for "/" itself

    if (!sessionBus_.isConnected()) {
        xdg::openWithDesktopOpener(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    const QUrl uri = QUrl::fromLocalFile(QFile::decodeName(target.c_str()));
    call << QStringList{QString::fromUtf8(uri.toEncoded())} << QString();
    auto* watcher = new QDBusPendingCallWatcher(sessionBus_.asyncCall(call, showItemsTimeoutMs),
                                                &pendingCalls_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         // No file manager on the bus, one that failed, or none in time.
                         if (finished->isError()) xdg::openWithDesktopOpener(folder);
                     });
}

std::string SystemWorkspace::runningExecutablePath() const {
    auto path = xdg::runningExecutable();
    return path ? path->string() : std::string();
}

std::string SystemWorkspace::localizedComputerName() const {
    const auto now = std::chrono::steady_clock::now();
    if (name_ && now - name_->first < nameCacheLifetime) return name_->second;
    std::string name;
    if (auto pretty = hostnamedPrettyName()) {
        name = std::move(*pretty);
    } else if (auto fromFile = machineInfoPrettyName()) {
        name = std::move(*fromFile);
    } else {
        name = plainHostName();
    }
    name_.emplace(now, name);
    return name;
}

std::optional<std::string> SystemWorkspace::hostnamedPrettyName() const {
    if (!systemBus_.isConnected()) return std::nullopt;
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
    QDBusConnection bus = systemBus_;
    const QDBusMessage reply = bus.call(get, QDBus::Block, hostnamedTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        return std::nullopt;
    }
    const QVariant value = reply.arguments().front().value<QDBusVariant>().variant();
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    std::string name = value.toString().toStdString();
    if (!isShowableName(name)) return std::nullopt;
    return name;
}

std::optional<std::string> SystemWorkspace::machineInfoPrettyName() const {
    std::ifstream file(machineInfoFile_, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text(maximumMachineInfoSize + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > maximumMachineInfoSize) return std::nullopt;
    return prettyHostnameFromMachineInfo(text);
}

bool SystemWorkspace::isOperatingSystemAtLeast(int, int) const {
    // The version numbers are those of the device's home platform. The permission vocabulary
    // of this desktop is the older one (Accessibility), so it answers as a version below
    // 27.0 would, whatever is asked.
    return false;
}

std::optional<std::string> SystemWorkspace::privacySettingsAddressPrefix() const {
    // An X11 desktop has no privacy settings page to point at.
    return std::nullopt;
}

}  // namespace deskling::platform::desktop

namespace deskling::platform {

std::unique_ptr<Workspace> makeSystemWorkspace() {
    // Qt's session bus waits 25 s for a bus that never answers: ask only one that does. A
    // connection by a name nobody opened is a closed one, which the workspace copes with.
    std::string whyNot;
    QDBusConnection session = sessionBusAnswers(whyNot)
                                  ? QDBusConnection::sessionBus()
                                  : QDBusConnection(QStringLiteral("deskling-no-session-bus"));
    return std::make_unique<desktop::SystemWorkspace>(std::move(session),
                                                      QDBusConnection::systemBus());
}

}  // namespace deskling::platform
