import QtQuick
import QtQuick.Controls.Basic

// A button that reads as a link.
AbstractButton {
    id: control
    property int pixelSize: Theme.caption

    padding: 0
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Accessible.role: Accessible.Link
    Accessible.name: text

    contentItem: PlainText {
        Accessible.ignored: true
        text: control.text
        wrapMode: Text.NoWrap
        color: control.pressed ? Qt.lighter(Theme.link, 1.3) : Theme.link
        font.pixelSize: control.pixelSize
        font.underline: control.hovered || control.visualFocus
    }
    background: Item {
        FocusRing { control: control; cornerRadius: 3 }
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
