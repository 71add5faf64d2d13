#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/translatable.h"

// The fixed sentences the host shows in its status line and gives as close reasons.
namespace deskling::HostText {

inline constexpr std::string_view ready =
    QT_TRANSLATE_NOOP("Deskling", "Your computer, ready to go.");
inline constexpr std::string_view sharingOff = QT_TRANSLATE_NOOP("Deskling", "Sharing is off.");
inline constexpr std::string_view allowScreenRecording =
    QT_TRANSLATE_NOOP("Deskling",
                      "Deskling Host can\u2019t see the screen on this desktop. The screen sharing "
                      "row above says why.");
inline constexpr std::string_view allowScreenRecordingToStartAutomatically = QT_TRANSLATE_NOOP(
    "Deskling", "Sharing starts automatically once Deskling Host can see the screen.");
inline constexpr std::string_view noDisplay = QT_TRANSLATE_NOOP(
    "Deskling", "No display is available. Keep this computer awake with a display attached.");
inline constexpr std::string_view screenAccessFailedPrefix =
    QT_TRANSLATE_NOOP("Deskling", "Couldn\u2019t access your screen: ");
inline constexpr std::string_view sharingFailedPrefix =
    QT_TRANSLATE_NOOP("Deskling", "Couldn\u2019t start sharing: ");
inline constexpr std::string_view scanOrEnterCode = QT_TRANSLATE_NOOP(
    "Deskling", "Scan the QR in Deskling on your iPhone, or enter the code below.");
inline constexpr std::string_view waitingForKeyring =
    QT_TRANSLATE_NOOP("Deskling", "Waiting for the keyring\u2026");
inline constexpr std::string_view startingStream =
    QT_TRANSLATE_NOOP("Deskling", "Starting the desktop stream\u2026");
inline constexpr std::string_view desktopShared =
    QT_TRANSLATE_NOOP("Deskling", "Your desktop is being shared.");
inline constexpr std::string_view readyForAnother =
    QT_TRANSLATE_NOOP("Deskling", " Ready for another connection.");
inline constexpr std::string_view pairingReset =
    QT_TRANSLATE_NOOP("Deskling", "Pairing reset. Start sharing and pair your devices again.");

inline constexpr std::string_view sharingStoppedReason =
    QT_TRANSLATE_NOOP("Deskling", "Sharing stopped on this computer.");
inline constexpr std::string_view incompatibleVersionReason =
    QT_TRANSLATE_NOOP("Deskling", "Incompatible Deskling version.");
inline constexpr std::string_view captureStartFailedPrefix =
    QT_TRANSLATE_NOOP("Deskling", "Couldn\u2019t capture the screen: ");
inline constexpr std::string_view captureStoppedPrefix =
    QT_TRANSLATE_NOOP("Deskling", "Screen capture stopped: ");
inline constexpr std::string_view stoppedRespondingReason =
    QT_TRANSLATE_NOOP("Deskling", "The iPhone stopped responding. Connect again to resume.");

// A permission missing for a reason the desktop does not tell.
inline constexpr std::string_view screenUnavailable =
    QT_TRANSLATE_NOOP("Deskling", "This desktop doesn\u2019t let Deskling Host see the screen.");
inline constexpr std::string_view inputUnavailable = QT_TRANSLATE_NOOP(
    "Deskling", "This desktop doesn\u2019t let Deskling Host control the pointer and keys.");

// A device that gives no name.
inline constexpr std::string_view defaultPeerName = QT_TRANSLATE_NOOP("Deskling", "iPhone or iPad");
// What the device receives, kept as it knows them: the service and hello name of a computer
// without one, and the name of the input permission in the control status.
inline constexpr std::string_view defaultComputerName = "My Mac";
inline constexpr std::string_view currentPermissionName = "Device Control and Data Access";
inline constexpr std::string_view legacyPermissionName = "Accessibility";

// A sentence with its %1, %2, … replaced by `values` in one pass (a value that holds "%2"
// stays as it is).
std::string fillIn(std::string_view sentence, const std::vector<std::string>& values);
inline std::string withNumber(std::string_view sentence, unsigned number) {
    return fillIn(sentence, {std::to_string(number)});
}

// A fixed port that cannot be listened on, and the port the window's field refuses.

inline std::string portInUse(std::uint16_t port) {
    return withNumber(QT_TRANSLATE_NOOP("Deskling",
                                        "Port %1 is in use by another program. Choose another "
                                        "port, or 0 to let the system pick one."),
                      port);
}
inline std::string portNotAllowed(std::uint16_t port) {
    if (port < 1024) {
        return withNumber(
            QT_TRANSLATE_NOOP("Deskling",
                              "Only the administrator may use port %1 (ports below 1024 are "
                              "reserved). Choose a port from 1024 to 65535, or 0 to let the "
                              "system pick one."),
            port);
    }
    return withNumber(QT_TRANSLATE_NOOP("Deskling",
                                        "This computer doesn\u2019t allow Deskling Host to use "
                                        "port %1. Choose another port, or 0 to let the system "
                                        "pick one."),
                      port);
}
inline std::string portFailedPrefix(std::uint16_t port) {
    return withNumber(QT_TRANSLATE_NOOP("Deskling", "Couldn\u2019t listen on port %1: "), port);
}
inline constexpr std::string_view portOutOfRange = QT_TRANSLATE_NOOP(
    "Deskling", "Choose a port from 1 to 65535, or 0 to let the system pick one.");

// What a stored value that is not what it should be reads as.
inline constexpr std::string_view unreadableData = QT_TRANSLATE_NOOP(
    "Deskling", "The data couldn\u2019t be read because it isn\u2019t in the correct format.");

}  // namespace deskling::HostText
