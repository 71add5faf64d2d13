import QtQuick

// Text shown as given: never read as markup, wrapped to the width it has.
Text {
    textFormat: Text.PlainText
    color: "white"
    wrapMode: Text.Wrap
    font.pixelSize: Theme.body
    // Named here, not only by Qt's own accessibility: the tree is the same with or without an
    // assistive technology watching when the window was made.
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
