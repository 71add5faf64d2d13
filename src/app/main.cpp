// The deskling-host program: options, one instance per user, the display to share, then the
// desktop application or the headless host over the real services.

#include <stdlib.h>

#include <QCoreApplication>

#include <iostream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/desktop_choice.h"
#include "app/display_probe.h"
#include "app/headless_host.h"
#include "app/journal_stream.h"
#include "app/process_privacy.h"
#include "app/program_options.h"
#include "app/qr_terminal_art.h"
#include "app/running_pairing.h"
#include "app/single_instance.h"
#include "app/system_services.h"
#include "app/terminal.h"
#include "app/virtual_display.h"
#include "app/writable_folder.h"
#include "host/host_texts.h"
#include "host/mac_host.h"
#include "platform/application_id.h"
#include "platform/desktop/session_type.h"
#include "platform/frame_memory.h"
#include "platform/xdg/autostart_login_item.h"
#include "platform/xdg/json_user_defaults.h"
#include "platform/xdg/launcher.h"

#if DESKLING_DESKTOP_UI
#include <QApplication>
#include <QPointer>

#include "platform/notifier.h"
#include "ui/desktop/control_notices.h"
#include "ui/desktop/desktop_application.h"
constexpr bool desktopApplicationBuilt = true;
#elif defined(DESKLING_DESKTOP_PROGRAM_PATHS)
#include "app/desktop_launch.h"
constexpr bool desktopApplicationBuilt = true;
#else
constexpr bool desktopApplicationBuilt = false;
#endif

