import QtQuick
import QtQuick.Layouts

// One system permission: whether it is granted, what it is for, and a way to grant it.
RowLayout {
    id: row
    property string title
    property string detail
    property bool granted
    property alias allowButton: allow
    signal allowClicked()

    spacing: 12

    Symbol {
        name: row.granted ? "checkmark.circle.fill" : "circle.dashed"
        tint: row.granted ? Theme.accent : Theme.white(0.3)
        side: Math.round(Theme.title3 * 1.3)
        Layout.alignment: Qt.AlignVCenter
    }
    ColumnLayout {
        spacing: 3
        Layout.fillWidth: true
        PlainText {
            text: row.title
            font.pixelSize: Theme.subheadline
            font.weight: Font.Medium
            Layout.fillWidth: true
        }
        PlainText {
            text: row.detail
            color: Theme.white(0.4)
            font.pixelSize: Theme.caption
            Layout.fillWidth: true
        }
    }
    BorderedButton {
        id: allow
        objectName: row.objectName + "Allow"
        text: "Allow"
        visible: !row.granted
        onClicked: row.allowClicked()
        Layout.alignment: Qt.AlignVCenter
    }
}
