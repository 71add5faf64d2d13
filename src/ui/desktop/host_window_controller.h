#pragma once

#include <QPointer>
#include <QQuickWindow>

#include <memory>
#include <optional>

#include "host/host_services.h"
#include "ui/desktop/main_window_model.h"

class QQmlApplicationEngine;

namespace deskling::ui {

// The host's one window: the main window view for a host, in a window 500 logical pixels
// wide whose height the user may change between 400 and 1200. Built once, centred once;
// closing hides it (without a tray, closing asks whether to keep sharing or quit) and
// presenting brings the same window back. Main thread only.
class HostWindowController final : public HostWindowPresenting {
public:
    HostWindowController(MacHost& host, platform::ApplicationEvents& application,
                         MainWindowModel::Settings settings);
    ~HostWindowController() override;

    HostWindowController(const HostWindowController&) = delete;
    HostWindowController& operator=(const HostWindowController&) = delete;

    // Restores a minimized window, shows it, raises it and asks the window manager to
    // activate it, with the launch's activation token where there is one (then removed from
    // the environment).
    void present() override;
    [[nodiscard]] bool isWindowVisible() const override;

    // The window, or null when its content could not be loaded.
    [[nodiscard]] QQuickWindow* window() const { return window_; }
    [[nodiscard]] MainWindowModel& model() const { return *model_; }

private:
    std::unique_ptr<MainWindowModel> model_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QPointer<QQuickWindow> window_;
};

}  // namespace deskling::ui
