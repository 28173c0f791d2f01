import QtQuick
import QtQuick.Templates as T
import Tarnwick.Ui

// A Material 3 basic dialog: headline, message, and a confirming and a
// cancelling text button (and optionally a third). accepted() / rejected() /
// alternativeChosen() tell which was chosen.
// Children are placed under the message.
T.Dialog {
    id: dialog

    property string message: ""
    property string confirmText: "OK"
    property string cancelText: "Cancel"
    // A third choice between cancelling and confirming; shown when set.
    property string alternativeText: ""
    // Colours the confirming button as an error (the action removes something).
    property bool destructive: false
    property bool confirmEnabled: true
    // Centred over the window; off, x and y place it.
    property bool centered: true
    default property alias extraContent: extra.data

    signal alternativeChosen()

    // Whatever had the keyboard when the dialog opened gets it back when it closes.
    property Item opener: null
    onAboutToShow: {
        opener = headline.Window.activeFocusItem
        holdsKeyboard = true
        lastFocused = null
    }
    onAboutToHide: holdsKeyboard = false
    // While the dialog shows, the keyboard stays in it: a menu that closes
    // after opening it, or anything else that hands the focus back to the
    // window behind, would let typing reach the panes there.
    property bool holdsKeyboard: false
    property Item lastFocused: null
    function contains(item) {
        for (let p = item; p; p = p.parent) {
            if (p === dialog.contentItem || p === dialog.header || p === dialog.footer)
                return true
        }
        return false
    }
    // In the window's content, outside every popup.
    function behind(item) {
        const content = headline.Window.window ? headline.Window.window.contentItem : null
        let inContent = false
        for (let p = item; p; p = p.parent) {
            if (p === T.Overlay.overlay)
                return false
            if (p === content)
                inContent = true
        }
        return inContent
    }
    property bool takingBack: false
    Connections {
        target: headline.Window.window
        enabled: dialog.holdsKeyboard
        function onActiveFocusItemChanged() {
            const focused = headline.Window.activeFocusItem
            if (dialog.contains(focused))
                dialog.lastFocused = focused
            else if (focused && !dialog.takingBack && dialog.behind(focused))
                dialog.takeKeyboardBack()
        }
    }
    function takeKeyboardBack() {
        takingBack = true
        if (lastFocused && lastFocused.visible)
            lastFocused.forceActiveFocus(Qt.PopupFocusReason)
        else
            dialog.forceActiveFocus(Qt.PopupFocusReason)
        takingBack = false
    }
    onClosed: {
        if (opener && opener.visible && opener.enabled)
            opener.forceActiveFocus(Qt.PopupFocusReason)
        opener = null
    }

    // Qt 6.4 names the dialog by its title only when assistive tools were
    // active before the title was set; this keeps the name in step.
    Binding {
        target: dialog.contentItem ? dialog.contentItem.parent : null
        property: "Accessible.name"
        value: dialog.title
    }
    Binding {
        target: dialog.contentItem ? dialog.contentItem.parent : null
        property: "Accessible.description"
        value: dialog.message
    }

    modal: true
    focus: true
    anchors.centerIn: centered ? T.Overlay.overlay : undefined
    padding: 24
    topPadding: 16
    bottomPadding: 24
    implicitWidth: Math.min(560, Math.max(280, implicitHeaderWidth, implicitContentWidth + leftPadding + rightPadding,
                                          implicitFooterWidth))
    implicitHeight: implicitHeaderHeight + implicitContentHeight + topPadding + bottomPadding + implicitFooterHeight

    header: T.Label {
        id: headline
        text: dialog.title
        visible: text !== ""
        topPadding: 24
        leftPadding: 24
        rightPadding: 24
        font: Theme.headlineSmall
        color: Theme.onSurface
        wrapMode: Text.Wrap
    }

    contentItem: Column {
        spacing: 16
        T.Label {
            width: parent.width
            visible: dialog.message !== ""
            text: dialog.message
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
            wrapMode: Text.Wrap
        }
        Item {
            id: extra
            width: parent.width
            implicitHeight: childrenRect.height
            visible: children.length > 0
        }
    }

    footer: Item {
        implicitWidth: buttons.implicitWidth + 48
        implicitHeight: buttons.implicitHeight + 24
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 24
            spacing: 8
            TextButton {
                objectName: "cancelButton"
                visible: dialog.cancelText !== ""
                text: dialog.cancelText
                onClicked: dialog.reject()
            }
            TextButton {
                objectName: "alternativeButton"
                visible: dialog.alternativeText !== ""
                text: dialog.alternativeText
                onClicked: {
                    dialog.alternativeChosen()
                    dialog.close()
                }
            }
            TextButton {
                objectName: "confirmButton"
                visible: dialog.confirmText !== ""
                text: dialog.confirmText
                destructive: dialog.destructive
                enabled: dialog.confirmEnabled
                onClicked: dialog.accept()
            }
        }
    }

    background: Item {
        Elevation {
            anchors.fill: parent
            radius: Theme.shapeExtraLarge
            level: 3
        }
        Rectangle {
            anchors.fill: parent
            radius: Theme.shapeExtraLarge
            color: Theme.surfaceContainerHigh
        }
    }

    T.Overlay.modal: Rectangle {
        color: Theme.alpha(Theme.scrim, 0.32)
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
        NumberAnimation { property: "scale"; from: 0.92; to: 1; duration: 200; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 100 }
    }
}
