import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T

// A modal question with a title, a message, a way out (Escape or "Cancel") and one or
// two choices; `destructive` marks the main choice as one that cannot be undone.
Dialog {
    id: dialog
    property string message
    property string acceptText
    property string otherText
    property bool destructive: false
    property alias acceptButton: acceptButton
    property alias otherButton: otherButton
    property alias cancelButton: cancelButton
    signal otherChosen()

    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: T.Overlay.overlay
    width: Math.min(400, (parent ? parent.width : 400) - 48)
    padding: 20
    topPadding: 18

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Rectangle {
        radius: 12
        color: Theme.dialogBackground
        border.color: Theme.white(0.12)
    }
    header: PlainText {
        text: dialog.title
        padding: 20
        bottomPadding: 0
        font.pixelSize: Theme.size(13)
        font.bold: true
    }
    onOpened: cancelButton.forceActiveFocus()

    contentItem: ColumnLayout {
        spacing: 18
        PlainText {
            text: dialog.message
            color: Theme.white(0.75)
            font.pixelSize: Theme.subheadline
            Layout.fillWidth: true
            Layout.preferredWidth: 320
        }
        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            BorderedButton {
                id: cancelButton
                objectName: "dialogCancel"
                text: qsTr("Cancel")
                onClicked: dialog.reject()
                KeyNavigation.tab: otherButton.visible ? otherButton : acceptButton
            }
            BorderedButton {
                id: otherButton
                objectName: "dialogOther"
                visible: dialog.otherText !== ""
                text: dialog.otherText
                onClicked: { dialog.close(); dialog.otherChosen() }
                KeyNavigation.tab: acceptButton
            }
            BorderedButton {
                id: acceptButton
                objectName: "dialogAccept"
                text: dialog.acceptText
                contentItem: PlainText {
                    text: acceptButton.text
                    wrapMode: Text.NoWrap
                    font: acceptButton.font
                    color: dialog.destructive ? Theme.destructive : "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: dialog.accept()
                KeyNavigation.tab: cancelButton
            }
        }
    }
}
