import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// Starts or stops sharing; a wide button under the status text.
AbstractButton {
    id: control
    required property QtObject host
    readonly property bool sharing: host.isSharing

    text: sharing ? qsTr("Stop sharing") : host.isStarting ? qsTr("Starting\u2026") : qsTr("Start sharing")
    enabled: !host.isStarting
    focusPolicy: Qt.StrongFocus
    topPadding: 14
    bottomPadding: 14
    font.pixelSize: Theme.body
    font.weight: Font.DemiBold
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Accessible.role: Accessible.Button
    Accessible.name: text

    contentItem: RowLayout {
        spacing: 8
        opacity: control.enabled ? 1 : 0.6
        Item { Layout.fillWidth: true }
        Spinner {
            objectName: "startingIndicator"
            visible: control.host.isStarting
            tint: label.color
            side: Math.round(control.font.pixelSize * 1.2)
        }
        Symbol {
            name: control.sharing ? "stop.fill" : "dot.radiowaves.left.and.right"
            tint: label.color
            side: Math.round(control.font.pixelSize * 1.25)
        }
        PlainText {
            id: label
            objectName: "mainButtonLabel"
            Accessible.ignored: true
            text: control.text
            wrapMode: Text.NoWrap
            font: control.font
            color: control.sharing ? "white" : "black"
        }
        Item { Layout.fillWidth: true }
    }
    background: Rectangle {
        radius: 12
        color: control.sharing ? Theme.white(control.down ? 0.14 : 0.08)
                               : control.down ? Qt.darker(Theme.accent, 1.12) : Theme.accent
        FocusRing { control: control; cornerRadius: 12 }
    }
}