namespace deskling {
namespace {

constexpr const char* programName = "deskling-host";

int fail(const std::string& sentence) {
    std::cerr << sentence << std::endl;
    return 1;
}

// The autostart entry's mark (platform/xdg/autostart_login_item.h), taken out before the
// options are read: this launch is the session's login.
bool takeLoginLaunchMark(std::vector<std::string>& arguments) {
    return std::erase(arguments, std::string(platform::xdg::loginLaunchOption)) > 0;
}

int refuseSecondLaunch(int& argc, char** argv, const SingleInstance& instance,
                       const ProgramOptions& options, bool atLogin) {
    std::cerr << "Deskling Host is already running." << std::endl;
    if (options.resetPairing) {
        std::cerr << "Quit it before resetting the pairing." << std::endl;
    }
    // A login finds the host already there (started by hand before): nothing to show.
    if (atLogin) return 1;
    // The running one decides what a later launch means: the desktop application shows its
    // window, a headless host notes it.
    QCoreApplication app(argc, argv);
    instance.activateRunning();
    return 1;
}

// --show-pairing: the running host's code and QR. Asked of the host itself, because a host run
// as a service keeps them out of the journal.
int showPairing(int& argc, char** argv, const SingleInstance& instance) {
    QCoreApplication app(argc, argv);
    const auto pairing = instance.askRunningForPairing();
    if (!pairing) return fail("The running Deskling Host did not answer with a pairing code.");
    std::cout << "Pairing code: " << pairing->code << "\n";
    if (pairing->qrPayload.empty()) {
        std::cout << "The QR appears once the service is advertised." << std::endl;
        return 0;
    }
    for (const auto& line : qr::pairingQrLines(pairing->qrPayload, standardOutputTerminal())) {
        std::cout << line << "\n";
    }
    std::cout.flush();
    return 0;
}

int resetPairing(int& argc, char** argv) {
    QCoreApplication app(argc, argv);
    SystemServices services;
    MacHost host(services.hostServices());
    host.resetPairing();
    if (host.status() != HostText::pairingReset) {
        return fail("Deskling Host could not reset the pairing: " + host.status());
    }
    std::cout << "The pairing code is forgotten: every device must pair again, with the new "
                 "code shown at the next start."
              << std::endl;
    return 0;
}

// What the real services need of the environment once they exist; a sentence when it fails.
std::optional<std::string> servicesProblem(SystemServices& services, SingleInstance& instance) {
    if (const auto& problem = services.desktopProblem()) return problem;
    if (auto folder = services.keyring().privateFolder()) {
        if (auto problem = folderProblem(*folder, true)) return problem;
    }
    std::string error;
    if (!instance.listen(error)) {
        // Not fatal: only later launches cannot reach this one.
        std::cerr << "Deskling Host: later launches cannot reach this one (" << error << ")."
                  << std::endl;
    }
    return std::nullopt;
}

// What is shared: the backend, the display it is given, and how the display is described.
struct SharedDesktop {
    DesktopKind kind = DesktopKind::x11;
    std::string displayName;  // empty: $DISPLAY or $WAYLAND_DISPLAY
    std::string description;
};

int runWithoutWindow(int& argc, char** argv, const SharedDesktop& desktop,
                     const ProgramOptions& options, SingleInstance& instance) {
    QCoreApplication app(argc, argv);
    SystemServices services(desktop.kind, desktop.displayName);
    if (auto problem = servicesProblem(services, instance)) return fail(*problem);
    HeadlessSettings settings;
    settings.json = options.json;
    settings.port = options.port;
    settings.displayName = desktop.displayName;
    settings.displayDescription = desktop.description;
    settings.version = DESKLING_VERSION;
    return runHeadless(app, services, instance, settings);
}

// With no option: the desktop application. This is the one seam for it: a build without it
// runs headless instead.
int runDesktop(int& argc, char** argv, const SharedDesktop& desktop, SingleInstance& instance,
               bool atLogin) {
#if DESKLING_DESKTOP_UI
    QApplication app(argc, argv);
    SystemServices services(desktop.kind, desktop.displayName);
    if (auto problem = servicesProblem(services, instance)) return fail(*problem);
    // Only the desktop application notifies; it outlives the host and what watches it.
    const auto notifier = platform::makeDesktopNotifier();
    DesktopApplicationOptions options;
    options.hostReady = [&instance, &notifier, atLogin](MacHost& host) {
        // A child of the host: it goes with it.
        new ui::ControlNotices(host, *notifier, atLogin);
        // The instance outlives the host: a launch that arrives once the host is gone finds
        // nothing to show instead of a dangling host.
        instance.setActivationHandler([host = QPointer<MacHost>(&host)] {
            if (host) host->showWindow();
        });
        instance.setPairingProvider(pairingOf(host));
    };
    const int code = runDesktopApplication(app, services, options);
    instance.setActivationHandler({});
    instance.setPairingProvider({});
    return code;
#else
    (void)atLogin;
    return runWithoutWindow(argc, argv, desktop, ProgramOptions{}, instance);
#endif
}

int run(int& argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const bool atLogin = takeLoginLaunchMark(arguments);
    const auto parsed = parseProgramOptions(arguments);
    if (const auto* error = std::get_if<OptionsError>(&parsed)) {
        std::cerr << programName << ": " << error->message << std::endl;
        return 2;
    }
    const auto& options = std::get<ProgramOptions>(parsed);
    if (options.help) {
        std::cout << usageText(desktopApplicationBuilt);
        return 0;
    }
    if (options.version) {
        std::cout << programName << " " << DESKLING_VERSION << std::endl;
        return 0;
    }
#if !DESKLING_DESKTOP_UI && defined(DESKLING_DESKTOP_PROGRAM_PATHS)
    // The window and the tray live in the desktop program; this one stays free of GUI libraries.
    if (!options.headless && !options.resetPairing) {
        const std::string why = startDesktopProgram(DESKLING_DESKTOP_PROGRAM_PATHS, argv);
        std::cerr << "Deskling Host: the desktop application could not be started (" << why
                  << "); sharing without a window." << std::endl;
    }
#endif

    const auto folder = instanceFolder();
    if (const auto* problem = std::get_if<std::string>(&folder)) return fail(*problem);
    const auto& instanceDirectory = std::get<std::filesystem::path>(folder);
    SingleInstance instance(instanceDirectory);
    std::string error;
    switch (instance.claim(error)) {
        case SingleInstance::Claim::failed:
            return fail(error);
        case SingleInstance::Claim::alreadyRunning:
            if (options.showPairing) return showPairing(argc, argv, instance);
            return refuseSecondLaunch(argc, argv, instance, options, atLogin);
        case SingleInstance::Claim::claimed:
            break;
    }
    if (options.showPairing) {
        return fail(
            "Deskling Host is not running: start it (for example with “systemctl --user "
            "start deskling-host”) and ask again.");
    }
    const auto settingsFolder = platform::xdg::JsonUserDefaults::standardLocation().parent_path();
    if (auto problem = folderProblem(settingsFolder, true)) return fail(*problem);
    if (options.resetPairing) return resetPairing(argc, argv);

    // Made before the Qt application and stopped after it, so the display outlives every
    // connection the host makes to it.
    std::unique_ptr<VirtualDisplay> virtualDisplay;
    SharedDesktop desktop;
    if (options.virtualDisplay) {
        virtualDisplay = VirtualDisplay::start(*options.virtualDisplay, instanceDirectory, error);
        if (!virtualDisplay) return fail(error);
        desktop.displayName = virtualDisplay->name();
        desktop.description = "the virtual display " + desktop.displayName + " (" +
                              std::to_string(options.virtualDisplay->width) + "x" +
                              std::to_string(options.virtualDisplay->height) + ")";
        // Everything this process starts, and a window it opens, belongs on that display.
        ::setenv("DISPLAY", desktop.displayName.c_str(), 1);
        ::setenv("XAUTHORITY", virtualDisplay->authorityFile().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        const auto choice =
            chooseDesktop(platform::currentSessionType(), false, SystemServices::desktopProbes());
        if (const auto* sentence = std::get_if<std::string>(&choice)) return fail(*sentence);
        desktop.kind = std::get<DesktopKind>(choice);
        if (desktop.kind == DesktopKind::x11) {
            const char* display = std::getenv("DISPLAY");
            desktop.displayName = display != nullptr ? display : "";
            desktop.description = "the X display " + desktop.displayName;
        } else {
            const char* display = std::getenv("WAYLAND_DISPLAY");
            desktop.displayName = display != nullptr ? display : "";
            const char* which = desktop.kind == DesktopKind::mutter   ? "the GNOME"
                                : desktop.kind == DesktopKind::kwin   ? "the KDE Plasma"
                                : desktop.kind == DesktopKind::portal ? "the desktop portal's"
                                                                      : "the wlroots";
            desktop.description = std::string(which) + " Wayland desktop on " + desktop.displayName;
        }
    }
    if (desktop.kind == DesktopKind::x11) {
        if (auto problem = displayProblem(desktop.displayName)) {
            return fail(
                *problem +
                " Deskling Host shares an X display or a GNOME, KDE Plasma or wlroots Wayland "
                "session: run it inside one, or give it a virtual display with "
                "--headless --virtual-display 1920x1080.");
        }
    }

    if (options.headless) return runWithoutWindow(argc, argv, desktop, options, instance);
    return runDesktop(argc, argv, desktop, instance, atLogin);
}

}  // namespace
}  // namespace deskling

int main(int argc, char** argv) {
    deskling::keepProcessPrivate();
    deskling::markErrorLinesForJournal();
    // Read once and removed, so Xvfb, the file opener and the rest never inherit it.
    deskling::platform::xdg::takeLauncher();
    deskling::platform::keepFrameBuffersInHeap();
    // First of all: the keyring items and the desktop file are named after it.
    deskling::platform::setApplicationId(std::string(deskling::platform::desklingApplicationId));
    QCoreApplication::setApplicationName(QStringLiteral("deskling-host"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DESKLING_VERSION));
    return deskling::run(argc, argv);
}
