// Permission checks and requests, launch and termination, the main window, the privacy
// settings and showing the program in the file manager.

#include "host/mac_host.h"

#include <utility>

#include "host/host_texts.h"

namespace deskling {

platform::AccessProblem MacHost::shownProblem(bool granted, platform::AccessProblem found,
                                              std::string_view fallback) {
    if (granted) return {};
    if (found.cause.empty()) return {std::string(fallback), true};
    return found;
}

void MacHost::refreshPermissions() {
    // The causes first: the permission's notification tells the views of both.
    const bool screen = services_.displays.preflightScreenCaptureAccess();
    screenProblem_ = shownProblem(screen, services_.displays.screenCaptureProblem(),
                                  HostText::screenUnavailable);
    setScreenPermission(screen);
    const bool hadInput = inputPermission_;
    const bool input = services_.input.preflightPostEventAccess();
    inputProblem_ =
        shownProblem(input, services_.input.postEventProblem(), HostText::inputUnavailable);
    setInputPermission(input);
    if (inputPermission_ != hadInput) {
        // No button may stay pressed once input can no longer be posted.
        if (!inputPermission_ && mouseIsDown_) {
            releaseButton();
            mouseIsDown_ = false;
        }
        sendControlStatus();
    }
    if (screenPermission_ && waitingToStartAutomatically_) {
        waitingToStartAutomatically_ = false;
        services_.mainQueue.post([weak = weakHost()] {
            if (MacHost* host = weak.get()) host->beginAutomaticSharing();
        });
    }
}

void MacHost::requestScreenPermission() {
    if (!services_.displays.requestScreenCaptureAccess()) openSettings("Privacy_ScreenCapture");
    refreshPermissions();
}

void MacHost::requestInputPermission() {
    if (!services_.input.preflightPostEventAccess()) services_.input.requestPostEventAccess();
    if (!services_.input.preflightPostEventAccess()) openSettings("Privacy_Accessibility");
    refreshPermissions();
}

void MacHost::openSettings(const std::string& anchor) {
    // Desktops without a privacy settings page get nothing opened and nothing reported.
    if (auto prefix = services_.workspace.privacySettingsAddressPrefix()) {
        services_.workspace.openURL(*prefix + anchor);
    }
}

void MacHost::showWindow() {
    services_.mainQueue.post([weak = weakHost()] {
        MacHost* host = weak.get();
        if (!host) return;
        if (!host->setupWindowController_) {
            if (!host->services_.windowFactory) return;
            host->setupWindowController_ = host->services_.windowFactory(*host);
            if (!host->setupWindowController_) return;
        }
        host->setupWindowController_->present();
        if (host->setupWindowController_->isWindowVisible()) {
            host->services_.defaults->setValue(hasShownSetupKey, true);
        }
    });
}

void MacHost::revealRunningApp() {
    services_.workspace.revealInFileManager(services_.workspace.runningExecutablePath());
}

void MacHost::observeApplication() {
    auto& application = services_.application;
    launchObserver_ = application.addObserver(platform::ApplicationEvent::didFinishLaunching,
                                              [weak = weakHost()] {
                                                  MacHost* host = weak.get();
                                                  if (!host) return;
                                                  host->services_.mainQueue.post([weak] {
                                                      if (MacHost* host = weak.get())
                                                          host->handleLaunch();
                                                  });
                                              });
    if (application.isRunning()) {
        services_.mainQueue.post([weak = weakHost()] {
            if (MacHost* host = weak.get()) host->handleLaunch();
        });
    }
    subscribeToStartupSettings();
    terminationObserver_ =
        application.addObserver(platform::ApplicationEvent::willTerminate, [weak = weakHost()] {
            if (MacHost* host = weak.get()) host->handleTermination();
        });
}

void MacHost::handleLaunch() {
    if (handledLaunch_) return;
    handledLaunch_ = true;
    if (!services_.defaults->boolValue(hasShownSetupKey).value_or(false)) showWindow();
    // Skipped, not done: a later first run of the desktop application still registers.
    if (services_.configuresLoginItemAtLaunch) startup_->configureAtLaunch();
    beginAutomaticSharing();
}

void MacHost::handleTermination() {
    if (permissionTimer_) permissionTimer_->invalidate();
    stop();
}

}  // namespace deskling
