import QtQuick
import QtQuick.Controls.Basic

// A small button with a visible edge, such as "Allow".
Button {
    id: control
    padding: 5
    leftPadding: 14
    rightPadding: 14
    focusPolicy: Qt.StrongFocus
    font.pixelSize: Theme.subheadline
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    Accessible.role: Accessible.Button
    Accessible.name: text

    contentItem: PlainText {
        Accessible.ignored: true
        text: control.text
        wrapMode: Text.NoWrap
        font: control.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitHeight: 24
        radius: 6
        color: Theme.white(control.down ? 0.24 : control.hovered ? 0.18 : 0.13)
        border.color: Theme.white(0.14)
        FocusRing { control: control; cornerRadius: 6 }
    }
}
