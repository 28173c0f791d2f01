import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick.Ui
import Tarnwick.Browser

// The home screen: toolbar, device row, the two panes and the transfer bar.
Page {
    id: screen
    objectName: "browserScreen"

    // Pages this screen opens; the window wires in the ones that exist.
    signal openPage(string name, var properties)

    readonly property var model: BrowserScreenModel

    background: Rectangle { color: Theme.surface }

    // Coming back from another page (the trash, the duplicate finder) the
    // computer folder may have changed under the pane.
    property bool shownBefore: false
    StackView.onActivated: {
        if (shownBefore)
            model.computerPane.reload()
        shownBefore = true
    }

    // The folder mirror: the controller decides which dialog shows.
    Connections {
        target: MirrorController
        function onStageChanged() {
            if (MirrorController.stage === "choose")
                mirrorChooseDialog.open()
            else if (MirrorController.stage === "confirm")
                mirrorConfirmDialog.open()
        }
    }
    ConfirmDialog {
        id: mirrorChooseDialog
        objectName: "mirrorChooseDialog"
        title: MirrorController.chooseTitle
        message: MirrorController.chooseText
        alternativeText: "Phone → Computer"
        confirmText: "Computer → Phone"
        onAccepted: MirrorController.choose(MirrorController.ComputerToPhone)
        onAlternativeChosen: MirrorController.choose(MirrorController.PhoneToComputer)
        onClosed: if (MirrorController.stage === "choose") MirrorController.cancel()
    }
    ConfirmDialog {
        id: mirrorConfirmDialog
        objectName: "mirrorConfirmDialog"
        title: MirrorController.confirmTitle
        message: MirrorController.confirmText
        confirmText: "Copy"
        onAccepted: MirrorController.confirm()
        onClosed: if (MirrorController.stage === "confirm") MirrorController.cancel()
    }

    header: Rectangle {
        color: Theme.surfaceContainer
        implicitHeight: column.implicitHeight
        ColumnLayout {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: 56
                Layout.leftMargin: 16
                Layout.rightMargin: 8
                spacing: 0
                Label {
                    text: "Android Tarnwick"
                    font: Theme.titleLarge
                    color: Theme.onSurface
                    Layout.fillWidth: true
                }
                IconButton {
                    objectName: "refreshDevicesButton"
                    iconName: "refresh"
                    toolTip: "Refresh devices"
                    onClicked: screen.model.refreshDevices()
                }
                IconButton {
                    objectName: "wirelessAdbButton"
                    iconName: "wifi"
                    toolTip: "Wi-Fi via ADB — no app needed (works on locked work phones/tablets)"
                    onClicked: screen.openPage("wireless", {})
                }
                IconButton {
                    objectName: "companionButton"
                    iconName: "phonelink_ring"
                    toolTip: "Wi-Fi via the Tarnwick app — no cable, no ADB"
                    onClicked: screen.openPage("companion", {})
                }
                IconButton {
                    objectName: "mirrorButton"
                    iconName: "sync"
                    toolTip: "Mirror one folder into the other (copy new/changed)"
                    onClicked: MirrorController.start()
                }
                IconButton {
                    objectName: "duplicatesButton"
                    iconName: "library_books"
                    toolTip: "Find duplicates (computer folder)"
                    onClicked: screen.openPage("duplicates", { folder: screen.model.computerPane.path })
                }
                IconButton {
                    objectName: "trashButton"
                    iconName: "delete_outline"
                    toolTip: "Trash"
                    onClicked: screen.openPage("trash", {})
                }
                IconButton {
                    objectName: "settingsButton"
                    iconName: "settings"
                    toolTip: "Settings"
                    onClicked: screen.openPage("settings", {})
                }
            }

            // Device row
            RowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                spacing: 8
                Icon { name: "smartphone"; size: 18 }
                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    LinearProgress {
                        objectName: "deviceProgress"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        indeterminate: true
                        visible: screen.model.deviceArea === "progress"
                    }
                    RowLayout {
                        objectName: "deviceError"
                        anchors.fill: parent
                        spacing: 6
                        visible: screen.model.deviceArea === "error"
                        Icon {
                            name: screen.model.deviceErrorIsInfo ? "info" : "error"
                            size: 16
                            color: screen.model.deviceErrorIsInfo ? Theme.onSurfaceVariant : Theme.error
                        }
                        Label {
                            objectName: "deviceErrorText"
                            text: screen.model.deviceError
                            font: Theme.bodySmall
                            color: screen.model.deviceErrorIsInfo ? Theme.onSurfaceVariant : Theme.error
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        TextButton {
                            objectName: "installAdbButton"
                            visible: screen.model.deviceErrorIsInfo
                            text: "Download Platform Tools"
                            iconName: "download"
                            enabled: !screen.model.installingPlatformTools
                            onClicked: screen.model.installPlatformTools()
                        }
                    }
                    Label {
                        objectName: "deviceHint"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: screen.model.deviceArea === "hint"
                        text: "No devices — connect by USB, or use Wi-Fi Connect (no cable)"
                        color: Theme.onSurfaceVariant
                    }
                    ComboBox {
                        id: chooser
                        objectName: "deviceChooser"
                        Accessible.name: "Device"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(parent.width, 420)
                        visible: screen.model.deviceArea === "chooser"
                        model: screen.model.devices
                        textRole: "label"
                        currentIndex: screen.model.chosenIndex
                        onActivated: (index) => {
                            screen.model.chooseDevice(index)
                            currentIndex = Qt.binding(() => screen.model.chosenIndex)
                        }
                        delegate: ItemDelegate {
                            required property var modelData
                            required property int index
                            objectName: "deviceEntry_" + index
                            width: chooser.width
                            contentItem: RowLayout {
                                spacing: 8
                                Icon {
                                    name: modelData.overWifi ? "wifi" : "usb"
                                    size: 16
                                    color: modelData.authorized ? Theme.onSurfaceVariant : Theme.alpha(Theme.onSurface, 0.38)
                                }
                                Label {
                                    text: modelData.label
                                    elide: Text.ElideRight
                                    color: Theme.onSurface
                                    Layout.fillWidth: true
                                }
                                Label {
                                    visible: !modelData.authorized
                                    text: "  unauthorized"
                                    color: "#E65100"
                                    font.pixelSize: 11
                                }
                            }
                        }
                    }
                }
                TextButton {
                    objectName: "makeWirelessButton"
                    visible: screen.model.canMakeWireless
                    iconName: "wifi_tethering"
                    text: "Make wireless"
                    onClicked: screen.model.makeWirelessSelected()
                }
            }
        }
    }

    // The two panes
    RowLayout {
        anchors.fill: parent
        spacing: 0
        FilePane {
            controller: screen.model.computerPane
            title: "Computer"
            transferBusy: screen.model.transfers.busy
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            onCopyRequested: (path, move) => screen.model.transfers.transferEntry(false, path, move)
            onCopySelectionRequested: (move) => { screen.model.transfers.transferSelection(false, move); controller.clearSelected() }
            onTrashRequested: (path) => screen.model.trashEntry(false, path)
            onTrashSelectionRequested: screen.model.trashSelection(false)
            onFilesDropped: (urls) => screen.model.dropUrls(false, urls)
        }
        Rectangle { Layout.fillHeight: true; Layout.preferredWidth: 1; color: Theme.outlineVariant }
        FilePane {
            controller: screen.model.devicePane
            title: "Phone"
            transferBusy: screen.model.transfers.busy
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            onCopyRequested: (path, move) => screen.model.transfers.transferEntry(true, path, move)
            onCopySelectionRequested: (move) => { screen.model.transfers.transferSelection(true, move); controller.clearSelected() }
            onTrashRequested: (path) => screen.model.trashEntry(true, path)
            onTrashSelectionRequested: screen.model.trashSelection(true)
            onFilesDropped: (urls) => screen.model.dropUrls(true, urls)
        }
    }

    footer: TransferBar { transfers: screen.model.transfers }
    ConflictDialog { transfers: screen.model.transfers }
}
