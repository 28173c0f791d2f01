import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick.Ui
import Tarnwick.Browser

// One pane: header with sort, new folder, up and refresh; the breadcrumb; the
// selection bar; the listing. Everything it shows comes from its PaneController.
FocusScope {
    id: pane

    required property PaneController controller
    required property string title
    property bool transferBusy: false
    readonly property bool deviceSide: controller.deviceSide
    readonly property string otherName: deviceSide ? "computer" : "phone"

    signal copyRequested(string path, bool move)
    signal copySelectionRequested(bool move)
    signal trashRequested(string path)
    signal trashSelectionRequested()
    signal filesDropped(var urls)

    objectName: deviceSide ? "devicePane" : "computerPane"
    Accessible.name: title

    function sortLabel(key) { return ["Name", "Size", "Date", "Type"][key] }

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
                objectName: pane.objectName + "SortButton"
                iconName: "sort"
                toolTip: "Sort"
                onClicked: sortMenu.popup()
                Menu {
                    id: sortMenu
                    objectName: pane.objectName + "SortMenu"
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
                objectName: pane.objectName + "NewFolderButton"
                iconName: "create_new_folder"
                toolTip: "New folder"
                onClicked: newFolderDialog.open()
            }
            IconButton {
                objectName: pane.objectName + "UpButton"
                iconName: "arrow_upward"
                toolTip: "Up"
                onClicked: pane.controller.up()
            }
            IconButton {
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
            Accessible.role: Accessible.List
            Accessible.name: "Path"
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            Layout.leftMargin: 12
            orientation: ListView.Horizontal
            clip: true
            model: { pane.controller.path; return pane.controller.crumbs() }
            onCountChanged: positionViewAtEnd()
            delegate: Label {
                required property var modelData
                required property int index
                text: (index > 1 || (index === 1 && modelData.name !== "/") ? " › " : "") + modelData.name
                height: 32
                verticalAlignment: Text.AlignVCenter
                color: index === crumbs.count - 1 ? Theme.onSurface : Theme.primary
                font: Theme.bodyMedium
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: pane.controller.open(parent.modelData.path)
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
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                IconButton {
                    objectName: pane.objectName + "ClearSelection"
                    iconName: "close"
                    toolTip: "Clear selection"
                    onClicked: pane.controller.clearSelected()
                }
                Label {
                    text: pane.controller.selectedCount + " selected"
                    color: Theme.onSecondaryContainer
                    Layout.fillWidth: true
                }
                TextButton {
                    objectName: pane.objectName + "CopySelected"
                    text: "Copy to " + pane.otherName
                    enabled: !pane.transferBusy
                    onClicked: pane.copySelectionRequested(false)
                }
                TextButton {
                    objectName: pane.objectName + "MoveSelected"
                    text: "Move"
                    enabled: !pane.transferBusy
                    onClicked: pane.copySelectionRequested(true)
                }
                IconButton {
                    objectName: pane.objectName + "RenameSelected"
                    iconName: "drive_file_rename_outline"
                    toolTip: "Rename selected"
                    onClicked: batchDialog.open()
                }
                IconButton {
                    objectName: pane.objectName + "TrashSelected"
                    iconName: "delete"
                    toolTip: "Move to trash"
                    onClicked: pane.trashSelectionRequested()
                }
            }
        }

        Divider { Layout.fillWidth: true }

        // Body
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: list
                objectName: pane.objectName + "List"
                Accessible.role: Accessible.List
                Accessible.name: pane.title + " files"
                anchors.fill: parent
                clip: true
                focus: true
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
                    objectName: "entry_" + name
                    width: ListView.view.width
                    height: 48
                    highlighted: ListView.isCurrentItem
                    Accessible.name: name
                    background: Rectangle {
                        color: row.selected ? Theme.alpha(Theme.primary, 0.12)
                              : row.hovered ? Theme.alpha(Theme.onSurface, Theme.hoverOpacity) : "transparent"
                    }
                    onClicked: list.currentIndex = index
                    onDoubleClicked: if (isDir) pane.controller.open(path)
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: { list.currentIndex = row.index; contextMenu.entryPath = row.path; contextMenu.entryName = row.name; contextMenu.popup() }
                    }
                    contentItem: RowLayout {
                        spacing: 8
                        CheckBox {
                            objectName: "check_" + row.name
                            checked: row.selected
                            Accessible.name: "Select " + row.name
                            onClicked: pane.controller.toggle(row.path)
                        }
                        Icon {
                            name: row.isDir ? "folder" : "description"
                            color: row.isDir ? Theme.primary : Theme.onSurfaceVariant
                        }
                        Label {
                            text: row.name
                            elide: Text.ElideMiddle
                            color: Theme.onSurface
                            Layout.fillWidth: true
                        }
                        Label {
                            text: row.sizeText
                            color: Theme.onSurfaceVariant
                            font: Theme.bodySmall
                        }
                        IconButton {
                            objectName: "copy_" + row.name
                            iconName: pane.deviceSide ? "file_download" : "file_upload"
                            toolTip: "Copy to " + pane.otherName
                            enabled: !pane.transferBusy
                            onClicked: pane.copyRequested(row.path, false)
                        }
                        IconButton {
                            objectName: "more_" + row.name
                            iconName: "more_vert"
                            toolTip: "More"
                            onClicked: { contextMenu.entryPath = row.path; contextMenu.entryName = row.name; contextMenu.popup() }
                        }
                    }
                }

                Keys.onReturnPressed: {
                    const e = pane.controller.entries.get(currentIndex)
                    if (e.isDir) pane.controller.open(e.path)
                }
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Backspace) { pane.controller.up(); event.accepted = true }
                    else if (event.key === Qt.Key_Delete) {
                        if (pane.controller.selectedCount > 0) pane.trashSelectionRequested()
                        else if (currentIndex >= 0) pane.trashRequested(pane.controller.entries.get(currentIndex).path)
                        event.accepted = true
                    } else if (event.key === Qt.Key_F2 && currentIndex >= 0) {
                        const e = pane.controller.entries.get(currentIndex)
                        renameDialog.entryPath = e.path; renameDialog.text = e.name; renameDialog.open()
                        event.accepted = true
                    } else if (event.key === Qt.Key_Escape) { pane.controller.clearSelected(); event.accepted = true }
                    else if (event.key === Qt.Key_A && (event.modifiers & Qt.ControlModifier)) { pane.controller.selectEverything(); event.accepted = true }
                }
            }

            Label {
                objectName: pane.objectName + "EmptyText"
                anchors.centerIn: parent
                visible: list.count === 0 && !pane.controller.loading && pane.controller.error === ""
                text: "Empty folder — drop files here"
                color: Theme.onSurfaceVariant
            }
            CircularProgress {
                anchors.centerIn: parent
                visible: list.count === 0 && pane.controller.loading
            }
            Label {
                objectName: pane.objectName + "ErrorText"
                anchors.centerIn: parent
                width: parent.width - 48
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: list.count === 0 && !pane.controller.loading && pane.controller.error !== ""
                text: pane.controller.error
                color: Theme.error
            }
            LinearProgress {
                anchors.top: parent.top
                width: parent.width
                visible: list.count > 0 && pane.controller.loading
                indeterminate: true
            }

            DropArea {
                anchors.fill: parent
                keys: ["text/uri-list"]
                onDropped: (drop) => { if (drop.hasUrls) pane.filesDropped(drop.urls) }
            }
        }
    }

    Menu {
        id: contextMenu
        objectName: pane.objectName + "ContextMenu"
        property string entryPath
        property string entryName
        MenuItem { text: "Copy to " + pane.otherName; enabled: !pane.transferBusy; onTriggered: pane.copyRequested(contextMenu.entryPath, false) }
        MenuItem { text: "Move to " + pane.otherName; enabled: !pane.transferBusy; onTriggered: pane.copyRequested(contextMenu.entryPath, true) }
        MenuItem {
            text: "Rename"
            onTriggered: { renameDialog.entryPath = contextMenu.entryPath; renameDialog.text = contextMenu.entryName; renameDialog.open() }
        }
        MenuItem { text: "Delete"; onTriggered: pane.trashRequested(contextMenu.entryPath) }
    }

    PromptDialog {
        id: newFolderDialog
        objectName: pane.objectName + "NewFolderDialog"
        title: "New folder"
        label: "Folder name"
        onAccepted: { pane.controller.makeFolder(text.trim()); text = "" }
    }
    PromptDialog {
        id: renameDialog
        objectName: pane.objectName + "RenameDialog"
        property string entryPath
        title: "Rename"
        label: "New name"
        onAccepted: pane.controller.renameEntry(entryPath, text.trim())
    }
    PromptDialog {
        id: batchDialog
        objectName: pane.objectName + "BatchRenameDialog"
        title: "Rename selected"
        label: "Pattern"
        supportingText: "{name} is the old name, {n} the number"
        onAccepted: pane.controller.renameSelected(text)
    }
}
