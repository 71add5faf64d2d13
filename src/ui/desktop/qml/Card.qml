import QtQuick
import QtQuick.Layouts

// A rounded panel with 20 pixels of room around what it holds.
Rectangle {
    default property alias content: column.data
    property alias spacing: column.spacing

    radius: 18
    implicitHeight: column.implicitHeight + 40
    implicitWidth: column.implicitWidth + 40

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16
    }
}
