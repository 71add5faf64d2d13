import QtQuick
import QtQuick.Layouts

// A symbol before a line of text, both in the same colour.
RowLayout {
    property alias symbol: mark.name
    property alias text: label.text
    property color tint: "white"
    property int pixelSize: Theme.caption

    spacing: 6

    Symbol {
        id: mark
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: Math.max(0, (label.lineHeightPixels - side) / 2)
        tint: parent.tint
        side: Math.round(parent.pixelSize * 1.25)
    }
    PlainText {
        id: label
        readonly property real lineHeightPixels: fontMetrics.height
        Layout.fillWidth: true
        color: parent.tint
        font.pixelSize: parent.pixelSize
        FontMetrics { id: fontMetrics; font: label.font }
    }
}
