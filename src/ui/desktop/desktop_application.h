#pragma once

#include <functional>

class QApplication;

namespace deskling {

class MacHost;
class SystemServices;

struct DesktopApplicationOptions {
    // Runs once the host exists, before the event loop starts: the program entry hands
    // `host.showWindow()` to its single-instance server here, so that a second launch
    // brings this window forward.
    std::function<void(MacHost& host)> hostReady;
    // Treat the desktop as having no tray even where one exists.
    bool withoutTray = false;
};

// Runs the desktop application until it quits and returns the event loop's exit code:
// the one MacHost over `services`, its window, and the tray icon with its menu. Where the
// desktop has no tray, the window is the application instead: it opens at launch, and closing
// it while sharing asks whether to keep sharing in the background or quit; a tray that comes up
// later is adopted, and the window then only hides when closed. Call on the main thread with
// the application object of `app`.
int runDesktopApplication(QApplication& app, SystemServices& services,
                          const DesktopApplicationOptions& options = {});

}  // namespace deskling
