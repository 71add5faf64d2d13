import QtQuick
import QtQuick.Layouts

// Launch at login, automatic sharing, and what the system says about the login item.
Card {
    id: section
    required property QtObject settings
    // The login item's states as the settings object numbers them.
    readonly property int notRegistered: 0
    readonly property int enabledAtLogin: 1
    readonly property int requiresApproval: 2
    readonly property int notFound: 3

    readonly property bool hasError: settings.loginItemError !== ""
    readonly property int loginState: settings.loginItemState
    readonly property string warning: hasError ? settings.loginItemError
        : !settings.launchAtLogin ? ""
        : loginState === notRegistered ? "Launch at login is currently disabled in macOS."
        : loginState === requiresApproval ? "macOS needs your approval to launch Deskling at login."
        : loginState === notFound ? "macOS couldn\u2019t register this copy. Move Deskling Host to Applications and enable launch at login again."
        : ""
    readonly property bool offersSettings: hasError || (settings.launchAtLogin
        && (loginState === notRegistered || loginState === requiresApproval))

    color: Theme.white(0.045)
    spacing: 16

    ColumnLayout {
        spacing: 5
        Layout.fillWidth: true
        ToggleRow {
            objectName: "launchAtLoginSwitch"
            text: "Launch at login"
            value: section.settings.launchAtLogin
            onChangeRequested: wanted => section.settings.setLaunchAtLogin(wanted)
            Layout.fillWidth: true
        }
        PlainText {
            text: "Keep Deskling ready in the menu bar after you sign in to your Mac."
            color: Theme.white(0.45)
            font.pixelSize: Theme.caption
            Layout.fillWidth: true
        }
    }
    Divider {}
    ColumnLayout {
        spacing: 5
        Layout.fillWidth: true
        ToggleRow {
            objectName: "startSharingSwitch"
            text: "Start sharing automatically"
            value: section.settings.startSharingAutomatically
            onChangeRequested: wanted => section.settings.setStartSharingAutomatically(wanted)
            Layout.fillWidth: true
        }
        PlainText {
            text: "Start sharing whenever Deskling Host opens, including at login. You can stop a session from the menu bar."
            color: Theme.white(0.45)
            font.pixelSize: Theme.caption
            Layout.fillWidth: true
        }
    }
    PlainText {
        objectName: "loginItemWarning"
        visible: section.warning !== ""
        text: section.warning
        color: Theme.orange
        font.pixelSize: Theme.caption
        Layout.fillWidth: true
    }
    LinkButton {
        objectName: "openLoginItemsSettings"
        visible: section.offersSettings
        text: "Open Login Items settings"
        onClicked: section.settings.openLoginItemsSettings()
    }
    SymbolLabel {
        objectName: "enabledAtLogin"
        visible: !section.hasError && section.settings.launchAtLogin
                 && section.loginState === section.enabledAtLogin
        symbol: "checkmark.circle"
        text: "Enabled at login"
        tint: Theme.white(0.45)
        Layout.fillWidth: true
    }
}
