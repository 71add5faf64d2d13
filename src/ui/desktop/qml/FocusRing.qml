import QtQuick

// The keyboard-focus outline around a control.
Rectangle {
    property Item control
    property real cornerRadius: 6

    anchors.fill: parent
    anchors.margins: -3
    radius: cornerRadius + 3
    color: "transparent"
    border.color: Qt.rgba(0.65, 0.89, 0.55, 0.9)
    border.width: 2
    objectName: "focusRing"
    // Controls tell keyboard focus apart from a click's; a text field has only its focus.
    visible: !!control && (control.visualFocus !== undefined ? control.visualFocus
                                                             : control.activeFocus)
}
