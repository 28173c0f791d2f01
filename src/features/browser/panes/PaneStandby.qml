import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick.Ui

// No phone to show: say what to do, in the muted colour (it is no error).
ColumnLayout {
    required property Item pane
    objectName: pane.objectName + "Standby"
    visible: !pane.live
    anchors.centerIn: parent
    width: Math.min(parent.width - 48, 360)
    spacing: 12
    Icon {
        Layout.alignment: Qt.AlignHCenter
        name: pane.standby === "unauthorized" ? "phonelink_lock" : "phonelink_off"
        size: 40
        color: Theme.onSurfaceVariant
    }
    Label {
        objectName: pane.objectName + "StandbyTitle"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: pane.standby === "unauthorized" ? pane.standbyName : pane.controller.error
        font: Theme.titleMedium
        color: Theme.onSurface
    }
    Label {
        objectName: pane.objectName + "StandbyText"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: pane.standby === "unauthorized" ? "Allow USB debugging on the phone's screen"
                                              : "Connect a phone with USB debugging on, or connect over Wi-Fi"
        color: Theme.onSurfaceVariant
    }
    Flow {
        visible: pane.standby === "none"
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: parent.width
        Layout.topMargin: 4
        spacing: 8
        TonalButton {
            objectName: pane.objectName + "StandbyWirelessButton"
            iconName: "wifi"
            text: "Wi-Fi via ADB"
            onClicked: pane.pageRequested("wireless")
        }
        OutlinedButton {
            objectName: pane.objectName + "StandbyCompanionButton"
            iconName: "phonelink_ring"
            text: "Tarnwick app"
            onClicked: pane.pageRequested("companion")
        }
    }
}
