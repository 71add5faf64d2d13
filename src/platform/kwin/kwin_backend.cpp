#include "platform/kwin/kwin_backend.h"

#include "platform/kwin/kwin_connection.h"
#include "platform/kwin/kwin_display_service.h"
#include "platform/kwin/kwin_input_events.h"
#include "platform/kwin/kwin_screen_stream.h"
#include "platform/translatable.h"

#include <memory>

namespace deskling::platform::kwin {

std::optional<DesktopBackend> makeKWinBackend(MainQueue& mainQueue, CommandKey commandKey,
                                              std::string& error, const KWinAddress& address) {
    const std::string name = wlroots::displayOrEnvironment(address.displayName);
    {
        auto probe = KWinConnection::open(name, error);
        if (!probe) return std::nullopt;
        if (!probe->isKWin()) {
            error =
                QT_TRANSLATE_NOOP("Deskling", "The Wayland compositor is not KDE Plasma's KWin.");
            return std::nullopt;
        }
        error = probe->withheld();
        if (!error.empty()) return std::nullopt;
    }
    DesktopBackend backend;
    backend.name = "KDE Plasma (KWin)";
    backend.displays = std::make_unique<KWinDisplayService>(mainQueue, name);
    backend.screenCapture =
        std::make_unique<KWinScreenCaptureService>(name, address.pipewireRemote);
    backend.input = std::make_unique<KWinInputEvents>(name, commandKey);
    return backend;
}

bool isKWin(const std::string& displayName, int timeoutMs) {
    std::string error;
    auto connection =
        KWinConnection::open(wlroots::displayOrEnvironment(displayName), error, timeoutMs);
    return connection && connection->isKWin();
}

}  // namespace deskling::platform::kwin
