import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tarnwick.Ui
import Tarnwick.Wireless

// Reaching a phone over Wi-Fi through adb alone: make the selected USB phone
// wireless, connect by address, pair by code or by QR code, or connect a phone
// that announces itself. A page of the main window's StackView.
Page {
    id: page
    objectName: "wirelessScreen"

    title: "Wi-Fi via ADB (no app needed)"
    Accessible.name: title
    background: Rectangle { color: Theme.surface }

    readonly property bool wide: width >= 980

    WirelessAdbController {
        id: wireless
        objectName: "wirelessController"
    }

    header: PageHeader {
        title: page.title
    }

    component Heading: T.Label {
        Layout.fillWidth: true
        font: Theme.titleMedium
        color: Theme.onSurface
        wrapMode: Text.Wrap
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    // The progress and the outcome of an operation, shown under the control that ran it.
    component Outcome: ColumnLayout {
        id: outcome
        required property string place
        required property WirelessAdbController controller
        signal appeared()
        readonly property bool running: outcome.controller.busy && outcome.controller.resultPlace === place
        readonly property bool answered: outcome.controller.hasResult && outcome.controller.resultPlace === place
        objectName: place + "Outcome"
        visible: running || answered
        onVisibleChanged: if (visible) appeared()
        Layout.fillWidth: true
        spacing: 8
        LinearProgress {
            objectName: outcome.place + "BusyBar"
            visible: outcome.running
            Layout.fillWidth: true
            Layout.maximumWidth: 480
            indeterminate: true
            Accessible.name: outcome.controller.step !== "" ? outcome.controller.step : "Working…"
        }
        T.Label {
            objectName: outcome.place + "Step"
            Layout.fillWidth: true
            visible: outcome.running && text !== ""
            text: outcome.controller.step
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
            wrapMode: Text.Wrap
        }
        RowLayout {
            visible: outcome.answered
            Layout.fillWidth: true
            spacing: 8
            Icon {
                Layout.alignment: Qt.AlignTop
                name: outcome.controller.resultIsError ? "error" : "check_circle"
                size: 18
                color: outcome.controller.resultIsError ? Theme.error : Theme.primary
            }
            TextEdit {
                id: resultText
                objectName: outcome.place + "Result"
                Layout.fillWidth: true
                text: outcome.answered ? outcome.controller.result : ""
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                activeFocusOnTab: outcome.answered
                wrapMode: TextEdit.Wrap
                font: Theme.bodyMedium
                color: outcome.controller.resultIsError ? Theme.error : Theme.onSurface
                selectionColor: Theme.alpha(Theme.primary, 0.4)
                selectedTextColor: Theme.onSurface
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.description: outcome.controller.resultIsError ? "Failed; select it to copy" : "Outcome; select it to copy"
                FocusRing {
                    visible: resultText.activeFocus
                    controlRadius: 4
                }
            }
        }
    }
    component Body: T.Label {
        Layout.fillWidth: true
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
    }

    Flickable {
        id: flick
        objectName: "wirelessScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: grid.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        // Brings an item into view once the layout has settled around it.
        property Item pending: null
        function revealSoon(item) {
            pending = item
            revealTimer.restart()
        }
        Timer {
            id: revealTimer
            interval: 50
            onTriggered: flick.reveal(flick.pending)
        }

        // The keyboard's focus is kept in view.
        function reveal(item) {
            if (!item)
                return
            const top = item.mapToItem(grid, 0, 0).y + 16
            const bottom = top + item.height
            if (top < contentY + 8)
                contentY = Math.max(0, top - 24)
            else if (bottom > contentY + height - 8)
                contentY = Math.min(contentHeight - height, bottom - height + 24)
        }
        Connections {
            target: page.Window.window
            function onActiveFocusItemChanged() {
                const item = page.Window.activeFocusItem
                if (item && grid.contains(item.mapToItem(grid, 0, 0)))
                    flick.reveal(item)
            }
        }

        GridLayout {
            id: grid
            x: 16
            y: 16
            width: flick.width - 32
            columns: page.wide ? 2 : 1
            columnSpacing: 32
            rowSpacing: 16

            // ---- information, make wireless, manual connect, pair by code, outcome
            ColumnLayout {
                id: mainColumn
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: 1
                spacing: 12

                Card {
                    objectName: "infoCard"
                    Layout.fillWidth: true
                    background: Rectangle {
                        radius: Theme.shapeMedium
                        color: Theme.secondaryContainer
                    }
                    contentItem: RowLayout {
                        spacing: 16
                        Icon {
                            Layout.alignment: Qt.AlignTop
                            name: "lock"
                            color: Theme.onSecondaryContainer
                        }
                        T.Label {
                            objectName: "infoText"
                            Layout.fillWidth: true
                            text: "Use this for devices you can't install the app on — e.g. work or MDM-locked phones and tablets. It rides Android’s built-in ADB (USB debugging), so nothing is installed on the device. Plug in over USB once, make it wireless, then unplug."
                            font: Theme.bodyMedium
                            color: Theme.onSecondaryContainer
                            wrapMode: Text.Wrap
                        }
                    }
                }

                Heading {
                    Layout.topMargin: 8
                    text: "From a USB device"
                }
                Body {
                    text: "Plug in over USB once, then switch it to Wi-Fi. Stays connected after you unplug (same network)."
                }
                FilledButton {
                    objectName: "makeWirelessButton"
                    Layout.maximumWidth: mainColumn.width
                    iconName: "wifi_tethering"
                    text: wireless.makeWirelessText
                    enabled: wireless.usbSelected && !wireless.busy
                    onClicked: wireless.makeWireless()
                }
                Outcome { place: "makeWireless"; controller: wireless; onAppeared: flick.revealSoon(this) }

                Divider { Layout.fillWidth: true; Layout.topMargin: 8 }
                Heading { text: "Manual connect" }
                OutlinedTextField {
                    id: addressField
                    objectName: "addressField"
                    Layout.fillWidth: true
                    Layout.maximumWidth: 480
                    label: "Device IP:port (e.g. 192.168.1.50:5555)"
                    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    onAccepted: if (connectButton.enabled) connectButton.clicked()
                }
                OutlinedButton {
                    id: connectButton
                    objectName: "connectButton"
                    text: "Connect"
                    enabled: !wireless.busy
                    onClicked: wireless.connectTo(addressField.text)
                }
                Outcome { place: "connect"; controller: wireless; onAppeared: flick.revealSoon(this) }

                Divider { Layout.fillWidth: true; Layout.topMargin: 8 }
                Heading { text: "Pair (Android 11+)" }
                Body {
                    text: "On the phone: Developer options → Wireless debugging → Pair device with pairing code. Enter the IP:port and code shown there."
                }
                OutlinedTextField {
                    id: pairAddressField
                    objectName: "pairAddressField"
                    Layout.fillWidth: true
                    Layout.maximumWidth: 480
                    label: "Pairing IP:port"
                    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                }
                OutlinedTextField {
                    id: pairCodeField
                    objectName: "pairCodeField"
                    Layout.fillWidth: true
                    Layout.maximumWidth: 480
                    label: "Pairing code"
                    inputMethodHints: Qt.ImhDigitsOnly
                    onAccepted: if (pairButton.enabled) pairButton.clicked()
                }
                OutlinedButton {
                    id: pairButton
                    objectName: "pairButton"
                    text: "Pair"
                    enabled: !wireless.busy
                    onClicked: wireless.pair(pairAddressField.text, pairCodeField.text)
                }
                Outcome { place: "pair"; controller: wireless; onAppeared: flick.revealSoon(this) }
            }

            // ---- pairing by QR code and the phones that announce themselves
            ColumnLayout {
                id: networkColumn
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: 1
                spacing: 12

                Divider { Layout.fillWidth: true; Layout.topMargin: 8; visible: !page.wide }
                Heading { text: "Pair with QR code" }
                Body {
                    objectName: "qrHint"
                    visible: wireless.mdnsState === "available"
                    text: "On the phone: Developer options → Wireless debugging → Pair device with QR code, then scan the code shown here. The phone is paired and connected by itself."
                }
                Body {
                    objectName: "mdnsMessage"
                    visible: text !== ""
                    text: wireless.mdnsMessage
                    color: Theme.onSurfaceVariant
                }
                TonalButton {
                    objectName: "mdnsDownloadButton"
                    visible: wireless.mdnsState === "missing"
                    text: wireless.installingPlatformTools ? "Downloading Platform Tools…"
                                                           : "Download Platform Tools"
                    iconName: "download"
                    enabled: !wireless.installingPlatformTools
                    onClicked: wireless.installPlatformTools()
                }
                Body {
                    objectName: "mdnsChecking"
                    visible: wireless.mdnsState === "checking"
                    text: "Checking whether adb can find phones on the network…"
                }

                Rectangle {
                    objectName: "qrTile"
                    visible: wireless.qrActive
                    Layout.preferredWidth: 232
                    Layout.preferredHeight: 232
                    radius: Theme.shapeMedium
                    // Dark modules on a light tile in both modes: phone scanners expect it.
                    color: Theme.dark ? Theme.inverseSurface : Theme.surfaceContainerLowest
                    border.width: Theme.dark ? 0 : 1
                    border.color: Theme.outlineVariant
                    QrCode {
                        objectName: "qrCode"
                        anchors.fill: parent
                        anchors.margins: 8
                        text: wireless.qrPayload
                        color: Theme.dark ? Theme.inverseOnSurface : Theme.onSurface
                        backgroundColor: parent.color
                        Accessible.role: Accessible.Graphic
                        Accessible.name: "QR code to scan with the phone for pairing"
                    }
                }
                T.Label {
                    objectName: "qrStatus"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: wireless.qrStatus
                    font: Theme.bodyMedium
                    color: Theme.onSurface
                    wrapMode: Text.Wrap
                }
                RowLayout {
                    spacing: 8
                    visible: wireless.mdnsState === "available"
                    TonalButton {
                        objectName: "showQrButton"
                        iconName: "qr_code_2"
                        text: wireless.qrActive ? "Show a new QR code" : "Show QR code"
                        enabled: !wireless.busy
                        onClicked: wireless.showQrCode()
                    }
                    TextButton {
                        objectName: "cancelQrButton"
                        visible: wireless.qrActive
                        text: "Cancel"
                        enabled: !wireless.busy
                        onClicked: wireless.cancelQrCode()
                    }
                }
                Outcome { place: "qr"; controller: wireless; onAppeared: flick.revealSoon(this) }

                Divider { Layout.fillWidth: true; Layout.topMargin: 8; visible: wireless.mdnsState === "available" }
                Heading {
                    visible: wireless.mdnsState === "available"
                    text: "Phones ready to connect"
                }
                Body {
                    objectName: "noReadyDevices"
                    visible: wireless.mdnsState === "available" && wireless.readyDevices.length === 0
                    text: "No phone on this network offers wireless debugging right now. Phones that do (and were paired before) show up here."
                }
                Column {
                    objectName: "readyDevices"
                    Layout.fillWidth: true
                    visible: wireless.mdnsState === "available" && wireless.readyDevices.length > 0
                    Accessible.role: Accessible.List
                    Accessible.name: "Phones ready to connect"

                    Repeater {
                        model: wireless.readyDevices
                        delegate: Item {
                            id: readyRow
                            required property var modelData
                            width: parent.width
                            implicitHeight: 64
                            Accessible.role: Accessible.ListItem
                            Accessible.name: modelData.name + ", " + modelData.hostPort

                            Icon {
                                id: phoneIcon
                                anchors.left: parent.left
                                anchors.verticalCenter: parent.verticalCenter
                                name: "smartphone"
                            }
                            Column {
                                anchors.left: phoneIcon.right
                                anchors.leftMargin: 16
                                anchors.right: readyConnect.left
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                T.Label {
                                    width: parent.width
                                    text: readyRow.modelData.name
                                    font: Theme.bodyLarge
                                    color: Theme.onSurface
                                    elide: Text.ElideRight
                                }
                                T.Label {
                                    width: parent.width
                                    text: readyRow.modelData.hostPort
                                    font: Theme.bodySmall
                                    color: Theme.onSurfaceVariant
                                    elide: Text.ElideRight
                                }
                            }
                            TextButton {
                                id: readyConnect
                                objectName: "connectReady:" + readyRow.modelData.hostPort
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Connect"
                                enabled: !wireless.busy
                                Accessible.name: "Connect " + readyRow.modelData.name + " at " + readyRow.modelData.hostPort
                                onClicked: wireless.connectReady(readyRow.modelData.hostPort)
                            }
                        }
                    }
                }
                Outcome { place: "ready"; controller: wireless; onAppeared: flick.revealSoon(this) }
            }
        }
    }
}
