import QtQuick

// A turning arc while something is under way; shown at once, without fading in.
Symbol {
    id: spinner
    name: "progress.arc"
    Accessible.role: Accessible.Indicator
    Accessible.name: qsTr("In progress")
    Accessible.ignored: false

    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 900
        loops: Animation.Infinite
        running: spinner.visible
    }
}
