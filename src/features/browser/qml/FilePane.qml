import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tarnwick.Ui
import Tarnwick.Browser

// One pane: header with sort, new folder, up and refresh; the breadcrumb; the
// selection bar; the listing. Everything it shows comes from its PaneController.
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
    readonly property var imageExtensions: ["jpg", "jpeg", "png", "gif", "webp", "bmp", "heic", "heif"]

    signal copyRequested(string path, bool move)
    signal copySelectionRequested(bool move)
    signal trashRequested(string path)
    signal trashSelectionRequested()
    signal filesDropped(var urls)
    // The Wi-Fi pages offered while there is no phone: "wireless" or "companion".
    signal pageRequested(string name)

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
    function rename(path, name) {
        renameDialog.entryPath = path
        renameDialog.text = name
        renameDialog.open()
    }
    // The actions of the row and context menus, by key.
    function act(key, path, name) {
        if (key === "copy") pane.copyRequested(path, false)
        else if (key === "move") pane.copyRequested(path, true)
        else if (key === "rename") pane.rename(path, name)
        else if (key === "delete") pane.trashRequested(path)
    }

    // A column title: click to sort by it, again to reverse. (An inline
    // component sees nothing of the pane, so the pane hands it what it needs.)
    component HeaderCell: T.AbstractButton {
        id: cell
        property int key
        property int sortKey
        property bool sortAsc
        property bool trailing: false
        readonly property bool active: sortKey === key
        implicitHeight: 32
        leftPadding: 4
        rightPadding: 4
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: text + (active ? (sortAsc ? ", sorted ascending" : ", sorted descending") : "")
        Accessible.onPressAction: cell.clicked()
        contentItem: RowLayout {
            spacing: 2
            layoutDirection: cell.trailing ? Qt.RightToLeft : Qt.LeftToRight
            T.Label {
                text: cell.text
                font: Theme.labelMedium
                color: cell.active ? Theme.primary : Theme.onSurfaceVariant
                elide: Text.ElideRight
                Accessible.ignored: true
            }
            Icon {
                objectName: cell.objectName + "Arrow"
                visible: cell.active
                name: cell.sortAsc ? "arrow_upward" : "arrow_downward"
                size: 14
                color: Theme.primary
            }
            Item { Layout.fillWidth: true }
        }
        background: Rectangle {
            radius: 4
            color: cell.down ? Theme.alpha(Theme.onSurface, 0.12)
                 : cell.hovered ? Theme.alpha(Theme.onSurface, Theme.hoverOpacity) : "transparent"
            FocusRing { visible: cell.visualFocus; controlRadius: 4; anchors.margins: -2 }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            Layout.leftMargin: 16
            Layout.rightMargin: 4
            spacing: 0
            Label {
                text: pane.title
                font: Theme.titleMedium
                color: Theme.onSurface
                Layout.fillWidth: true
            }
            IconButton {
                id: sortButton
                visible: pane.live
                objectName: pane.objectName + "SortButton"
                iconName: "sort"
                toolTip: "Sort"
                onClicked: sortMenu.popup(sortButton, 0, sortButton.height)
                Menu {
                    id: sortMenu
                    objectName: pane.objectName + "SortMenu"
                    // Clear of the window edges.
                    margins: 8
                    Repeater {
                        model: 4
                        MenuItem {
                            required property int index
                            objectName: pane.objectName + "Sort" + pane.sortLabel(index)
                            text: pane.sortLabel(index)
                                  + (pane.controller.sortKey === index ? (pane.controller.sortAsc ? "  ↑" : "  ↓") : "")
                            onTriggered: pane.controller.sortBy(index)
                        }
                    }
                }
            }
            IconButton {
                visible: pane.live
                objectName: pane.objectName + "NewFolderButton"
                iconName: "create_new_folder"
                toolTip: "New folder"
                onClicked: { newFolderDialog.text = ""; newFolderDialog.open() }
            }
            IconButton {
                visible: pane.live
                objectName: pane.objectName + "UpButton"
                iconName: "arrow_upward"
                toolTip: "Up"
                onClicked: pane.controller.up()
            }
            IconButton {
                visible: pane.live
                objectName: pane.objectName + "RefreshButton"
                iconName: "refresh"
                toolTip: "Refresh"
                onClicked: pane.controller.reload()
            }
        }

        // Breadcrumb, scrolled to its end
        ListView {
            id: crumbs
            objectName: pane.objectName + "Breadcrumb"
            visible: pane.live
            Accessible.role: Accessible.List
            Accessible.name: "Path"
            Layout.fillWidth: true
            Layout.preferredHeight: 34
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            orientation: ListView.Horizontal
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: { pane.controller.path; return pane.controller.crumbs() }
            onCountChanged: Qt.callLater(positionViewAtEnd)
            onWidthChanged: Qt.callLater(positionViewAtEnd)
            delegate: Row {
                id: crumb
                required property var modelData
                required property int index
                readonly property bool last: index === crumbs.count - 1
                height: 34
                Icon {
                    visible: crumb.index > 0
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron_right"
                    size: 16
                    color: Theme.outline
                }
                Label {
                    objectName: pane.objectName + "Crumb_" + crumb.index
                    anchors.verticalCenter: parent.verticalCenter
                    leftPadding: 2
                    rightPadding: 2
                    text: crumb.modelData.name
                    // One long folder name never hides the current folder's end.
                    width: Math.min(implicitWidth, Math.max(48, crumbs.width - 24))
                    elide: Text.ElideMiddle
                    font.family: Theme.bodyMedium.family
                    font.pixelSize: Theme.bodyMedium.pixelSize
                    font.bold: crumb.last
                    color: crumb.last ? Theme.onSurface : Theme.primary
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.onPressAction: pane.controller.open(crumb.modelData.path)
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: pane.controller.open(crumb.modelData.path)
                    }
                }
            }
        }

        // Selection bar
        Rectangle {
            objectName: pane.objectName + "SelectionBar"
            visible: pane.controller.selectedCount > 0
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            color: Theme.secondaryContainer
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 4
                spacing: 0
                Label {
                    objectName: pane.objectName + "SelectedCount"
                    text: pane.controller.selectedCount + " selected"
                    color: Theme.onSecondaryContainer
                    font: Theme.labelLarge
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                TextButton {
                    objectName: pane.objectName + "SelectAll"
                    text: "All"
                    onClicked: pane.controller.selectEverything()
                }
                IconButton {
                    objectName: pane.objectName + "CopySelected"
                    iconName: pane.copyIcon
                    toolTip: "Copy to " + pane.otherName
                    enabled: !pane.transferBusy
                    onClicked: pane.copySelectionRequested(false)
                }
                IconButton {
                    objectName: pane.objectName + "MoveSelected"
                    iconName: "drive_file_move"
                    toolTip: "Move to " + pane.otherName + " (verify + trash original)"
                    enabled: !pane.transferBusy
                    onClicked: pane.copySelectionRequested(true)
                }
                IconButton {
                    objectName: pane.objectName + "RenameSelected"
                    iconName: "drive_file_rename_outline"
                    toolTip: "Batch rename"
                    onClicked: { batchDialog.text = "{name}"; batchDialog.open() }
                }
                IconButton {
                    objectName: pane.objectName + "TrashSelected"
                    iconName: "delete_outline"
                    toolTip: "Delete to trash"
                    onClicked: pane.trashSelectionRequested()
                }
                IconButton {
                    objectName: pane.objectName + "ClearSelection"
                    iconName: "close"
                    toolTip: "Clear selection"
                    onClicked: pane.controller.clearSelected()
                }
            }
        }

        Divider { Layout.fillWidth: true }

        // Column titles, lined up with the rows below. Placed by hand: the
        // columns come and go with the pane's width.
        Item {
            objectName: pane.objectName + "Columns"
            visible: pane.live
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            Layout.leftMargin: pane.leadingWidth - 4
            Layout.rightMargin: pane.trailingWidth
            HeaderCell {
                id: nameColumn
                key: 0; text: "Name"; objectName: pane.objectName + "ColumnName"
                sortKey: pane.controller.sortKey; sortAsc: pane.controller.sortAsc
                onClicked: pane.controller.sortBy(key)
                width: Math.max(48, parent.width - pane.sizeColumn - pane.modifiedColumn - pane.kindColumn)
                height: parent.height
            }
            HeaderCell {
                id: sizeColumn
                key: 1; text: "Size"; objectName: pane.objectName + "ColumnSize"; trailing: true
                sortKey: pane.controller.sortKey; sortAsc: pane.controller.sortAsc
                onClicked: pane.controller.sortBy(key)
                x: nameColumn.width
                width: pane.sizeColumn
                height: parent.height
            }
            HeaderCell {
                key: 2; text: "Modified"; objectName: pane.objectName + "ColumnModified"
                sortKey: pane.controller.sortKey; sortAsc: pane.controller.sortAsc
                onClicked: pane.controller.sortBy(key)
                visible: pane.modifiedColumn > 0
                x: sizeColumn.x + sizeColumn.width + 12
                width: Math.max(0, pane.modifiedColumn - 12)
                height: parent.height
            }
            HeaderCell {
                key: 3; text: "Kind"; objectName: pane.objectName + "ColumnKind"
                sortKey: pane.controller.sortKey; sortAsc: pane.controller.sortAsc
                onClicked: pane.controller.sortBy(key)
                visible: pane.kindColumn > 0
                x: sizeColumn.x + sizeColumn.width + pane.modifiedColumn
                width: pane.kindColumn
                height: parent.height
            }
        }

        // Body; the whole of it takes drops from the desktop.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: list
                objectName: pane.objectName + "List"
                visible: pane.live
                Accessible.role: Accessible.List
                Accessible.name: pane.title + " files"
                anchors.fill: parent
                clip: true
                focus: true
                activeFocusOnTab: true
                model: pane.controller.entries
                currentIndex: -1
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                delegate: ItemDelegate {
                    id: row
                    required property int index
                    required property string path
                    required property string name
                    required property bool isDir
                    required property string sizeText
                    required property bool selected
                    required property var modified
                    objectName: "entry_" + name
                    width: ListView.view.width
                    height: 48
                    padding: 0
                    leftPadding: 8
                    rightPadding: 4
                    focusPolicy: Qt.NoFocus
                    Accessible.name: name
                    background: Rectangle {
                        color: row.selected ? Theme.alpha(Theme.primary, 0.12)
                              : row.hovered ? Theme.alpha(Theme.onSurface, Theme.hoverOpacity) : "transparent"
                        Rectangle {
                            visible: row.ListView.isCurrentItem && list.activeFocus
                            anchors.fill: parent
                            color: "transparent"
                            border.color: Theme.primary
                            border.width: 1
                        }
                    }
                    onClicked: {
                        list.currentIndex = index
                        list.forceActiveFocus()
                        if (isDir) pane.controller.open(path)
                        else pane.controller.toggle(path)
                    }
                    // Rows dragged out: to the other pane or to another application.
                    DragHandler {
                        target: null
                        enabled: pane.live
                        onActiveChanged: if (active) DragOutController.dragRows(pane.deviceSide, row.path, row)
                    }
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: {
                            list.currentIndex = row.index
                            contextMenu.entryPath = row.path
                            contextMenu.entryName = row.name
                            contextMenu.popup()
                        }
                    }
                    contentItem: RowLayout {
                        spacing: 0
                        CheckBox {
                            objectName: "check_" + row.name
                            Layout.preferredWidth: 40
                            checked: row.selected
                            focusPolicy: Qt.NoFocus
                            Accessible.name: "Select " + row.name
                            onClicked: pane.controller.toggle(row.path)
                        }
                        Item {
                            Layout.preferredWidth: 32
                            Layout.preferredHeight: 32
                            readonly property bool thumbnail: pane.showsThumbnail(row.name, row.isDir)
                            Image {
                                id: thumb
                                objectName: "thumbnail_" + row.name
                                anchors.fill: parent
                                visible: parent.thumbnail && status === Image.Ready && implicitWidth > 1
                                // Decoded on a worker at a small size, rounded there too; the pixmap cache keeps it.
                                // Phone rows: PhoneThumbnails.source(row.path, row.size, row.modified)
                                // once the pane's layout holds with it (see the 800x500 window test).
                                source: !parent.thumbnail || pane.deviceSide ? ""
                                      : "image://thumbnail/" + encodeURIComponent(row.path)
                                sourceSize: Qt.size(64, 64)
                                asynchronous: true
                                cache: true
                                fillMode: Image.PreserveAspectFit
                            }
                            Icon {
                                anchors.centerIn: parent
                                visible: !thumb.visible
                                name: parent.thumbnail ? "image"
                                    : row.isDir ? "folder" : "insert_drive_file"
                                color: row.isDir ? "#FFB300" : Theme.onSurfaceVariant
                            }
                        }
                        // The middle goes first, so the extension stays readable.
                        Label {
                            objectName: "name_" + row.name
                            text: row.name
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                            color: Theme.onSurface
                            leftPadding: 12
                            Layout.fillWidth: true
                            Layout.minimumWidth: 48
                        }
                        Label {
                            objectName: "size_" + row.name
                            text: row.sizeText
                            color: Theme.onSurfaceVariant
                            font: Theme.bodySmall
                            horizontalAlignment: Text.AlignRight
                            rightPadding: 4
                            Layout.preferredWidth: pane.sizeColumn
                        }
                        Label {
                            objectName: "modified_" + row.name
                            visible: pane.modifiedColumn > 0
                            text: pane.dateText(row.modified)
                            color: Theme.onSurfaceVariant
                            font: Theme.bodySmall
                            elide: Text.ElideRight
                            leftPadding: 16
                            Layout.preferredWidth: pane.modifiedColumn
                        }
                        Label {
                            objectName: "kind_" + row.name
                            visible: pane.kindColumn > 0
                            text: pane.kindOf(row.name, row.isDir)
                            color: Theme.onSurfaceVariant
                            font: Theme.bodySmall
                            elide: Text.ElideRight
                            leftPadding: 4
                            Layout.preferredWidth: pane.kindColumn
                        }
                        IconButton {
                            objectName: "copy_" + row.name
                            iconName: pane.copyIcon
                            toolTip: "Copy to " + pane.otherName
                            enabled: !pane.transferBusy
                            onClicked: pane.copyRequested(row.path, false)
                        }
                        IconButton {
                            id: moreButton
                            objectName: "more_" + row.name
                            iconName: "more_vert"
                            toolTip: "More"
                            onClicked: {
                                rowMenu.entryPath = row.path
                                rowMenu.entryName = row.name
                                rowMenu.popup(moreButton, 0, moreButton.height)
                            }
                        }
                    }
                }

                Keys.onReturnPressed: (event) => {
                    if (currentIndex < 0) return
                    const e = pane.controller.entries.get(currentIndex)
                    if (e.isDir) pane.controller.open(e.path)
                    else pane.controller.toggle(e.path)
                }
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Backspace) { pane.controller.up(); event.accepted = true }
                    else if (event.key === Qt.Key_Delete) {
                        if (pane.controller.selectedCount > 0) pane.trashSelectionRequested()
                        else if (currentIndex >= 0) pane.trashRequested(pane.controller.entries.get(currentIndex).path)
                        event.accepted = true
                    } else if (event.key === Qt.Key_F2 && currentIndex >= 0) {
                        const e = pane.controller.entries.get(currentIndex)
                        pane.rename(e.path, e.name)
                        event.accepted = true
                    } else if (event.key === Qt.Key_Escape) { pane.controller.clearSelected(); event.accepted = true }
                    else if (event.matches(StandardKey.SelectAll)) { pane.controller.selectEverything(); event.accepted = true }
                }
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
            }

            // No phone to show: say what to do, in the muted colour (it is no error).
            ColumnLayout {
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
    }

    // Row menu ("More") and the context menu, which adds "Copy to …" in front.
    Menu {
        id: rowMenu
        objectName: pane.objectName + "RowMenu"
        margins: 8
        property string entryPath
        property string entryName
        MenuItem {
            objectName: pane.objectName + "RowMenuMove"
            text: "Move (verify + trash original)"
            enabled: !pane.transferBusy
            onTriggered: pane.act("move", rowMenu.entryPath, rowMenu.entryName)
        }
        MenuItem { text: "Rename"; onTriggered: pane.act("rename", rowMenu.entryPath, rowMenu.entryName) }
        MenuItem {
            objectName: pane.objectName + "RowMenuDelete"
            text: "Delete to trash"
            onTriggered: pane.act("delete", rowMenu.entryPath, rowMenu.entryName)
        }
    }
    Menu {
        id: contextMenu
        objectName: pane.objectName + "ContextMenu"
        margins: 8
        property string entryPath
        property string entryName
        MenuItem {
            text: "Copy to " + pane.otherName
            enabled: !pane.transferBusy
            onTriggered: pane.act("copy", contextMenu.entryPath, contextMenu.entryName)
        }
        MenuItem {
            text: "Move (verify + trash original)"
            enabled: !pane.transferBusy
            onTriggered: pane.act("move", contextMenu.entryPath, contextMenu.entryName)
        }
        MenuItem { text: "Rename"; onTriggered: pane.act("rename", contextMenu.entryPath, contextMenu.entryName) }
        MenuItem { text: "Delete to trash"; onTriggered: pane.act("delete", contextMenu.entryPath, contextMenu.entryName) }
    }

    PromptDialog {
        id: newFolderDialog
        objectName: pane.objectName + "NewFolderDialog"
        title: "New folder"
        confirmText: "OK"
        onAccepted: pane.controller.makeFolder(text.trim())
    }
    PromptDialog {
        id: renameDialog
        objectName: pane.objectName + "RenameDialog"
        property string entryPath
        title: "Rename"
        confirmText: "OK"
        onAccepted: pane.controller.renameEntry(entryPath, text.trim())
    }
    PromptDialog {
        id: batchDialog
        objectName: pane.objectName + "BatchRenameDialog"
        title: "Batch rename (use {name} and {n})"
        confirmText: "OK"
        onAccepted: pane.controller.renameSelected(text.trim())
    }
}
