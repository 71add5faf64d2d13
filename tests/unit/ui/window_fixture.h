#pragma once

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "fake_login_item.h"
#include "host/mac_host.h"
#include "host_fakes.h"
#include "in_memory_keyring.h"
#include "in_memory_user_defaults.h"
#include "manual_queue.h"
#include "ui/desktop/host_window_controller.h"
#include "ui/desktop/tray_menu.h"

namespace deskling::testing {

// A real MacHost over the host's fakes, with the real window and tray menu on top.
// Every Qt or QML warning during a test fails it.
class WindowTest : public ::testing::Test {
public:
    ManualQueue queue;
    FakeNetwork network;
    FakeDisplayService displays{queue};
    FakeCaptureService captureService;
    FakeInputEvents input;
    InMemoryKeyring keyring;
    FakeWorkspace workspace;
    FakeApplicationEvents application;
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<FakeLoginItem::State> loginItem = std::make_shared<FakeLoginItem::State>();
    bool closeAsksToKeepSharing = false;
    int quitRequests = 0;

    std::unique_ptr<MacHost> host;
    ui::HostWindowController* controller = nullptr;  // owned by the host
    std::unique_ptr<ui::TrayMenu> tray;

    static constexpr std::uint16_t port = 52000;
    static constexpr const char* networkHostName = "studio.local";
    // The interfaces' addresses as the window is given them, in the order the system lists them.
    std::vector<std::string> addresses = {"127.0.0.1", "fd12:3456:789a::5", "192.168.1.20", "::1",
                                          "10.0.0.7"};

    void SetUp() override;
    void TearDown() override;

    // Makes the host and opens its window through the host, as the tray does.
    void makeHost();
    // Runs the host's queue and Qt's pending events until neither has work left.
    void settle();

    // Sharing with the listener ready on `boundPort` and the service registered.
    FakeListener& share(std::optional<std::uint16_t> boundPort = port);
    // A device that completed its handshake and said hello as `name`.
    std::shared_ptr<FakeConnection> connect(const std::string& name = "Kitchen iPad");
    void sendInput(FakeConnection& device);

    [[nodiscard]] QQuickWindow* window() const { return controller->window(); }
    [[nodiscard]] QQuickItem* item(const char* objectName) const;
    // Every item of that name in the window's item tree.
    [[nodiscard]] std::vector<QQuickItem*> items(const char* objectName) const;
    [[nodiscard]] bool shown(const char* objectName) const;
    [[nodiscard]] QString text(const char* objectName) const;
    // The dialogs are popups: objects of the window, not items of its content.
    [[nodiscard]] QObject* dialog(const char* objectName) const;
    [[nodiscard]] bool dialogOpen(const char* objectName) const;
    [[nodiscard]] QQuickItem* dialogButton(const char* dialogName, const char* buttonName) const;
    // Gives the control the keyboard focus and presses `key` (Space by default).
    void activate(QQuickItem* control, Qt::Key key = Qt::Key_Space);
    void activate(const char* objectName, Qt::Key key = Qt::Key_Space);

    // Grabs the whole window content, scrolled in as many screens as it takes, into
    // <artifacts>/window-<name>.png (and -2, -3… for further screens). Returns the paths.
    // The host's queue does not run meanwhile, so a state in progress stays as it is.
    std::vector<QString> screenshot(const QString& name);
};

}  // namespace deskling::testing
