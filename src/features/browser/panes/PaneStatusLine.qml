import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick.Ui
import Tarnwick.Browser

// The foot of a pane: how many items, what is selected, and on the phone the
// free space of the volume shown.
Rectangle {
    id: line
    required property Item pane
    property bool transferBusy: false
    readonly property alias text: label.text

    objectName: pane.objectName + "StatusLine"
    visible: pane.live
    Layout.fillWidth: true
    implicitHeight: 24
    color: Theme.surfaceContainerLow
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text

    PaneStatus {
        id: status
        pane: line.pane.controller
    }
    // Bytes arrived or left: read the free space again.
    onTransferBusyChanged: if (!transferBusy) status.refreshFreeSpace()

    Divider { anchors.top: parent.top; width: parent.width }
    Label {
        id: label
        objectName: line.pane.objectName + "StatusText"
        anchors.verticalCenter: parent.verticalCenter
        x: 12
        width: parent.width - 24
        text: status.text
        color: Theme.onSurfaceVariant
        font: Theme.bodySmall
        elide: Text.ElideRight
    }
}
