import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Tarnwick.Ui
import Tarnwick.Trash

// Everything in the trash, phone and computer items together, newest first:
// restore an item, delete one for good, or empty the whole trash. A page of
// the main window's StackView.
Page {
    id: page
    objectName: "trashScreen"

    readonly property int itemCount: TrashScreenModel.items.count
    // Emitted by the back control when the page is not on a StackView.
    signal backRequested()

    title: "Trash"
    Accessible.name: title
    background: Rectangle { color: Theme.surface }
    Component.onCompleted: TrashScreenModel.recheck()

    function askDelete(itemId, name) {
        deleteDialog.itemId = itemId
        deleteDialog.message = "Permanently delete \"" + name + "\"? This cannot be undone."
        deleteDialog.open()
    }

    header: PageHeader {
        title: page.title
        onBackRequested: page.backRequested()

        TextButton {
            objectName: "emptyButton"
            visible: page.itemCount > 0
            text: "Empty"
            onClicked: emptyDialog.open()
        }
    }

    T.Label {
        objectName: "emptyText"
        visible: page.itemCount === 0
        anchors.centerIn: parent
        text: "Trash is empty"
        font: Theme.bodyLarge
        color: Theme.onSurfaceVariant
    }

    ListView {
        id: list
        objectName: "trashList"
        anchors.fill: parent
        visible: page.itemCount > 0
        clip: true
        focus: true
        activeFocusOnTab: true
        keyNavigationEnabled: true
        currentIndex: count > 0 ? 0 : -1
        model: TrashScreenModel.items
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }
        Accessible.role: Accessible.List
        Accessible.name: "Trash items"

        // The row names which item its buttons act on, so a screen reader
        // says "Restore report.pdf" rather than just "Restore".
        delegate: T.ItemDelegate {
            id: row
            objectName: "trashRow_" + model.name
            required property var model
            required property int index
            width: ListView.view.width
            implicitHeight: 88
            leftPadding: 16
            rightPadding: 16
            hoverEnabled: true
            focusPolicy: Qt.ClickFocus
            highlighted: ListView.isCurrentItem && list.activeFocus
            onClicked: list.currentIndex = index

            readonly property bool blocked: model.status !== "" && !model.missing

            contentItem: Item {
                Icon {
                    id: leading
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    name: row.model.isDir ? "folder" : "insert_drive_file"
                    color: Theme.onSurfaceVariant
                }
                Column {
                    anchors.left: leading.right
                    anchors.leftMargin: 16
                    anchors.right: actions.left
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    T.Label {
                        objectName: "trashRowName"
                        width: parent.width
                        text: row.model.name
                        textFormat: Text.PlainText
                        font: Theme.bodyLarge
                        color: Theme.onSurface
                        elide: Text.ElideRight
                        Accessible.ignored: true
                    }
                    T.Label {
                        objectName: "trashRowPlace"
                        width: parent.width
                        text: row.model.place
                        textFormat: Text.PlainText
                        font: Theme.bodyMedium
                        color: Theme.onSurfaceVariant
                        elide: Text.ElideRight
                        Accessible.ignored: true
                    }
                    T.Label {
                        objectName: "trashRowDetails"
                        width: parent.width
                        text: row.model.status !== "" ? row.model.details + (row.model.details !== "" ? " · " : "")
                                                        + row.model.status
                                                      : row.model.details
                        textFormat: Text.PlainText
                        font: Theme.bodySmall
                        color: row.model.status !== "" ? Theme.error : Theme.onSurfaceVariant
                        elide: Text.ElideRight
                        Accessible.ignored: true
                    }
                }
                Row {
                    id: actions
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    IconButton {
                        objectName: "restoreButton_" + row.model.name
                        iconName: "restore"
                        toolTip: "Restore"
                        enabled: !row.blocked
                        onClicked: TrashScreenModel.restore(row.model.itemId)
                        Accessible.name: "Restore " + row.model.name
                    }
                    IconButton {
                        objectName: "deleteButton_" + row.model.name
                        iconName: "delete_forever"
                        toolTip: "Delete forever"
                        destructive: true
                        enabled: !row.blocked
                        onClicked: page.askDelete(row.model.itemId, row.model.name)
                        Accessible.name: "Delete forever " + row.model.name
                    }
                }
            }

            background: Rectangle {
                color: row.highlighted ? Theme.secondaryContainer : "transparent"
                StateLayer {
                    tint: Theme.onSurface
                    hovered: row.hovered
                    pressed: row.down
                    focused: row.highlighted
                }
            }

            Accessible.role: Accessible.ListItem
            Accessible.name: model.name
            Accessible.description: model.status !== "" ? model.place + ", " + model.status : model.place
            Accessible.selected: ListView.isCurrentItem
            Accessible.onPressAction: TrashScreenModel.restore(model.itemId)
        }

        Keys.onReturnPressed: (event) => {
            if (currentIndex >= 0) TrashScreenModel.restore(model.get(currentIndex).itemId)
        }
        Keys.onEnterPressed: (event) => {
            if (currentIndex >= 0) TrashScreenModel.restore(model.get(currentIndex).itemId)
        }
        Keys.onDeletePressed: (event) => {
            if (currentIndex < 0) return
            const item = model.get(currentIndex)
            page.askDelete(item.itemId, item.name)
        }
    }

    ConfirmDialog {
        id: emptyDialog
        objectName: "emptyDialog"
        title: "Empty trash?"
        message: "Permanently delete all " + page.itemCount + " item(s)?"
        confirmText: "Delete"
        destructive: true
        onAccepted: TrashScreenModel.emptyAll()
    }

    ConfirmDialog {
        id: deleteDialog
        objectName: "deleteDialog"
        property var itemId
        title: "Delete forever?"
        confirmText: "Delete"
        destructive: true
        onAccepted: TrashScreenModel.deleteForever(itemId)
    }
}
