import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick.Ui
import Tarnwick.Devices

// The devices connected now (USB, Wi-Fi, the companion app) and the saved
// Wi-Fi devices that are not, with what can be done to each. Opened from the
// settings page, on the main window's StackView.
Page {
    id: page
    objectName: "devicesScreen"
    title: "Devices"
    Accessible.name: title
    background: Rectangle { color: Theme.surface }

    signal backRequested()

    DevicesScreenController {
        id: devices
        objectName: "devicesController"
    }

    header: PageHeader {
        title: page.title
        onBackRequested: page.backRequested()
        IconButton {
            objectName: "refreshButton"
            iconName: "refresh"
            toolTip: "Refresh"
            enabled: !devices.busy
            onClicked: devices.refresh()
        }
    }

    component SectionTitle: Label {
        Layout.leftMargin: 16
        Layout.topMargin: 16
        Layout.bottomMargin: 4
        font.family: Theme.labelMedium.family
        font.pixelSize: Theme.labelMedium.pixelSize
        font.weight: Theme.labelMedium.weight
        font.letterSpacing: 0.8
        font.capitalization: Font.AllUppercase
        color: Theme.primary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    component Hint: Label {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
    }

    // A device row: icon, title, subtitle, and trailing controls.
    component Tile: Item {
        id: tile
        property string iconName
        property color iconColor: Theme.onSurfaceVariant
        property string title
        property string subtitle
        default property alias trailing: trailingRow.data
        Layout.fillWidth: true
        implicitHeight: 72
        Accessible.role: Accessible.ListItem
        Accessible.name: title
        Accessible.description: subtitle
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 16
            Icon { name: tile.iconName; color: tile.iconColor }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: tile.title
                    font: Theme.bodyLarge
                    color: Theme.onSurface
                    elide: Text.ElideRight
                }
                Label {
                    Layout.fillWidth: true
                    text: tile.subtitle
                    font: Theme.bodyMedium
                    color: Theme.onSurfaceVariant
                    elide: Text.ElideMiddle
                }
            }
            Row {
                id: trailingRow
                spacing: 4
                Layout.alignment: Qt.AlignVCenter
            }
        }
    }

    Flickable {
        id: scroller
        objectName: "devicesList"
        anchors.fill: parent
        contentWidth: width
        contentHeight: body.implicitHeight + 16
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}
        Accessible.role: Accessible.List
        Accessible.name: "Devices"

        ColumnLayout {
            id: body
            width: scroller.width
            spacing: 0

            LinearProgress {
                objectName: "busyBar"
                Layout.fillWidth: true
                visible: devices.busy
                indeterminate: true
                Accessible.name: "Working"
            }

            SectionTitle { text: "Connected" }
            Hint {
                objectName: "noDevicesHint"
                visible: devices.connected.length === 0 && !devices.companionConnected
                text: "No devices connected."
            }
            Repeater {
                model: devices.connected
                delegate: Tile {
                    required property var modelData
                    required property int index
                    objectName: "connectedTile_" + index
                    iconName: modelData.wifi ? "wifi" : "usb"
                    title: modelData.model
                    subtitle: modelData.subtitle
                    Label {
                        visible: !modelData.authorized
                        anchors.verticalCenter: parent.verticalCenter
                        text: "approve on device"
                        color: Theme.warning
                        font.pixelSize: 12
                    }
                    TextButton {
                        objectName: "disconnectButton_" + index
                        visible: modelData.authorized && modelData.wifi
                        text: "Disconnect"
                        Accessible.name: "Disconnect " + modelData.model
                        enabled: !devices.busy
                        onClicked: devices.disconnectSerial(modelData.serial)
                    }
                    TonalButton {
                        objectName: "switchToWifiButton_" + index
                        visible: modelData.authorized && !modelData.wifi
                        text: "Switch to Wi-Fi"
                        Accessible.name: "Switch " + modelData.model + " to Wi-Fi"
                        enabled: !devices.busy
                        onClicked: devices.switchToWifiSerial(modelData.serial)
                    }
                }
            }
            Tile {
                objectName: "companionTile"
                visible: devices.companionConnected
                iconName: "smartphone"
                title: "Phone (Tarnwick app)"
                subtitle: "Wi-Fi · " + devices.companionHost
                TextButton {
                    objectName: "disconnectCompanionButton"
                    text: "Disconnect"
                    Accessible.name: "Disconnect the Tarnwick app"
                    enabled: !devices.busy
                    onClicked: devices.disconnectCompanion()
                }
            }

            Divider { Layout.fillWidth: true; Layout.topMargin: 8 }

            SectionTitle { text: "Saved Wi-Fi devices" }
            Hint {
                objectName: "savedHint"
                visible: devices.saved.length === 0
                text: "Devices you switch to Wi-Fi are saved here for one-tap reconnect — even with no app installed on them."
            }
            Repeater {
                model: devices.saved
                delegate: Tile {
                    required property var modelData
                    required property int index
                    objectName: "savedTile_" + index
                    iconName: "wifi"
                    iconColor: Theme.alpha(Theme.onSurface, Theme.disabledContentOpacity)
                    title: modelData.label
                    subtitle: "Saved · " + modelData.hostPort
                    TextButton {
                        objectName: "reconnectButton_" + index
                        text: "Reconnect"
                        Accessible.name: "Reconnect " + modelData.label
                        enabled: !devices.busy
                        onClicked: devices.reconnectSaved(modelData.hostPort)
                    }
                    IconButton {
                        objectName: "forgetButton_" + index
                        iconName: "delete"
                        toolTip: "Forget"
                        Accessible.name: "Forget " + modelData.label
                        enabled: !devices.busy
                        onClicked: devices.forgetSaved(modelData.hostPort)
                    }
                }
            }

            Label {
                objectName: "devicesMessage"
                Layout.fillWidth: true
                Layout.margins: 24
                visible: devices.message !== ""
                text: devices.message
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font: Theme.bodyMedium
                color: Theme.error
            }
        }
    }
}
