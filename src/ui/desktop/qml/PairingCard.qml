import QtQuick
import QtQuick.Layouts

// The code (and, before a device connects, its QR) that pairs a device, and the addresses and
// port a device can be given by hand, each with a button that copies it.
Card {
    id: card
    required property QtObject host
    required property QtObject model

    color: Qt.rgba(0.65, 0.89, 0.55, 0.06)
    spacing: 12

    PlainText {
        objectName: "pairingCaption"
        text: card.host.isConnected ? qsTr("CONNECTED TO %1").arg(card.host.peerName.toUpperCase())
                                    : qsTr("ENTER THIS CODE ON YOUR IPHONE")
        color: Theme.accent
        font.pixelSize: Theme.size(10)
        font.bold: true
        font.letterSpacing: 1.8
        Layout.fillWidth: true
    }
    QrBlock {
        objectName: "qrBlock"
        visible: !card.host.isConnected && card.host.pairingQRPayload !== ""
                 && card.model.hasPairingImage
        image: card.model.pairingImage
        Layout.fillWidth: true
    }
    RowLayout {
        spacing: 12
        Layout.fillWidth: true
        SelectableText {
            objectName: "pairingCode"
            text: card.host.pairingCode
            font.family: card.model.monospaceFamily
            font.pixelSize: Theme.size(28)
            font.weight: Font.Medium
            Accessible.role: Accessible.StaticText
            Accessible.name: qsTr("Pairing code %1").arg(text)
            Layout.fillWidth: true
        }
        CopyButton {
            objectName: "copyPairingCode"
            model: card.model
            value: card.host.pairingCode
            what: qsTr("pairing code")
            Layout.alignment: Qt.AlignVCenter
        }
    }
    PlainText {
        text: qsTr("Keep this code and QR private. Remembered devices can reconnect while sharing is on. Reset pairing to revoke their saved access.")
        color: Theme.white(0.45)
        font.pixelSize: Theme.caption
        Layout.fillWidth: true
    }

    // Where a device can be pointed by hand, while the listener has a port.
    ColumnLayout {
        id: manual
        objectName: "manualConnection"
        visible: card.model.port !== ""
        spacing: 6
        Layout.fillWidth: true
        Accessible.role: Accessible.Grouping
        Accessible.name: qsTr("Manual connection")

        PlainText {
            text: qsTr("MANUAL CONNECTION")
            color: Theme.white(0.55)
            font.pixelSize: Theme.size(10)
            font.bold: true
            font.letterSpacing: 1.8
            Layout.fillWidth: true
        }
        Repeater {
            objectName: "manualConnectionRows"
            model: [{ kind: qsTr("Name"), value: card.model.networkHostName, what: qsTr("computer name") }]
                   .concat(card.model.addresses.map(a => ({ kind: qsTr("Address"), value: a,
                                                             what: qsTr("address %1").arg(a) })))
                   .concat([{ kind: qsTr("Port"), value: card.model.port, what: qsTr("port") }])
            delegate: RowLayout {
                required property var modelData
                required property int index
                objectName: "manualConnectionRow" + index
                spacing: 10
                Layout.fillWidth: true
                PlainText {
                    text: modelData.kind
                    color: Theme.white(0.45)
                    font.pixelSize: Theme.caption
                    wrapMode: Text.NoWrap
                    Layout.preferredWidth: Math.round(Theme.caption * 5)
                }
                SelectableText {
                    objectName: "manualConnectionValue" + index
                    text: modelData.value
                    font.family: card.model.monospaceFamily
                    font.pixelSize: Theme.subheadline
                    wrapMode: TextEdit.WrapAnywhere
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.kind + " " + modelData.value
                    Layout.fillWidth: true
                }
                CopyButton {
                    objectName: "manualConnectionCopy" + index
                    model: card.model
                    value: modelData.value
                    what: modelData.what
                    Layout.alignment: Qt.AlignVCenter
                }
            }
        }
    }
}
