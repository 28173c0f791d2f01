import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick.Ui
import Tarnwick.Browser

// The strip under the panes while a batch runs or its result stands: what is
// being copied, bytes, speed and time left, and Cancel; the result once done.
Rectangle {
    id: bar
    objectName: "transferBar"

    required property TransferController transfers

    visible: transfers.active
    implicitHeight: visible ? row.implicitHeight + 16 : 0
    color: Theme.surfaceContainerHigh
    Accessible.role: Accessible.StatusBar
    Accessible.name: transfers.statusText
    Accessible.description: transfers.detailText

    Elevation { anchors.fill: parent; level: 2; z: -1 }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.topMargin: 8
        anchors.rightMargin: 8
        anchors.bottomMargin: 8
        spacing: 8
        ColumnLayout {
            id: column
            Layout.fillWidth: true
            spacing: 4
            Label {
                objectName: "transferText"
                text: bar.transfers.statusText
                color: bar.transfers.warning ? Theme.error : Theme.onSurface
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            LinearProgress {
                objectName: "transferProgress"
                Accessible.name: bar.transfers.busy ? "Transfer progress, running" : "Transfer progress"
                Layout.fillWidth: true
                indeterminate: bar.transfers.barValue < 0
                value: Math.max(0, bar.transfers.barValue)
            }
            Label {
                objectName: "transferDetail"
                visible: text !== ""
                text: bar.transfers.detailText
                color: Theme.onSurfaceVariant
                font: Theme.bodySmall
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
        TextButton {
            objectName: "transferCancel"
            visible: bar.transfers.busy
            text: "Cancel"
            onClicked: bar.transfers.cancel()
        }
        IconButton {
            objectName: "transferClose"
            visible: bar.transfers.done
            iconName: "close"
            toolTip: "Close"
            Accessible.name: "Close the transfer result"
            onClicked: bar.transfers.dismiss()
        }
    }
}
