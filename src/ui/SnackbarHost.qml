import QtQuick
import QtQuick.Templates as T
import Tarnwick.Ui

// Shows the current message of a SnackbarQueue at the bottom centre of the
// area it fills. A persistent message gets a close button.
Item {
    id: host

    property SnackbarQueue queue: SnackbarQueue {}

    Rectangle {
        id: bar
        objectName: "snackbar"
        readonly property bool shown: host.queue.showing
        anchors.horizontalCenter: parent.horizontalCenter
        y: shown ? parent.height - height - 16 : parent.height + 8
        opacity: shown ? 1 : 0
        visible: opacity > 0
        readonly property real naturalWidth: layout.anchors.leftMargin + message.implicitWidth + layout.anchors.rightMargin
                                             + (actionButton.visible ? actionButton.implicitWidth + layout.spacing : 0)
                                             + (closeButton.visible ? closeButton.implicitWidth + layout.spacing : 0)
        width: Math.min(parent.width - 32, 672, Math.max(344, naturalWidth))
        height: Math.max(48, message.implicitHeight + 28)
        radius: Theme.shapeExtraSmall
        color: Theme.inverseSurface

        Behavior on y { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
        Behavior on opacity { NumberAnimation { duration: 150 } }

        Elevation {
            anchors.fill: parent
            radius: parent.radius
            level: 3
            z: -1
        }

        Row {
            id: layout
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: closeButton.visible ? 4 : (actionButton.visible ? 8 : 16)
            spacing: 4
            T.Label {
                id: message
                objectName: "snackbarText"
                width: layout.width - (actionButton.visible ? actionButton.width + layout.spacing : 0)
                       - (closeButton.visible ? closeButton.width + layout.spacing : 0)
                anchors.verticalCenter: parent.verticalCenter
                text: host.queue.text
                font: Theme.bodyMedium
                color: Theme.inverseOnSurface
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            T.Button {
                id: actionButton
                objectName: "snackbarAction"
                visible: host.queue.actionText !== ""
                anchors.verticalCenter: parent.verticalCenter
                text: host.queue.actionText
                implicitHeight: 40
                implicitWidth: actionLabel.implicitWidth + 24
                hoverEnabled: true
                onClicked: host.queue.triggerAction()
                contentItem: T.Label {
                    id: actionLabel
                    text: actionButton.text
                    font: Theme.labelLarge
                    color: Theme.inversePrimary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    Accessible.ignored: true
                }
                background: Rectangle {
                    radius: height / 2
                    color: "transparent"
                    StateLayer {
                        radius: parent.radius
                        tint: Theme.inversePrimary
                        hovered: actionButton.hovered
                        pressed: actionButton.down
                        focused: actionButton.visualFocus
                    }
                }
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: actionButton.clicked()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
            T.Button {
                id: closeButton
                objectName: "snackbarClose"
                visible: host.queue.persistent
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 40
                implicitHeight: 40
                hoverEnabled: true
                onClicked: host.queue.dismiss()
                contentItem: Item {
                    Icon {
                        anchors.centerIn: parent
                        name: "close"
                        color: Theme.inverseOnSurface
                    }
                }
                background: Rectangle {
                    radius: width / 2
                    color: "transparent"
                    StateLayer {
                        radius: parent.radius
                        tint: Theme.inverseOnSurface
                        hovered: closeButton.hovered
                        pressed: closeButton.down
                        focused: closeButton.visualFocus
                    }
                }
                Accessible.role: Accessible.Button
                Accessible.name: "Dismiss"
                Accessible.onPressAction: closeButton.clicked()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
        }

        Accessible.role: Accessible.AlertMessage
        Accessible.name: host.queue.text
    }
}
