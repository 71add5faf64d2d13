#include "platform/mutter/mutter_backend.h"

#include "platform/mutter/mutter_display_service.h"
#include "platform/mutter/mutter_input_events.h"
#include "platform/mutter/mutter_screen_stream.h"

#include <gio/gio.h>

#include <memory>

#include "platform/translatable.h"

namespace deskling::platform::mutter {

std::optional<DesktopBackend> makeMutterBackend(MainQueue& mainQueue, CommandKey commandKey,
                                                std::string& error) {
    return makeMutterBackend(mainQueue, commandKey, MutterAddress{}, error);
}

std::optional<DesktopBackend> makeMutterBackend(MainQueue& mainQueue, CommandKey commandKey,
                                                const MutterAddress& address, std::string& error) {
    std::string why;
    auto desktop = MutterDesktop::open(address, why);
    if (!desktop) {
        error = QT_TRANSLATE_NOOP("Deskling", "GNOME's screen sharing is not available: ") + why;
        return std::nullopt;
    }
    // No session yet: GNOME would show the screen as shared from now on. The first stream,
    // or the first input, makes one.
    DesktopBackend backend;
    backend.name = "GNOME (Mutter)";
    backend.displays = std::make_unique<MutterDisplayService>(mainQueue, desktop);
    backend.screenCapture = std::make_unique<MutterScreenCaptureService>(desktop);
    backend.input = std::make_unique<MutterInputEvents>(desktop, commandKey);
    return backend;
}

bool mutterRemoteDesktopAvailable(std::chrono::milliseconds deadline,
                                  const std::string& busAddress) {
    std::string error;
    auto bus = MutterBus::open(busAddress, deadline, error);
    if (!bus) return false;
    GVariant* reply =
        bus->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "NameHasOwner", g_variant_new("(s)", "org.gnome.Mutter.RemoteDesktop"),
                  G_VARIANT_TYPE("(b)"), int(deadline.count()), error);
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

}  // namespace deskling::platform::mutter
