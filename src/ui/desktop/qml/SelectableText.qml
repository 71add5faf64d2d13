import QtQuick

// Text the user can select and copy, shown as given.
TextEdit {
    readOnly: true
    selectByMouse: true
    activeFocusOnPress: true
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    color: "white"
    selectionColor: Qt.rgba(0.65, 0.89, 0.55, 0.45)
    selectedTextColor: "white"
    font.pixelSize: Theme.body
}
