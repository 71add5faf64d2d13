import QtQuick

// Puts one value on the clipboard, and says so on the button for a moment.
BorderedButton {
    id: control
    required property QtObject model
    // What is copied, and what it is, for the button's accessible name ("pairing code").
    property string value
    property string what
    property bool copied: false

    text: copied ? qsTr("Copied") : qsTr("Copy")
    enabled: value !== ""
    font.pixelSize: Theme.caption
    Accessible.name: qsTr("Copy %1").arg(what)
    Accessible.description: copied ? qsTr("%1 copied to the clipboard").arg(value) : value
    onClicked: {
        model.copy(value)
        copied = true
        copiedTimer.restart()
    }
    onValueChanged: copied = false

    Timer {
        id: copiedTimer
        interval: 2000
        onTriggered: control.copied = false
    }
}
