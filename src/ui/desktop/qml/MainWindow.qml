import QtQuick
import QtQuick.Controls.Basic

// The host's window: the main view in a vertical scroller, the pairing-reset question
// and, where the window is the whole application, the question closing it asks.
ApplicationWindow {
    id: window
    required property QtObject host
    required property QtObject model
    required property int initialHeight
    property bool confirmReset: false

    title: "Deskling Host"
    width: 500
    height: initialHeight
    minimumWidth: 500
    maximumWidth: 500
    minimumHeight: 400
    maximumHeight: 1200
    visible: false
    color: Theme.background
    font.pixelSize: Theme.body

    palette {
        window: Theme.background
        windowText: "white"
        base: "#1b1f23"
        text: "white"
        button: "#2a2f34"
        buttonText: "white"
        highlight: Theme.accent
        highlightedText: "black"
        dark: "white"
        mid: Theme.white(0.3)
        toolTipBase: "#2a2f34"
        toolTipText: "white"
    }

    Flickable {
        id: scroller
        objectName: "scroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: view.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        focus: true
        Keys.onUpPressed: scrollBy(-40)
        Keys.onDownPressed: scrollBy(40)
        Keys.onPressed: event => {
            if (event.key === Qt.Key_PageUp) scrollBy(-height * 0.9)
            else if (event.key === Qt.Key_PageDown) scrollBy(height * 0.9)
            else return
            event.accepted = true
        }
        function scrollBy(delta) {
            contentY = Math.max(0, Math.min(contentHeight - height, contentY + delta))
        }
        function reveal(item) {
            // Keeps the control that has the keyboard focus in sight.
            for (let p = item; p; p = p.parent) {
                if (p === view) {
                    const top = item.mapToItem(view, 0, 0).y - 12
                    const bottom = top + item.height + 24
                    if (top < contentY) contentY = Math.max(0, top)
                    else if (bottom > contentY + height)
                        contentY = Math.min(contentHeight - height, bottom - height)
                    return
                }
            }
        }

        ScrollBar.vertical: ScrollBar {
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn
                                                             : ScrollBar.AlwaysOff
        }

        MacView {
            id: view
            objectName: "macView"
            x: (scroller.width - width) / 2
            width: 500
            height: implicitHeight
            host: window.host
            model: window.model
            onResetRequested: window.confirmReset = true
        }
    }

    onActiveFocusItemChanged: if (activeFocusItem) scroller.reveal(activeFocusItem)
    onVisibleChanged: if (visible) host.startup.refresh()
    onConfirmResetChanged: if (confirmReset) resetDialog.open()

    onClosing: close => {
        if (!model.closeAsksToKeepSharing) return  // hidden, kept for the next time
        if (host.isSharing || host.isStarting) {
            close.accepted = false
            backgroundDialog.open()
        } else {
            model.quit()
        }
    }

    Shortcut {
        sequences: [StandardKey.Quit]
        context: Qt.ApplicationShortcut
        onActivated: window.model.quit()
    }

    ChoiceDialog {
        id: resetDialog
        objectName: "resetDialog"
        title: qsTr("Forget all paired devices?")
        message: qsTr("Sharing will stop. Your devices will need the new code next time you start sharing.")
        acceptText: qsTr("Reset pairing")
        destructive: true
        onAccepted: window.host.resetPairing()
        onClosed: window.confirmReset = false
    }

    ChoiceDialog {
        id: backgroundDialog
        objectName: "backgroundDialog"
        title: qsTr("Keep sharing in the background?")
        message: qsTr("This desktop has no tray for Deskling Host. Devices can keep connecting while the window is closed; open Deskling Host again to bring it back.")
        acceptText: qsTr("Keep sharing")
        otherText: qsTr("Quit")
        onAccepted: window.hide()
        onOtherChosen: window.model.quit()
    }
}
