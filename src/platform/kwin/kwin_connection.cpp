#include "platform/kwin/kwin_connection.h"

#include "fake-input-client-protocol.h"
#include "keystate-client-protocol.h"
#include "platform/desktop/process_shown.h"
#include "platform/translatable.h"
#include "zkde-screencast-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace deskling::platform::kwin {
namespace {

// Globals that only KWin lists, to every client.
constexpr const char* kKWinOnly[] = {"org_kde_plasma_shell", "kde_output_device_v2",
                                     "kde_output_order_v1", "org_kde_kwin_appmenu_manager"};

}  // namespace

struct KWinConnection::Listeners {
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
        auto& c = *static_cast<KWinConnection*>(data);
        if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 &&
            c.fakeInput_ == nullptr) {
            c.fakeInputVersion_ = std::min(version, 4u);
            c.fakeInput_ = static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(
                registry, name, &org_kde_kwin_fake_input_interface, c.fakeInputVersion_));
        } else if (std::strcmp(interface, org_kde_kwin_keystate_interface.name) == 0 &&
                   c.keystate_ == nullptr) {
            c.keystateVersion_ = std::min(version, 4u);
            c.keystate_ = static_cast<org_kde_kwin_keystate*>(wl_registry_bind(
                registry, name, &org_kde_kwin_keystate_interface, c.keystateVersion_));
        } else if (std::strcmp(interface, zkde_screencast_unstable_v1_interface.name) == 0 &&
                   c.screencast_ == nullptr) {
            c.screencast_ = static_cast<zkde_screencast_unstable_v1*>(wl_registry_bind(
                registry, name, &zkde_screencast_unstable_v1_interface, std::min(version, 1u)));
        } else {
            for (const char* only : kKWinOnly) {
                if (std::strcmp(interface, only) == 0) c.kwinGlobals_ = true;
            }
        }
    }
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener registryListener{global, globalRemove};
};

std::unique_ptr<KWinConnection> KWinConnection::open(const std::string& displayName,
                                                     std::string& error, int timeoutMs) {
    std::unique_ptr<KWinConnection> connection(new KWinConnection());
    {
        // KWin reads /proc/PID/exe as the client connects, for its desktop-file check.
        const ProcessShown shown;
        // Its first round trip is answered only after KWin has taken the client in.
        connection->session_ = wlroots::WaylandSession::open(displayName, error, timeoutMs);
    }
    if (!connection->session_) return nullptr;
    connection->registry_ = wl_display_get_registry(connection->session_->display());
    wl_registry_add_listener(connection->registry_, &Listeners::registryListener, connection.get());
    if (!connection->session_->roundtrip(timeoutMs)) {
        error = QT_TRANSLATE_NOOP("Deskling", "The Wayland compositor did not answer.");
        return nullptr;
    }
    return connection;
}

KWinConnection::~KWinConnection() {
    if (fakeInput_ != nullptr) org_kde_kwin_fake_input_destroy(fakeInput_);
    if (screencast_ != nullptr) zkde_screencast_unstable_v1_destroy(screencast_);
    if (keystate_ != nullptr) {
        // Its destructor request came with version 4; before, the proxy goes alone.
        if (keystateVersion_ >= 4) {
            org_kde_kwin_keystate_destroy(keystate_);
        } else {
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(keystate_));
        }
    }
    if (registry_ != nullptr) wl_registry_destroy(registry_);
    session_.reset();
}

std::string KWinConnection::withheld() const {
    if (fakeInput_ != nullptr && screencast_ != nullptr) return {};
    return withheldSentence(ownExecutable());
}

std::string ownExecutable() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, std::size_t(length)) : std::string("deskling-host");
}

std::string withheldSentence(const std::string& executable) {
    // The desktop application runs from libexec; the headless host is bin/deskling-host, which
    // the hidden entry names.
    const bool desktopProgram = executable.find("/libexec/") != std::string::npos;
    return std::string(
               "KDE Plasma lets only programs named by an installed desktop file see "
               "the screen and control the input, so the file share/applications/") +
           (desktopProgram ? "com.deskling.host.desktop" : "com.deskling.host.headless.desktop") +
           " (under /usr, /usr/local or ~/.local) must have \"Exec=" + executable +
           "\" and \"X-KDE-Wayland-Interfaces=" + kFakeInputInterface + "," + kKeystateInterface +
           "," + kScreencastInterface +
           "\"; reinstall Deskling Host or add those lines, then try again.";
}

}  // namespace deskling::platform::kwin
