pragma Singleton
import QtQuick

// Colours and type sizes shared by the window's parts.
QtObject {
    readonly property color background: Qt.rgba(0.055, 0.065, 0.075, 1)
    readonly property color accent: Qt.rgba(0.65, 0.89, 0.55, 1)
    readonly property color orange: "#ff9f0a"
    readonly property color link: "#4aa3ff"
    readonly property color destructive: "#ff5a4f"
    readonly property color dialogBackground: "#202428"

    function white(opacity) { return Qt.rgba(1, 1, 1, opacity) }
    // Type sizes follow the desktop's font: its size is the body text, and the smaller
    // styles keep their proportions to it, never shrinking below legibility.
    readonly property real basePixelSize: Qt.application.font.pixelSize > 0
                                          ? Qt.application.font.pixelSize
                                          : Qt.application.font.pointSize * 4 / 3
    readonly property real scale: Math.max(1.1, basePixelSize / 12)
    function size(points) { return Math.round(points * scale) }

    readonly property int caption: size(10)
    readonly property int caption2: size(10)
    readonly property int subheadline: size(11)
    readonly property int body: size(13)
    readonly property int title3: size(15)
}
