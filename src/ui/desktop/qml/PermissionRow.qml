import QtQuick
import QtQuick.Layouts

// One thing the host needs of this desktop: whether it has it, in words as well as the symbol;
// what it is for; why not, as the desktop's backend tells it; and a button to ask again only
// where asking again can change the answer.
RowLayout {
    id: row
    property string title
    property string detail
    property bool granted
    // Why it is missing, and whether asking again may help.
    property string cause
    property bool canRetry
    property alias retryButton: retry
    signal retryClicked()

    readonly property string stateText: granted ? qsTr("Available") : cause

    spacing: 12
    Accessible.role: Accessible.Grouping
    Accessible.name: title
    Accessible.description: (granted ? qsTr("Available") : qsTr("Not available")) + ". "
                            + (granted ? detail : cause)

    Symbol {
        name: row.granted ? "checkmark.circle.fill" : "circle.dashed"
        tint: row.granted ? Theme.accent : Theme.orange
        side: Math.round(Theme.title3 * 1.3)
        Layout.alignment: Qt.AlignTop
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
        PlainText {
            objectName: row.objectName + "State"
            text: row.stateText
            color: row.granted ? Theme.accent : Theme.orange
            font.pixelSize: Theme.caption
            Layout.fillWidth: true
        }
    }
    BorderedButton {
        id: retry
        objectName: row.objectName + "Retry"
        text: qsTr("Try again")
        visible: !row.granted && row.canRetry
        Accessible.name: qsTr("Try again: %1").arg(row.title)
        Accessible.description: row.cause
        onClicked: row.retryClicked()
        Layout.alignment: Qt.AlignVCenter
    }
}
