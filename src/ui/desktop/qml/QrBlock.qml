import QtQuick
import QtQuick.Layouts
import Deskling

// The pairing QR on its white card, with what to do with it beside it.
RowLayout {
    property alias image: code.image
    spacing: 16

    Rectangle {
        objectName: "pairingQR"
        // Room for a quiet zone of four modules around the code at three pixels a module.
        implicitWidth: code.width + 24
        implicitHeight: code.height + 24
        radius: 12
        color: "white"
        Layout.alignment: Qt.AlignVCenter
        Accessible.role: Accessible.Graphic
        Accessible.name: qsTr("Deskling pairing QR code")

        ModuleImage {
            id: code
            objectName: "pairingQRImage"
            anchors.centerIn: parent
            // Three pixels a module for the usual 57 modules; whole pixels at any scale.
            width: 171
            height: 171
        }
    }
    PlainText {
        text: qsTr("Scan with Deskling on your iPhone or iPad, or enter the code below.")
        color: Theme.white(0.7)
        font.pixelSize: Theme.subheadline
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
    }
}
