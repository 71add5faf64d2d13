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
        : loginState === notRegistered ? qsTr("Your desktop\u2019s startup settings keep Deskling Host from starting when you log in.")
        : loginState === requiresApproval ? qsTr("This desktop needs your approval to start Deskling Host when you log in.")
        : loginState === notFound ? qsTr("Deskling Host couldn\u2019t find its own program file, so it can\u2019t start when you log in. Reinstall Deskling Host, then switch this on again.")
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
            text: qsTr("Start automatically when you log in")
            value: section.settings.launchAtLogin
            onChangeRequested: wanted => section.settings.setLaunchAtLogin(wanted)
            Layout.fillWidth: true
        }
        PlainText {
            text: qsTr("Keep Deskling Host ready in the tray each time you log in.")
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
            text: qsTr("Start sharing automatically")
            value: section.settings.startSharingAutomatically
            onChangeRequested: wanted => section.settings.setStartSharingAutomatically(wanted)
            Layout.fillWidth: true
        }
        PlainText {
            text: qsTr("Start sharing whenever Deskling Host opens, including when you log in. You can stop a session from the tray.")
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
        text: qsTr("Open the autostart folder")
        onClicked: section.settings.openLoginItemsSettings()
    }
    SymbolLabel {
        objectName: "enabledAtLogin"
        visible: !section.hasError && section.settings.launchAtLogin
                 && section.loginState === section.enabledAtLogin
        symbol: "checkmark.circle"
        text: qsTr("Starts when you log in")
        tint: Theme.white(0.45)
        Layout.fillWidth: true
    }
}
