import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tarnwick.Ui
import Tarnwick.Browser

// One pane: header with sort, new folder, up and refresh; the breadcrumb; the
// selection bar; the listing. Everything it shows comes from its PaneController;
// the pieces beside this file take the pane as `pane`.
FocusScope {
    id: pane

    required property PaneController controller
    required property string title
    property bool transferBusy: false
    // "" while the pane has a folder to show; "none" (no phone) or
    // "unauthorized" (a phone waits for debugging to be allowed) otherwise.
    property string standby: ""
    property string standbyName: ""
    readonly property bool live: standby === ""
    readonly property bool deviceSide: controller.deviceSide
    readonly property string otherName: deviceSide ? "computer" : "device"
    // Copy controls point towards the other pane.
    readonly property string copyIcon: deviceSide ? "arrow_back" : "arrow_forward"
    readonly property var imageExtensions: PhoneThumbnails.imageExtensions
    // What lies over the foot of the list; the list scrolls its last row clear of it.
    readonly property real listFootCover: staleBanner.visible ? staleBanner.height : 0

    signal copyRequested(string path, bool move)
    signal copySelectionRequested(bool move)
    signal trashRequested(string path)
    signal trashSelectionRequested()
    signal filesDropped(var urls)
    // The Wi-Fi pages offered while there is no phone: "wireless" or "companion".
    signal pageRequested(string name)
    // Cmd/Ctrl+C in this pane, and Cmd/Ctrl+V in it; the screen pairs them up.
    signal pickRequested(var paths)
    signal pasteRequested()

    // Set by the screen: the keyboard goes back where it was after a menu or dialog.
    property FocusReturn focusReturn: null
    // Where Tab goes from this pane's list.
    property Item otherPane: null
    // The other pane as people name it, for the names screen readers read.
    readonly property string otherTitle: deviceSide ? "computer" : "phone"
    signal searchRequested()

    objectName: deviceSide ? "devicePane" : "computerPane"
    Accessible.name: title

    function sortLabel(key) { return ["Name", "Size", "Date", "Type"][key] }
    // Columns beside the name appear as the pane grows wide enough for them.
    readonly property int sizeColumn: 76
    readonly property int modifiedColumn: width >= 560 ? 136 : 0
    readonly property int kindColumn: width >= 720 ? 96 : 0
    // The leading check box and icon, and the trailing copy and "More" buttons.
    readonly property int leadingWidth: 8 + 40 + 32 + 12
    readonly property int trailingWidth: 40 + 40 + 4
    function kindOf(name, isDir) {
        if (isDir) return "Folder"
        const ext = extensionOf(name)
        return ext === "" ? "File" : ext.toUpperCase() + " file"
    }
    function dateText(modified) {
        return modified && !isNaN(modified) ? modified.toLocaleString(Qt.locale(), Locale.ShortFormat) : ""
    }

    function extensionOf(name) {
        const dot = name.lastIndexOf(".")
        return dot > 0 ? name.substring(dot + 1).toLowerCase() : ""
    }
    function showsThumbnail(name, isDir) {
        return !isDir && imageExtensions.indexOf(extensionOf(name)) >= 0
    }
    function entryAt(row) { return controller.entries.get(row) }
    // Gives the list the keyboard; false when there is no list to give it to.
    function focusList() {
        if (!live)
            return false
        list.forceActiveFocus(Qt.TabFocusReason)
        return true
    }
    // The selected paths, in the pane's order; else the current row's.
    function chosenPaths() {
        const paths = []
        if (controller.selectedCount > 0) {
            for (let row = 0; row < list.count; ++row) {
                const e = entryAt(row)
                if (e.selected)
                    paths.push(e.path)
            }
        } else if (list.currentIndex >= 0) {
            paths.push(entryAt(list.currentIndex).path)
        }
        return paths
    }
    function sendChosen(move) {
        if (transferBusy)
            return
        if (controller.selectedCount > 0)
            copySelectionRequested(move)
        else if (list.currentIndex >= 0)
            copyRequested(entryAt(list.currentIndex).path, move)
    }
    function trashChosen() {
        if (controller.selectedCount > 0)
            trashSelectionRequested()
        else if (list.currentIndex >= 0)
            trashRequested(entryAt(list.currentIndex).path)
    }
    function batchRename() {
        batchDialog.text = "{name}"
        batchDialog.open()
    }
    function renameChosen() {
        if (controller.selectedCount > 1) {
            batchRename()
        } else if (list.currentIndex >= 0) {
            const e = entryAt(list.currentIndex)
            rename(e.path, e.name)
        }
    }
    // The Info sheet of the current row.
    function showInfo() {
        if (list.currentIndex >= 0)
            infoSheet.show(entryAt(list.currentIndex))
    }
    function newFolder() {
        newFolderDialog.text = ""
        newFolderDialog.open()
    }
    // The context menu of the current row, opened from the keyboard.
    function openRowMenu() {
        const row = list.currentItem
        if (!row)
            return
        const e = entryAt(list.currentIndex)
        contextMenu.entryPath = e.path
        contextMenu.entryName = e.name
        contextMenu.popup(row, 48, row.height / 2)
        contextMenu.currentIndex = 0
    }
    // Shift+movement from row `from` to row `to`: rows between the anchor and
    // `to` are selected, rows that fell out of that span are unselected.
    function extendSelection(anchor, from, to, starting) {
        const add = []
        const drop = []
        const within = (row, end) => row >= Math.min(anchor, end) && row <= Math.max(anchor, end)
        for (let row = Math.min(anchor, from, to); row <= Math.max(anchor, from, to); ++row) {
            const was = !starting && within(row, from)
            const now = within(row, to)
            if (now && !was)
                add.push(entryAt(row).path)
            else if (was && !now)
                drop.push(entryAt(row).path)
        }
        if (drop.length > 0)
            controller.setSelected(drop, false)
        if (add.length > 0)
            controller.setSelected(add, true)
    }
    Component.onCompleted: {
        if (focusReturn) {
            for (const popup of [header.sortMenu, header.placesMenu, rowMenu, contextMenu, newFolderDialog, renameDialog, batchDialog, infoSheet])
                focusReturn.watch(popup)
        }
    }

    // Shows the row of that path as the current one (a search result opened here).
    function reveal(path) {
        const row = controller.entries.rowOf(path)
        if (row < 0)
            return
        list.currentIndex = row
        list.positionViewAtIndex(row, ListView.Center)
        list.forceActiveFocus()
    }
    // The name is preselected without its extension, so typing keeps ".png";
    // a folder's name, or one without an extension, is selected whole.
    function rename(path, name) {
        const row = controller.entries.rowOf(path)
        const isDir = row >= 0 && entryAt(row).isDir
        const dot = name.lastIndexOf(".")
        renameDialog.entryPath = path
        renameDialog.text = name
        renameDialog.selectedLength = isDir || dot <= 0 ? name.length : dot
        renameDialog.open()
    }
    // The actions of the row and context menus, by key.
    function act(key, path, name) {
        if (key === "copy") pane.copyRequested(path, false)
        else if (key === "move") pane.copyRequested(path, true)
        else if (key === "rename") pane.rename(path, name)
        else if (key === "delete") pane.trashRequested(path)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PaneHeader {
            id: header
            pane: pane
            list: list
        }
        PaneBreadcrumb {
            id: breadcrumb
            pane: pane
            // Keeps its room under the typed path, so nothing below moves.
            opacity: pathField.open ? 0 : 1
            enabled: !pathField.open
        }

        Divider { Layout.fillWidth: true }

        // The column titles' line. While rows are selected the selection bar
        // takes it over, so no row moves under the pointer between two clicks.
        Item {
            objectName: pane.objectName + "TitleStrip"
            visible: pane.live
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            PaneColumns {
                pane: pane
                visible: pane.controller.selectedCount === 0
            }
            PaneSelectionBar { pane: pane }
        }

        // Body; the whole of it takes drops from the desktop.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            PaneList {
                id: list
                pane: pane
                filterField: header.filterField
                rowMenu: rowMenu
                contextMenu: contextMenu
            }

            Label {
                objectName: pane.objectName + "EmptyText"
                anchors.centerIn: parent
                visible: pane.live && list.count === 0 && !pane.controller.loading && pane.controller.error === ""
                text: "Empty folder — drop files here"
                color: Theme.onSurfaceVariant
            }
            CircularProgress {
                objectName: pane.objectName + "Spinner"
                anchors.centerIn: parent
                visible: pane.live && list.count === 0 && pane.controller.loading && pane.controller.error === ""
                Accessible.name: "Loading " + pane.title
            }
            Label {
                objectName: pane.objectName + "ErrorText"
                anchors.centerIn: parent
                width: parent.width - 48
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: pane.live && list.count === 0 && pane.controller.error !== ""
                text: pane.controller.error
                color: Theme.error
            }
            LinearProgress {
                anchors.top: parent.top
                width: parent.width
                height: 2
                visible: list.count > 0 && pane.controller.loading
                indeterminate: true
                Accessible.name: "Refreshing " + pane.title
            }

            // Over the foot of the list, which scrolls clear of it: rows stay put.
            PaneStaleBanner {
                id: staleBanner
                pane: pane
                list: list
            }

            PaneStandby { pane: pane }

            DropArea {
                id: drop
                enabled: pane.live
                anchors.fill: parent
                keys: ["text/uri-list"]
                onDropped: (event) => {
                    if (DragOutController.isPaneDrag(event.formats)) {
                        event.acceptProposedAction()
                        DragOutController.dropOnPane(pane.deviceSide, event.getDataAsString(DragOutController.entriesFormat))
                    } else if (event.hasUrls) {
                        event.acceptProposedAction()
                        pane.filesDropped(event.urls)
                    }
                }
            }
            Rectangle {
                anchors.fill: parent
                visible: drop.containsDrag
                color: Theme.alpha(Theme.primary, 0.08)
                border.color: Theme.primary
                border.width: 2
            }
        }

        PaneStatusLine {
            pane: pane
            transferBusy: pane.transferBusy
        }
    }

    // Row menu ("More") and the context menu, which adds "Copy to …" in front.
    PaneRowMenu {
        id: rowMenu
        pane: pane
    }
    PaneContextMenu {
        id: contextMenu
        pane: pane
    }

    PanePathField {
        id: pathField
        pane: pane
        list: list
        x: breadcrumb.x
        y: breadcrumb.y
        width: breadcrumb.width
        height: breadcrumb.height
    }
    function typePath() {
        if (live)
            pathField.show()
    }
    // Cmd on macOS where Ctrl is written; Cmd+Shift+G is the Mac's own "go to folder".
    Shortcut {
        sequences: ["Ctrl+L", "Ctrl+Shift+G"]
        enabled: pane.activeFocus && pane.live
        onActivated: pane.typePath()
    }
    Shortcut {
        sequences: ["Ctrl+[", "Alt+Left"]
        enabled: pane.activeFocus && pane.live
        onActivated: pane.controller.back()
    }
    Shortcut {
        sequences: ["Ctrl+]", "Alt+Right"]
        enabled: pane.activeFocus && pane.live
        onActivated: pane.controller.forward()
    }
    // The mouse's back and forward buttons, anywhere over the pane. A point
    // handler only watches: what is under the pointer keeps its own clicks.
    PointHandler {
        acceptedButtons: Qt.BackButton | Qt.ForwardButton
        enabled: pane.live
        onActiveChanged: {
            if (!active)
                return
            if (point.pressedButtons & Qt.BackButton)
                pane.controller.back()
            else
                pane.controller.forward()
        }
    }

    Shortcut {
        sequences: ["Ctrl+Shift+.", "Ctrl+Shift+>"]
        enabled: pane.activeFocus && pane.live
        onActivated: pane.controller.showHidden = !pane.controller.showHidden
    }

    PaneNewFolderDialog {
        id: newFolderDialog
        pane: pane
    }
    PaneRenameDialog {
        id: renameDialog
        pane: pane
    }
    PaneBatchRenameDialog {
        id: batchDialog
        pane: pane
    }
    InfoSheet {
        id: infoSheet
        pane: pane
    }
    // Cmd/Ctrl+I: what the current row is, a folder measured.
    Shortcut {
        sequences: ["Ctrl+I"]
        enabled: pane.activeFocus && pane.live && list.currentIndex >= 0
        onActivated: pane.showInfo()
    }
}
