import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick.Ui
import Tarnwick.Browser

// The home screen: toolbar, device row, the two panes and the transfer bar.
Page {
    id: screen
    objectName: "browserScreen"
    Accessible.name: "Files"

    // Pages this screen opens; the window wires in the ones that exist.
    signal openPage(string name, var properties)

    readonly property var model: BrowserScreenModel
    // Short words beside the toolbar icons when there is room for them.
    readonly property bool toolbarWords: width >= 1120
    readonly property bool compact: height < 600

    // A toolbar action: its icon, and its short label when the window is wide.
    component ToolbarAction: IconButton {
        id: action
        property string label
        property bool worded: false
        implicitWidth: worded ? actionRow.implicitWidth + 28 : 40
        contentItem: Item {
            Row {
                id: actionRow
                anchors.centerIn: parent
                spacing: 6
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: action.iconName
                    color: action.contentColor
                }
                Label {
                    visible: action.worded
                    anchors.verticalCenter: parent.verticalCenter
                    text: action.label
                    font: Theme.labelLarge
                    color: action.contentColor
                    Accessible.ignored: true
                }
            }
        }
    }

    background: Rectangle { color: Theme.surface }

    // The window comes back at the size and place it had last time (the
    // place only when it still lies on a screen), and remembers any change.
    readonly property var hostWindow: Window.window
    property bool placed: false
    onHostWindowChanged: {
        if (!hostWindow || placed)
            return
        const g = model.savedGeometry
        if (g.width > 0 && g.height > 0) {
            hostWindow.width = Math.max(g.width, hostWindow.minimumWidth)
            hostWindow.height = Math.max(g.height, hostWindow.minimumHeight)
            if (g.x + 64 < Screen.desktopAvailableWidth && g.y + 32 < Screen.desktopAvailableHeight
                    && g.x + g.width > 64 && g.y >= 0) {
                hostWindow.x = g.x
                hostWindow.y = g.y
            }
        }
        placed = true
    }
    function rememberGeometry() {
        if (placed && hostWindow.visibility === Window.Windowed)
            model.rememberGeometry(hostWindow.x, hostWindow.y, hostWindow.width, hostWindow.height)
    }
    Connections {
        target: screen.placed ? screen.hostWindow : null
        function onXChanged() { screen.rememberGeometry() }
        function onYChanged() { screen.rememberGeometry() }
        function onWidthChanged() { screen.rememberGeometry() }
        function onHeightChanged() { screen.rememberGeometry() }
        function onClosing() { screen.model.flushMemory() }
    }

    // Coming back from another page (the trash, the duplicate finder) the
    // computer folder may have changed under the pane.
    property bool shownBefore: false
    StackView.onActivated: {
        if (shownBefore)
            model.computerPane.reload()
        else
            computerPane.focusList()
        shownBefore = true
        // After the stack has handed the focus to this page.
        Qt.callLater(focusReturn.give)
    }

    // The keyboard goes back where it was when a dialog, menu or page closes.
    FocusReturn { id: focusReturn; host: screen }
    // Opens another page over this one; the keyboard comes back here after.
    function showPage(name, properties) {
        focusReturn.hold()
        openPage(name, properties)
    }
    Component.onCompleted: {
        for (const popup of [mirrorChooseDialog, mirrorConfirmDialog, conflictDialog, shortcutsSheet])
            focusReturn.watch(popup)
    }

    // The pane that had the keyboard last: Cmd/Ctrl+R refreshes it.
    property Item activePane: computerPane
    // Cmd/Ctrl+C in one pane, then Cmd/Ctrl+V in the other, copies there.
    property var picked: null
    function paste(pane) {
        if (!picked)
            return
        if (picked.fromDevice === pane.deviceSide) {
            model.messages.post("Paste in the other pane to copy there")
            return
        }
        if (model.transfers.busy) {
            model.messages.post("Wait for the running transfer to end, then paste again")
            return
        }
        model.sendEntries(picked.fromDevice, picked.paths, false)
    }

    readonly property bool onTop: StackView.status === StackView.Active
    Shortcut {
        sequences: ["Ctrl+R"]
        enabled: screen.onTop
        onActivated: if (screen.activePane.live) screen.activePane.controller.reload()
    }
    Shortcut {
        sequences: ["Ctrl+,"]
        enabled: screen.onTop
        onActivated: screen.showPage("settings", {})
    }
    Shortcut {
        sequences: ["Ctrl+/", "?"]
        enabled: screen.onTop
        onActivated: shortcutsSheet.opened ? shortcutsSheet.close() : shortcutsSheet.open()
    }
    ShortcutsSheet { id: shortcutsSheet }
    // Takes the "Undo" of the message shown (a delete, a rename).
    Shortcut {
        objectName: "undoShortcut"
        sequences: [StandardKey.Undo]
        enabled: screen.onTop && screen.model.undo.available
        onActivated: screen.model.undo.undo()
    }
    // "Show" on a restored item's message: back to this page, on the item's row.
    Connections {
        target: screen.model
        function onRevealRequested(deviceSide, path) {
            if (screen.StackView.view && !screen.onTop)
                screen.StackView.view.pop(screen, StackView.Immediate)
            ;(deviceSide ? devicePane : computerPane).reveal(path)
        }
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
                Layout.preferredHeight: screen.compact ? 48 : 56
                Layout.leftMargin: 16
                Layout.rightMargin: 8
                spacing: 0
                Label {
                    text: "Android Tarnwick"
                    font: Theme.titleLarge
                    color: Theme.onSurface
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                }
                ToolbarAction {
                    objectName: "refreshDevicesButton"
                    worded: screen.toolbarWords
                    label: "Refresh"
                    iconName: "refresh"
                    toolTip: "Refresh devices"
                    onClicked: screen.model.refreshDevices()
                }
                ToolbarAction {
                    objectName: "wirelessAdbButton"
                    worded: screen.toolbarWords
                    label: "Wi-Fi ADB"
                    iconName: "wifi"
                    toolTip: "Wi-Fi via ADB — no app needed (works on locked work phones/tablets)"
                    onClicked: screen.showPage("wireless", {})
                }
                ToolbarAction {
                    objectName: "companionButton"
                    worded: screen.toolbarWords
                    label: "Tarnwick app"
                    iconName: "phonelink_ring"
                    toolTip: "Wi-Fi via the Tarnwick app — no cable, no ADB"
                    onClicked: screen.showPage("companion", {})
                }
                ToolbarAction {
                    objectName: "mirrorButton"
                    worded: screen.toolbarWords
                    label: "Mirror"
                    iconName: "sync"
                    toolTip: "Mirror one folder into the other (copy new/changed)"
                    onClicked: MirrorController.start()
                }
                ToolbarAction {
                    objectName: "duplicatesButton"
                    worded: screen.toolbarWords
                    label: "Duplicates"
                    iconName: "library_books"
                    toolTip: "Find duplicates (computer folder)"
                    onClicked: screen.showPage("duplicates", { folder: screen.model.computerPane.path })
                }
                ToolbarAction {
                    objectName: "trashButton"
                    worded: screen.toolbarWords
                    label: "Trash"
                    iconName: "delete_outline"
                    toolTip: "Trash"
                    onClicked: screen.showPage("trash", {})
                }
                ToolbarAction {
                    objectName: "settingsButton"
                    worded: screen.toolbarWords
                    label: "Settings"
                    iconName: "settings"
                    toolTip: "Settings"
                    onClicked: screen.showPage("settings", {})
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
                        Accessible.name: "Looking for phones"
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
                        Accessible.onPressAction: popup.open()
                        Binding { target: chooser.popup.contentItem ? chooser.popup.contentItem.parent : null; property: "Accessible.name"; value: "Devices" }
                        Binding { target: chooser.popup.contentItem; property: "Accessible.name"; value: "Devices" }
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
                        // Flat, in the header's own colours, in both themes.
                        flat: true
                        implicitHeight: 40
                        leftPadding: 12
                        rightPadding: 36
                        readonly property var chosen: currentIndex >= 0 && currentIndex < count ? screen.model.devices[currentIndex] : null
                        contentItem: RowLayout {
                            spacing: 8
                            Icon {
                                name: chooser.chosen && chooser.chosen.overWifi ? "wifi" : "usb"
                                size: 16
                                color: Theme.onSurfaceVariant
                            }
                            Label {
                                text: chooser.displayText
                                font: Theme.labelLarge
                                color: Theme.onSurface
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                        }
                        indicator: Icon {
                            x: chooser.width - width - 10
                            anchors.verticalCenter: parent.verticalCenter
                            name: "arrow_drop_down"
                            color: Theme.onSurfaceVariant
                        }
                        background: Rectangle {
                            radius: 8
                            color: chooser.pressed ? Theme.alpha(Theme.onSurface, 0.12)
                                 : chooser.hovered ? Theme.alpha(Theme.onSurface, Theme.hoverOpacity) : "transparent"
                            border.width: chooser.visualFocus ? 2 : 1
                            border.color: chooser.visualFocus ? Theme.secondary : Theme.outlineVariant
                        }
                        popup.background: Rectangle {
                            radius: 8
                            color: Theme.surfaceContainerHigh
                            border.width: 1
                            border.color: Theme.outlineVariant
                        }
                        delegate: ItemDelegate {
                            required property var modelData
                            required property int index
                            objectName: "deviceEntry_" + index
                            width: chooser.width
                            highlighted: chooser.highlightedIndex === index
                            Accessible.name: modelData.label + (modelData.authorized ? "" : ", unauthorized")
                            Accessible.selected: index === chooser.currentIndex
                            Accessible.onPressAction: clicked()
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
                    visible: screen.model.makeWireless.canMakeWireless
                    iconName: "wifi_tethering"
                    text: "Make wireless"
                    onClicked: screen.model.makeWireless.makeWirelessSelected()
                }
            }
        }
    }

    // The two panes and the divider between them, which can be dragged (or
    // moved with the arrow keys); where it sits is remembered.
    Item {
        id: panes
        anchors.fill: parent
        readonly property real minPane: 280
        readonly property real split: screen.model.paneSplit
        readonly property real leftWidth: Math.round(Math.max(Math.min(width * split, width - minPane), Math.min(minPane, width / 2)))
        function moveDivider(x) {
            if (width > 0) screen.model.setPaneSplit(x / width)
        }

        FilePane {
            id: computerPane
            controller: screen.model.computerPane
            title: "Computer"
            otherPane: devicePane
            focusReturn: focusReturn
            onActiveFocusChanged: if (activeFocus) screen.activePane = computerPane
            onPickRequested: (paths) => screen.picked = { fromDevice: false, paths: paths }
            onPasteRequested: screen.paste(computerPane)
            transferBusy: screen.model.transfers.busy
            x: 0
            width: panes.leftWidth
            height: parent.height
            onCopyRequested: (path, move) => screen.model.sendEntries(false, [path], move)
            onCopySelectionRequested: (move) => screen.model.sendEntries(false, [], move)
            onTrashRequested: (path) => screen.model.trashEntry(false, path)
            onTrashSelectionRequested: screen.model.trashSelection(false)
            onFilesDropped: (urls) => screen.model.drops.dropUrls(false, urls)
        }
        Rectangle {
            x: panes.leftWidth
            width: 1
            height: parent.height
            color: divider.activeFocus || dividerMouse.containsMouse || dividerMouse.pressed ? Theme.primary : Theme.outlineVariant
        }
        FilePane {
            id: devicePane
            controller: screen.model.devicePane
            title: "Phone"
            otherPane: computerPane
            focusReturn: focusReturn
            onActiveFocusChanged: if (activeFocus) screen.activePane = devicePane
            onPickRequested: (paths) => screen.picked = { fromDevice: true, paths: paths }
            onPasteRequested: screen.paste(devicePane)
            transferBusy: screen.model.transfers.busy
            standby: screen.model.phoneState === "ready" ? "" : screen.model.phoneState
            standbyName: screen.model.waitingDeviceName
            onPageRequested: (name) => screen.showPage(name, {})
            onSearchRequested: searchPanel.open()
            x: panes.leftWidth + 1
            width: parent.width - x
            height: parent.height
            onCopyRequested: (path, move) => screen.model.sendEntries(true, [path], move)
            onCopySelectionRequested: (move) => screen.model.sendEntries(true, [], move)
            onTrashRequested: (path) => screen.model.trashEntry(true, path)
            onTrashSelectionRequested: screen.model.trashSelection(true)
            onFilesDropped: (urls) => screen.model.drops.dropUrls(true, urls)
        }
        Item {
            id: divider
            objectName: "paneDivider"
            x: panes.leftWidth - 4
            width: 9
            height: parent.height
            activeFocusOnTab: true
            Accessible.role: Accessible.Separator
            Accessible.name: "Divider between the panes"
            Keys.onLeftPressed: panes.moveDivider(panes.leftWidth - 24)
            Keys.onRightPressed: panes.moveDivider(panes.leftWidth + 24)
            Rectangle {
                anchors.fill: parent
                anchors.margins: -1
                visible: divider.activeFocus
                color: "transparent"
                border.width: 2
                border.color: Theme.secondary
            }
            MouseArea {
                id: dividerMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.SplitHCursor
                onPositionChanged: (mouse) => {
                    if (pressed)
                        panes.moveDivider(divider.mapToItem(panes, mouse.x, 0).x)
                }
            }
        }
    }

    SearchPanel {
        id: searchPanel
        paneFolder: screen.model.devicePane.path
        transferBusy: screen.model.transfers.busy
        onRevealed: (path) => devicePane.reveal(path)
    }
    Shortcut {
        sequence: "Ctrl+Shift+F"
        enabled: screen.model.phoneState === "ready" && screen.StackView.status === StackView.Active
        onActivated: searchPanel.open()
    }

    footer: TransferBar { transfers: screen.model.transfers }
    ConflictDialog { id: conflictDialog; transfers: screen.model.transfers }
}
