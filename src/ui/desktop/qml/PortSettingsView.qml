import QtQuick
import QtQuick.Layouts

// The manual connection's port: automatic (the system picks one at every start) or fixed, so a
// firewall can be opened for it; and what a firewall in the way would need.
Card {
    id: card
    required property QtObject host
    required property QtObject model

    color: Theme.white(0.045)
    spacing: 12

    RowLayout {
        spacing: 12
        Layout.fillWidth: true
        ColumnLayout {
            spacing: 3
            Layout.fillWidth: true
            PlainText {
                text: qsTr("Port")
                font.pixelSize: Theme.subheadline
                font.weight: Font.Medium
                Layout.fillWidth: true
            }
            PlainText {
                text: qsTr("Fix the port to open it in a firewall. Press Enter to apply.")
                color: Theme.white(0.4)
                font.pixelSize: Theme.caption
                Layout.fillWidth: true
            }
        }
        Rectangle {
            // Room for five digits, or for the placeholder in the reader's language.
            implicitWidth: Math.max(Math.round(Theme.body * 7),
                                    Math.ceil(placeholder.implicitWidth) + 28)
            implicitHeight: field.implicitHeight + 12
            radius: 7
            color: Theme.white(0.06)
            border.width: 1
            border.color: field.activeFocus ? Theme.accent : Theme.white(0.15)
            Layout.alignment: Qt.AlignVCenter
            FocusRing { control: field; cornerRadius: 7 }

            TextInput {
                id: field
                objectName: "portField"
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                verticalAlignment: TextInput.AlignVCenter
                horizontalAlignment: TextInput.AlignRight
                color: "white"
                selectionColor: Qt.rgba(0.65, 0.89, 0.55, 0.45)
                selectByMouse: true
                activeFocusOnTab: true
                clip: true
                font.pixelSize: Theme.body
                font.family: card.model.monospaceFamily
                maximumLength: 5
                inputMethodHints: Qt.ImhDigitsOnly
                validator: RegularExpressionValidator { regularExpression: /[0-9]{0,5}/ }
                Accessible.role: Accessible.EditableText
                Accessible.name: qsTr("Port")
                Accessible.description: qsTr("Empty for automatic; press Enter to apply")
                text: card.host.preferredPort > 0 ? String(card.host.preferredPort) : ""
                onEditingFinished: card.model.applyPort(text)

                // The port in force comes back after an edit, also one the host refused.
                Connections {
                    target: card.host
                    function onPreferredPortChanged() {
                        field.text = card.host.preferredPort > 0 ? String(card.host.preferredPort) : ""
                    }
                }

                PlainText {
                    id: placeholder
                    anchors.fill: parent
                    horizontalAlignment: Text.AlignRight
                    verticalAlignment: Text.AlignVCenter
                    visible: field.text === "" && !field.activeFocus
                    text: qsTr("Automatic")
                    color: Theme.white(0.35)
                    wrapMode: Text.NoWrap
                    font.pixelSize: Theme.body
                }
            }
        }
    }
    SelectableText {
        objectName: "firewallNote"
        visible: text !== ""
        text: card.host.firewallNote
        color: Theme.orange
        font.pixelSize: Theme.caption
        Layout.fillWidth: true
    }
}
