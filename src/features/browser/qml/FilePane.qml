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
    readonly property var imageExtensions: PhoneThumbnails.imageExtensions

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
    function renameChosen() {
        if (controller.selectedCount > 1) {
            batchDialog.text = "{name}"
            batchDialog.open()
        } else if (list.currentIndex >= 0) {
            const e = entryAt(list.currentIndex)
            rename(e.path, e.name)
        }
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
            for (const popup of [sortMenu, rowMenu, contextMenu, newFolderDialog, renameDialog, batchDialog])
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

    // A menu item a screen reader can choose: on Qt 6.4 the press action does
    // not trigger menu items by itself.
    component ActionItem: MenuItem {
        Accessible.name: text
        Accessible.onPressAction: if (enabled) triggered()
    }
    // A menu named by its title, on the popup and on its list as well.
    component NamedMenu: Menu {
        id: named
        Binding { target: named.contentItem ? named.contentItem.parent : null; property: "Accessible.name"; value: named.title }
        Binding { target: named.contentItem; property: "Accessible.name"; value: named.title }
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
                Layout.fillWidth: !filterField.open
                // A narrow pane gives the open filter the title's room; the path below still says where.
                readonly property bool yields: filterField.open && pane.width < 560
                opacity: yields ? 0 : 1
                Layout.maximumWidth: yields ? 0 : Number.POSITIVE_INFINITY
            }
            PaneFilterField {
                id: filterField
                visible: pane.live
                controller: pane.controller
                list: list
                namePrefix: pane.objectName
                paneTitle: pane.title
                active: pane.activeFocus && pane.live
            }
            IconButton {
                id: sortButton
                visible: pane.live
                objectName: pane.objectName + "SortButton"
                iconName: "sort"
                toolTip: "Sort"
                onClicked: sortMenu.popup(sortButton, 0, sortButton.height)
                NamedMenu {
                    id: sortMenu
                    objectName: pane.objectName + "SortMenu"
                    // Clear of the window edges.
                    margins: 8
                    title: "Sort " + pane.title
                    Repeater {
                        model: 4
                        ActionItem {
                            required property int index
                            readonly property bool active: pane.controller.sortKey === index
                            objectName: pane.objectName + "Sort" + pane.sortLabel(index)
                            text: pane.sortLabel(index)
                                  + (active ? (pane.controller.sortAsc ? "  ↑" : "  ↓") : "")
                            Accessible.name: "Sort by " + pane.sortLabel(index)
                                             + (active ? (pane.controller.sortAsc ? ", ascending" : ", descending") : "")
                            onTriggered: pane.controller.sortBy(index)
                        }
                    }
                    MenuSeparator {}
                    MenuItem {
                        objectName: pane.objectName + "ShowHidden"
                        text: "Show hidden files"
                        checkable: true
                        checked: pane.controller.showHidden
                        onTriggered: pane.controller.showHidden = !pane.controller.showHidden
                        Accessible.name: text
                        Accessible.checkable: true
                        Accessible.checked: checked
                        Accessible.onPressAction: triggered()
                        Accessible.onToggleAction: triggered()
                    }
                }
            }
            IconButton {
                visible: pane.live && pane.deviceSide
                objectName: pane.objectName + "SearchButton"
                iconName: "search"
                toolTip: "Search phone…"
                onClicked: pane.searchRequested()
            }
            IconButton {
                visible: pane.live
                objectName: pane.objectName + "NewFolderButton"
                iconName: "create_new_folder"
                toolTip: "New folder"
                onClicked: pane.newFolder()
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
                T.AbstractButton {
                    id: crumbButton
                    objectName: pane.objectName + "Crumb_" + crumb.index
                    anchors.verticalCenter: parent.verticalCenter
                    height: 28
                    leftPadding: 4
                    rightPadding: 4
                    text: crumb.modelData.name
                    // One long folder name never hides the current folder's end.
                    width: Math.max(24, Math.min(implicitContentWidth + leftPadding + rightPadding, Math.max(48, crumbs.width - 24)))
                    focusPolicy: Qt.StrongFocus
                    hoverEnabled: true
                    contentItem: Label {
                        text: crumbButton.text
                        elide: Text.ElideMiddle
                        verticalAlignment: Text.AlignVCenter
                        font.family: Theme.bodyMedium.family
                        font.pixelSize: Theme.bodyMedium.pixelSize
                        font.bold: crumb.last
                        color: crumb.last ? Theme.onSurface : Theme.primary
                        Accessible.ignored: true
                    }
                    background: Rectangle {
                        radius: 4
                        color: crumbButton.down ? Theme.alpha(Theme.onSurface, 0.12)
                             : crumbButton.hovered ? Theme.alpha(Theme.onSurface, Theme.hoverOpacity) : "transparent"
                        FocusRing { visible: crumbButton.visualFocus; controlRadius: 4; anchors.margins: -2 }
                    }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    onClicked: pane.controller.open(crumb.modelData.path)
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onActiveFocusChanged: if (activeFocus) crumbs.positionViewAtIndex(crumb.index, ListView.Contain)
                    Accessible.role: Accessible.Button
                    Accessible.name: (crumb.last ? "Current folder " : "Go to folder ") + text
                    Accessible.onPressAction: clicked()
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

        // A listing that failed over rows already shown (the cache's, or the
        // last good listing) must say so: those rows may be out of date.
        Rectangle {
            objectName: pane.objectName + "StaleBanner"
            visible: pane.live && list.count > 0 && pane.controller.error !== ""
            Layout.fillWidth: true
            implicitHeight: staleText.implicitHeight + 12
            color: Theme.errorContainer
            Label {
                id: staleText
                objectName: pane.objectName + "StaleText"
                anchors.verticalCenter: parent.verticalCenter
                x: 16
                width: parent.width - 32
                text: "Could not refresh, so this may be out of date. " + pane.controller.error
                color: Theme.onErrorContainer
                font: Theme.bodySmall
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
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
                    required property string displayName
                    required property bool isDir
                    required property string sizeText
                    required property bool selected
                    required property var modified
                    required property var size
                    objectName: "entry_" + name
                    width: ListView.view.width
                    height: 48
                    padding: 0
                    leftPadding: 8
                    rightPadding: 4
                    focusPolicy: Qt.NoFocus
                    Accessible.role: Accessible.ListItem
                    Accessible.name: isDir ? "Open folder " + name : name
                    Accessible.description: [sizeText, pane.dateText(modified), pane.kindOf(name, isDir)]
                                            .filter(part => part !== "").join(", ")
                    Accessible.selectable: true
                    Accessible.selected: selected
                    Accessible.onPressAction: row.clicked()
                    background: Rectangle {
                        color: row.selected ? Theme.alpha(Theme.primary, 0.12)
                              : row.hovered ? Theme.alpha(Theme.onSurface, Theme.hoverOpacity) : "transparent"
                        // Inside the row: the list clips what lies outside it.
                        FocusRing {
                            objectName: "focusRing_" + row.name
                            visible: row.ListView.isCurrentItem && list.activeFocus && list.keyboardUsed
                            anchors.margins: 3
                            controlRadius: 4
                            radius: 4
                        }
                    }
                    // Space selects here too, as everywhere in the list, instead of clicking.
                    Keys.onPressed: (event) => list.handleKey(event)
                    onClicked: {
                        // One click opens a folder, so the second click of a double-click
                        // lands on a row of the folder just opened: it must not select it.
                        const at = row.mapToItem(null, row.pressX, row.pressY)
                        if (Date.now() - list.openedByClickAt < Qt.styleHints.mouseDoubleClickInterval
                                && Math.abs(at.x - list.openedByClickPoint.x) <= Qt.styleHints.mouseDoubleClickDistance
                                && Math.abs(at.y - list.openedByClickPoint.y) <= Qt.styleHints.mouseDoubleClickDistance)
                            return
                        list.currentIndex = index
                        list.keyboardUsed = false
                        list.clicking = true
                        list.forceActiveFocus()
                        list.clicking = false
                        if (isDir) {
                            list.openedByClickAt = Date.now()
                            list.openedByClickPoint = at
                            pane.controller.open(path)
                        } else {
                            pane.controller.toggle(path)
                        }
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
                            Accessible.onToggleAction: pane.controller.toggle(row.path)
                            Accessible.onPressAction: pane.controller.toggle(row.path)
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
                                // Phone images: read lazily, only while the row exists.
                                source: !parent.thumbnail ? ""
                                      : pane.deviceSide ? PhoneThumbnails.source(row.path, row.size, row.modified)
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
                                color: row.isDir ? Theme.folder : Theme.onSurfaceVariant
                            }
                        }
                        // The middle goes first, so the extension stays readable.
                        Label {
                            objectName: "name_" + row.name
                            text: row.displayName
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
                            // F5 does this from the keyboard; Tab stays between the panes.
                            focusPolicy: Qt.NoFocus
                            Accessible.name: "Copy " + row.name + " to " + pane.otherTitle
                            onClicked: pane.copyRequested(row.path, false)
                        }
                        IconButton {
                            id: moreButton
                            objectName: "more_" + row.name
                            iconName: "more_vert"
                            toolTip: "More"
                            focusPolicy: Qt.NoFocus
                            Accessible.name: "More actions for " + row.name
                            onClicked: {
                                rowMenu.entryPath = row.path
                                rowMenu.entryName = row.name
                                rowMenu.popup(moreButton, 0, moreButton.height)
                            }
                        }
                    }
                }

                // The ring on the current row shows while the keyboard is in use, not after a click.
                property bool keyboardUsed: true
                property bool clicking: false
                property real openedByClickAt: 0
                property point openedByClickPoint
                // Where Shift+movement started; -1 once a move without Shift ends the span.
                property int anchorRow: -1
                readonly property int pageRows: Math.max(1, Math.floor(height / 48) - 1)
                function moveTo(row, extend) {
                    if (count === 0)
                        return
                    const from = currentIndex < 0 ? 0 : currentIndex
                    row = Math.max(0, Math.min(count - 1, row))
                    if (extend) {
                        const starting = anchorRow < 0
                        if (starting)
                            anchorRow = from
                        pane.extendSelection(anchorRow, from, row, starting)
                    } else {
                        anchorRow = -1
                    }
                    currentIndex = row
                    positionViewAtIndex(row, ListView.Contain)
                }
                onActiveFocusChanged: {
                    if (!activeFocus)
                        return
                    keyboardUsed = !clicking
                    if (currentIndex < 0 && count > 0)
                        currentIndex = 0
                }
                onHeightChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)

                // A folder opens at its first row; going up lands on the folder just left.
                readonly property string shownPath: pane.controller.path
                property string leftPath: ""
                property string returnTo: ""
                onShownPathChanged: {
                    const parent = shownPath.endsWith("/") ? shownPath : shownPath + "/"
                    returnTo = leftPath.startsWith(parent) ? leftPath.substring(parent.length).split("/")[0] : ""
                    leftPath = shownPath
                    anchorRow = -1
                    currentIndex = count > 0 ? 0 : -1
                    placeCurrent()
                }
                function placeCurrent() {
                    if (currentIndex >= count || (currentIndex < 0 && count > 0))
                        currentIndex = count > 0 ? Math.min(Math.max(currentIndex, 0), count - 1) : -1
                    if (returnTo === "")
                        return
                    for (let row = 0; row < count; ++row) {
                        if (pane.entryAt(row).name === returnTo) {
                            currentIndex = row
                            positionViewAtIndex(row, ListView.Center)
                            returnTo = ""
                            return
                        }
                    }
                    if (!pane.controller.loading)
                        returnTo = ""
                }
                onCountChanged: placeCurrent()
                Component.onCompleted: leftPath = shownPath

                Keys.onPressed: (event) => handleKey(event)
                // The list gives its current row the focus, so rows pass their keys here.
                // Printable keys are left alone: typing goes to the pane's filter.
                function handleKey(event) {
                    const shift = (event.modifiers & Qt.ShiftModifier) !== 0
                    // Cmd on macOS, Ctrl elsewhere.
                    const command = (event.modifiers & Qt.ControlModifier) !== 0
                    const plain = (event.modifiers & ~(Qt.ShiftModifier | Qt.KeypadModifier)) === 0
                    const current = currentIndex
                    let handled = true
                    if (event.key === Qt.Key_Tab && event.modifiers === Qt.NoModifier && pane.otherPane)
                        handled = pane.otherPane.focusList()
                    else if (event.key === Qt.Key_Down && plain) moveTo(current < 0 ? 0 : current + 1, shift)
                    else if (event.key === Qt.Key_Up && plain) moveTo(current - 1, shift)
                    else if (event.key === Qt.Key_Home && plain) moveTo(0, shift)
                    else if (event.key === Qt.Key_End && plain) moveTo(count - 1, shift)
                    else if (event.key === Qt.Key_PageDown && plain) moveTo(current + pageRows, shift)
                    else if (event.key === Qt.Key_PageUp && plain) moveTo(current - pageRows, shift)
                    else if (event.key === Qt.Key_Space && event.modifiers === Qt.NoModifier && current >= 0) {
                        anchorRow = -1
                        pane.controller.toggle(pane.entryAt(current).path)
                    } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && current >= 0) {
                        const e = pane.entryAt(current)
                        if (e.isDir) pane.controller.open(e.path)
                        else pane.controller.toggle(e.path)
                    } else if (event.key === Qt.Key_Backspace && command) pane.trashChosen()
                    else if (event.key === Qt.Key_Backspace && event.modifiers === Qt.NoModifier) pane.controller.up()
                    else if (event.key === Qt.Key_Delete) pane.trashChosen()
                    else if (event.key === Qt.Key_F2) pane.renameChosen()
                    else if (event.key === Qt.Key_F5) pane.sendChosen(false)
                    else if (event.key === Qt.Key_F6) pane.sendChosen(true)
                    else if (event.key === Qt.Key_F7) pane.newFolder()
                    else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && shift)) pane.openRowMenu()
                    else if (event.matches(StandardKey.Copy)) {
                        const paths = pane.chosenPaths()
                        if (paths.length > 0) pane.pickRequested(paths)
                    } else if (event.matches(StandardKey.Paste)) pane.pasteRequested()
                    else if (event.matches(StandardKey.SelectAll)) pane.controller.selectEverything()
                    else if (event.key === Qt.Key_Escape && pane.controller.selectedCount > 0) {
                        anchorRow = -1
                        pane.controller.clearSelected()
                    } else if (event.key === Qt.Key_Escape && event.modifiers === Qt.NoModifier
                               && pane.controller.filter !== "") filterField.close()
                    else if (!filterField.takeKey(event)) handled = false
                    if (handled)
                        keyboardUsed = true
                    event.accepted = handled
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
    NamedMenu {
        id: rowMenu
        objectName: pane.objectName + "RowMenu"
        margins: 8
        property string entryPath
        property string entryName
        title: "Actions for " + entryName
        ActionItem {
            objectName: pane.objectName + "RowMenuMove"
            text: "Move (verify + trash original)"
            enabled: !pane.transferBusy
            onTriggered: pane.act("move", rowMenu.entryPath, rowMenu.entryName)
        }
        ActionItem {
            objectName: pane.objectName + "RowMenuRename"
            text: "Rename"
            onTriggered: pane.act("rename", rowMenu.entryPath, rowMenu.entryName)
        }
        ActionItem {
            objectName: pane.objectName + "RowMenuDelete"
            text: "Delete to trash"
            onTriggered: pane.act("delete", rowMenu.entryPath, rowMenu.entryName)
        }
    }
    NamedMenu {
        id: contextMenu
        objectName: pane.objectName + "ContextMenu"
        margins: 8
        property string entryPath
        property string entryName
        title: "Actions for " + entryName
        ActionItem {
            objectName: pane.objectName + "ContextCopy"
            text: "Copy to " + pane.otherName
            enabled: !pane.transferBusy
            onTriggered: pane.act("copy", contextMenu.entryPath, contextMenu.entryName)
        }
        ActionItem {
            objectName: pane.objectName + "ContextMove"
            text: "Move (verify + trash original)"
            enabled: !pane.transferBusy
            onTriggered: pane.act("move", contextMenu.entryPath, contextMenu.entryName)
        }
        ActionItem {
            objectName: pane.objectName + "ContextRename"
            text: "Rename"
            onTriggered: pane.act("rename", contextMenu.entryPath, contextMenu.entryName)
        }
        ActionItem {
            objectName: pane.objectName + "ContextDelete"
            text: "Delete to trash"
            onTriggered: pane.act("delete", contextMenu.entryPath, contextMenu.entryName)
        }
    }

    Shortcut {
        sequences: ["Ctrl+Shift+.", "Ctrl+Shift+>"]
        enabled: pane.activeFocus && pane.live
        onActivated: pane.controller.showHidden = !pane.controller.showHidden
    }

    PromptDialog {
        id: newFolderDialog
        objectName: pane.objectName + "NewFolderDialog"
        title: "New folder"
        label: "Folder name"
        confirmText: "OK"
        onAccepted: pane.controller.makeFolder(text.trim())
    }
    PromptDialog {
        id: renameDialog
        objectName: pane.objectName + "RenameDialog"
        property string entryPath
        title: "Rename"
        label: "New name"
        confirmText: "OK"
        onAccepted: pane.controller.renameEntry(entryPath, text.trim())
    }
    PromptDialog {
        id: batchDialog
        objectName: pane.objectName + "BatchRenameDialog"
        title: "Batch rename (use {name} and {n})"
        label: "Name pattern"
        confirmText: "OK"
        onAccepted: pane.controller.renameSelected(text.trim())
    }
}
