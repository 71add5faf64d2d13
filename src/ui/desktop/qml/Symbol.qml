import QtQuick
import Deskling

// One of the window's symbols, drawn in a colour at a square size.
VectorImage {
    property string name
    property int side: Theme.body

    source: name ? ":/deskling/symbols/" + name + ".svg" : ""
    tint: "white"
    implicitWidth: side
    implicitHeight: side
    width: side
    height: side
    Accessible.ignored: true
}
