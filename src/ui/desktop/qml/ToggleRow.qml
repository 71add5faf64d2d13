import QtQuick
import QtQuick.Controls.Basic

// A switch with its label before it. It shows `value` and reports the user's change
// through `changeRequested`; the switch itself never keeps a value the owner refused.
Switch {
    id: control
    property bool value
    signal changeRequested(bool wanted)

    checked: value
    padding: 0
    spacing: 12
    focusPolicy: Qt.StrongFocus
    font.pixelSize: Theme.body
    Keys.onReturnPressed: toggle(), toggled()
    Keys.onEnterPressed: toggle(), toggled()
    onToggled: {
        const wanted = checked
        checked = Qt.binding(function() { return control.value })
        changeRequested(wanted)
    }

    indicator: Rectangle {
        x: control.width - width - control.rightPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 34
        implicitHeight: 20
        radius: 10
        color: control.checked ? Theme.accent : Theme.white(0.2)
        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            width: 16
            height: 16
            radius: 8
            color: "white"
            Behavior on x { NumberAnimation { duration: 120 } }
        }
        FocusRing { control: control; cornerRadius: 10 }
    }
    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked

    contentItem: PlainText {
        Accessible.ignored: true
        rightPadding: control.indicator.width + control.spacing
        text: control.text
        font: control.font
        verticalAlignment: Text.AlignVCenter
    }
}
