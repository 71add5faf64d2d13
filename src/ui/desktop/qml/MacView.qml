import QtQuick
import QtQuick.Layouts
import Deskling

// Everything the window shows, top to bottom, for one host.
Item {
    id: view
    required property QtObject host
    required property QtObject model
    signal resetRequested()

    implicitHeight: column.implicitHeight + 64

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 32
        spacing: 25

        // Brand header and the connection dot.
        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            VectorImage {
                source: ":/deskling/marks/window-mark.svg"
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
                Accessible.ignored: true
            }
            PlainText {
                text: qsTr("DESKLING HOST")
                wrapMode: Text.NoWrap
                font.pixelSize: Theme.caption
                font.bold: true
                font.letterSpacing: 1.5
            }
            Item { Layout.fillWidth: true }
            Rectangle {
                objectName: "connectionDot"
                implicitWidth: 8
                implicitHeight: 8
                radius: 4
                color: view.host.isConnected ? Theme.accent : Theme.white(0.2)
                Accessible.ignored: true
            }
            // The dot's colour, in words.
            PlainText {
                objectName: "connectionState"
                text: view.host.isConnected ? qsTr("Connected")
                                            : view.host.isSharing ? qsTr("Waiting for a device")
                                                                  : qsTr("Not sharing")
                wrapMode: Text.NoWrap
                color: view.host.isConnected ? Theme.accent : Theme.white(0.5)
                font.pixelSize: Theme.caption
            }
        }

        ColumnLayout {
            spacing: 10
            Layout.fillWidth: true
            PlainText {
                objectName: "headline"
                text: view.host.isConnected ? qsTr("Your computer,\nin your hands.") : qsTr("Big desktop.\nSmall footprint.")
                font.pixelSize: Theme.size(38)
                font.weight: Font.DemiBold
                font.letterSpacing: -1.2
                Layout.fillWidth: true
            }
            PlainText {
                text: qsTr("See and control this computer from your iPhone or iPad over Wi-Fi.")
                color: Theme.white(0.5)
                font.pixelSize: Theme.subheadline
                Layout.fillWidth: true
            }
        }

        Card {
            color: Theme.white(0.045)
            spacing: 16
            Layout.fillWidth: true

            PermissionRow {
                objectName: "screenPermission"
                title: qsTr("Screen sharing")
                detail: view.model.desktopName !== ""
                        ? qsTr("Share your main display through %1").arg(view.model.desktopName)
                        : qsTr("Share your main display")
                granted: view.host.screenPermission
                cause: view.host.screenPermissionCause
                canRetry: view.host.screenPermissionRetry
                onRetryClicked: view.host.requestScreenPermission()
                Layout.fillWidth: true
            }
            Divider {}
            PermissionRow {
                objectName: "inputPermission"
                title: qsTr("Pointer and keyboard")
                detail: qsTr("Move the pointer, click and type")
                granted: view.host.inputPermission
                cause: view.host.inputPermissionCause
                canRetry: view.host.inputPermissionRetry
                onRetryClicked: view.host.requestInputPermission()
                Layout.fillWidth: true
            }
        }

        StartupSettingsView {
            settings: view.host.startup
            Layout.fillWidth: true
        }

        SymbolLabel {
            objectName: "inputLine"
            visible: view.host.isConnected
            symbol: !view.host.inputPermission ? "hand.raised.fill" : "cursorarrow.motionlines"
            tint: !view.host.inputPermission ? Theme.orange : Theme.accent
            text: !view.host.inputPermission
                  ? qsTr("Screen viewing works, but pointer control isn’t available: %1")
                    .arg(view.host.inputPermissionCause)
                  : view.host.receivedInputCount > 0
                    ? qsTr("Receiving trackpad input from your device")
                    : qsTr("Control ready \u2014 move a finger on the phone\u2019s trackpad")
            Layout.fillWidth: true
        }

        PairingCard {
            objectName: "pairingCard"
            visible: view.host.isSharing
            host: view.host
            model: view.model
            Layout.fillWidth: true
        }

        PortSettingsView {
            objectName: "portSettings"
            host: view.host
            model: view.model
            Layout.fillWidth: true
        }

        PlainText {
            objectName: "status"
            text: view.host.status
            color: Theme.white(0.65)
            font.pixelSize: Theme.subheadline
            verticalAlignment: Text.AlignTop
            Layout.fillWidth: true
            Layout.minimumHeight: 35
        }

        MainButton {
            objectName: "mainButton"
            host: view.host
            onClicked: {
                if (view.host.isSharing) {
                    view.host.stop()
                } else {
                    // Started on a later turn of the loop; the button does not wait.
                    const host = view.host
                    Qt.callLater(function() { host.start(true) })
                }
            }
            Layout.fillWidth: true
        }

        SymbolLabel {
            symbol: "wifi"
            text: qsTr("Keep this computer awake and on the same Wi-Fi.")
            tint: Theme.white(0.35)
            Layout.fillWidth: true
        }

        LinkButton {
            objectName: "resetPairing"
            text: qsTr("Reset pairing\u2026")
            onClicked: view.resetRequested()
        }
    }
}
