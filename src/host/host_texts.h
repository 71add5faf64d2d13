#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The fixed sentences the host shows in its status line and gives as close reasons.
namespace deskling::HostText {

inline constexpr std::string_view ready = "Your Mac, ready to go.";
inline constexpr std::string_view sharingOff = "Sharing is off.";
inline constexpr std::string_view allowScreenRecording =
    "Allow Screen Recording in System Settings, then quit and reopen Deskling Host if requested.";
inline constexpr std::string_view allowScreenRecordingToStartAutomatically =
    "Allow Screen Recording to start sharing automatically.";
inline constexpr std::string_view noDisplay =
    "No display is available. Keep your Mac awake with a display attached.";
inline constexpr std::string_view screenAccessFailedPrefix = "Couldn\u2019t access your screen: ";
inline constexpr std::string_view sharingFailedPrefix = "Couldn\u2019t start sharing: ";
inline constexpr std::string_view scanOrEnterCode =
    "Scan the QR in Deskling on your iPhone, or enter the code below.";
inline constexpr std::string_view waitingForKeyring = "Waiting for the keyring\u2026";
inline constexpr std::string_view startingStream = "Starting the desktop stream\u2026";
inline constexpr std::string_view desktopShared = "Your desktop is being shared.";
inline constexpr std::string_view readyForAnother = " Ready for another connection.";
inline constexpr std::string_view pairingReset =
    "Pairing reset. Start sharing and pair your devices again.";

inline constexpr std::string_view sharingStoppedReason = "Sharing stopped on the Mac.";
inline constexpr std::string_view incompatibleVersionReason = "Incompatible Deskling version.";
inline constexpr std::string_view captureStartFailedPrefix = "Couldn\u2019t capture the screen: ";
inline constexpr std::string_view captureStoppedPrefix = "Screen capture stopped: ";
inline constexpr std::string_view stoppedRespondingReason =
    "The iPhone stopped responding. Connect again to resume.";

// A permission missing for a reason the desktop does not tell.
inline constexpr std::string_view screenUnavailable =
    "This desktop doesn\u2019t let Deskling Host see the screen.";
inline constexpr std::string_view inputUnavailable =
    "This desktop doesn\u2019t let Deskling Host control the pointer and keys.";

inline constexpr std::string_view defaultComputerName = "My Mac";
inline constexpr std::string_view defaultPeerName = "iPhone or iPad";
inline constexpr std::string_view currentPermissionName = "Device Control and Data Access";
inline constexpr std::string_view legacyPermissionName = "Accessibility";

// A fixed port that cannot be listened on, and the port the window's field refuses.
inline std::string portInUse(std::uint16_t port) {
    return "Port " + std::to_string(port) +
           " is in use by another program. Choose another port, or 0 to let the system pick "
           "one.";
}
inline std::string portNotAllowed(std::uint16_t port) {
    if (port < 1024) {
        return "Only the administrator may use port " + std::to_string(port) +
               " (ports below 1024 are reserved). Choose a port from 1024 to 65535, or 0 to let "
               "the system pick one.";
    }
    return "This computer doesn\u2019t allow Deskling Host to use port " + std::to_string(port) +
           ". Choose another port, or 0 to let the system pick one.";
}
inline std::string portFailedPrefix(std::uint16_t port) {
    return "Couldn\u2019t listen on port " + std::to_string(port) + ": ";
}
inline constexpr std::string_view portOutOfRange =
    "Choose a port from 1 to 65535, or 0 to let the system pick one.";

// What a stored value that is not what it should be reads as.
inline constexpr std::string_view unreadableData =
    "The data couldn\u2019t be read because it isn\u2019t in the correct format.";

}  // namespace deskling::HostText
