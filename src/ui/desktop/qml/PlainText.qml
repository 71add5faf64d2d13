import QtQuick

// Text shown as given: never read as markup, wrapped to the width it has.
Text {
    textFormat: Text.PlainText
    color: "white"
    wrapMode: Text.Wrap
    font.pixelSize: Theme.body
}
