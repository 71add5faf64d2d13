#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

namespace deskling {
class MacHost;
}

namespace deskling::ui {

// The tray's menu: the sharing state, the pairing code while sharing, opening the window,
// starting or stopping, and quitting. Built again after every published change of the
// host (once per turn of the event loop, never inside an action's own handler).
class TrayMenu final : public QObject {
    Q_OBJECT

public:
    // `quit` ends the application once sharing has stopped.
    TrayMenu(MacHost& host, std::function<void()> quit, QObject* parent = nullptr);
    ~TrayMenu() override;

    [[nodiscard]] QMenu* menu() const { return menu_.get(); }

    // Builds the entries from the host's state now.
    void rebuild();

signals:
    void rebuilt();

private:
    void scheduleRebuild();

    MacHost& host_;
    std::function<void()> quit_;
    std::unique_ptr<QMenu> menu_;
    bool rebuildScheduled_ = false;
};

// The menu in the desktop's tray, under the Deskling mark. A click on the mark opens
// the same menu. The icon is a child of this object, so it is found under its parent.
class TrayApplication final : public QObject {
    Q_OBJECT

public:
    TrayApplication(MacHost& host, std::function<void()> quit, QObject* parent = nullptr);
    ~TrayApplication() override;

    [[nodiscard]] QSystemTrayIcon& icon() { return icon_; }
    [[nodiscard]] TrayMenu& menu() { return menu_; }

private:
    TrayMenu menu_;
    QSystemTrayIcon icon_;
};

}  // namespace deskling::ui
