import QtQuick

// One of the window's symbols, drawn in a colour at a square size.
Image {
    property string name
    property color tint: "white"
    property int side: Theme.body

    source: name ? "image://symbol/" + name + "/" + Theme.hex(tint) : ""
    sourceSize: Qt.size(side, side)
    width: side
    height: side
    opacity: tint.a
    fillMode: Image.PreserveAspectFit
    Accessible.ignored: true
}
