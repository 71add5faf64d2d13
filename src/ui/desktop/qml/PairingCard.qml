import QtQuick
import QtQuick.Layouts

// The code (and, before a device connects, its QR) that pairs a device.
Card {
    id: card
    required property QtObject host
    required property QtObject model

    color: Qt.rgba(0.65, 0.89, 0.55, 0.06)
    spacing: 12

    PlainText {
        objectName: "pairingCaption"
        text: card.host.isConnected ? "CONNECTED TO " + card.host.peerName.toUpperCase()
                                    : "ENTER THIS CODE ON YOUR IPHONE"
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
    SelectableText {
        objectName: "pairingCode"
        text: card.host.pairingCode
        font.family: card.model.monospaceFamily
        font.pixelSize: Theme.size(28)
        font.weight: Font.Medium
        Layout.fillWidth: true
    }
    PlainText {
        text: "Keep this code and QR private. Remembered devices can reconnect while sharing is on. Reset pairing to revoke their saved access."
        color: Theme.white(0.45)
        font.pixelSize: Theme.caption
        Layout.fillWidth: true
    }
    SelectableText {
        objectName: "manualConnection"
        visible: text !== ""
        text: card.model.manualConnection
        color: Theme.white(0.4)
        font.pixelSize: Theme.caption2
        Layout.fillWidth: true
    }
}
