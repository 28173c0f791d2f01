import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick.Ui
import Tarnwick.Browser

// Asks what to do with an item whose name is already taken in the target
// folder. Opens while the transfer controller waits for an answer; Escape
// skips the item.
ConfirmDialog {
    id: dialog
    objectName: "conflictDialog"

    required property TransferController transfers

    // Wide enough for the two items side by side.
    implicitWidth: Math.min(560, (Overlay.overlay ? Overlay.overlay.width : 608) - 48)

    readonly property bool folder: transfers.conflictIsFolder
    title: folder ? "Folder already exists" : "Name already taken"
    readonly property string summary: transfers.conflictSummary.length > 0 ? "\n\n" + transfers.conflictSummary : ""
    message: (folder
        ? "“" + transfers.conflictName + "” is already in the target folder. Merge puts the new items into it and asks about each file whose name is taken."
        : "“" + transfers.conflictName + "” is already in the target folder.") + summary
    confirmText: folder ? "Merge" : (transfers.conflictCanReplace ? "Replace" : "")
    alternativeText: "Keep both"
    cancelText: "Skip"

    onOpened: {
        applyToAll.checked = false
        // Keep both loses nothing, so it takes the keyboard first, its ring shown.
        const keep = dialog.footer.children[0].children[1]
        if (keep)
            keep.forceActiveFocus(Qt.TabFocusReason)
    }
    onAccepted: transfers.answerConflict(folder ? "merge" : "replace", applyToAll.checked)
    onAlternativeChosen: transfers.answerConflict("keepBoth", applyToAll.checked)
    onRejected: transfers.answerConflict("skip", applyToAll.checked)

    // One of the two items: what it is, how big, how old, and which is newer or larger.
    component Side: RowLayout {
        id: side
        required property string heading
        required property var item
        spacing: 12
        Accessible.role: Accessible.StaticText
        Accessible.name: heading + ": " + [item.size, item.modified, item.newer ? "newer" : "", item.larger ? "larger" : ""]
                                                .filter(t => t && t !== "").join(", ")
        Item {
            Layout.preferredWidth: 56
            Layout.preferredHeight: 56
            Layout.alignment: Qt.AlignTop
            Image {
                id: thumb
                objectName: side.objectName + "Thumbnail"
                anchors.fill: parent
                visible: status === Image.Ready && implicitWidth > 1
                source: !side.item.image ? ""
                      : side.item.onPhone ? PhoneThumbnails.source(side.item.path, side.item.bytes, side.item.time)
                      : "image://thumbnail/" + encodeURIComponent(side.item.path)
                sourceSize: Qt.size(112, 112)
                asynchronous: true
                fillMode: Image.PreserveAspectFit
            }
            Icon {
                anchors.centerIn: parent
                visible: !thumb.visible
                size: 40
                name: side.item.isDir ? "folder" : side.item.image ? "image" : "insert_drive_file"
                color: side.item.isDir ? Theme.folder : Theme.onSurfaceVariant
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                elide: Text.ElideRight
                text: side.heading
                font: Theme.labelLarge
                color: Theme.onSurface
            }
            Label {
                Layout.fillWidth: true
                elide: Text.ElideRight
                objectName: side.objectName + "Size"
                visible: text !== ""
                text: side.item.size || ""
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                objectName: side.objectName + "Modified"
                visible: text !== ""
                text: side.item.modified ? "Modified " + side.item.modified : ""
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
            }
            Row {
                spacing: 6
                visible: !!(side.item.newer || side.item.larger)
                Repeater {
                    model: [side.item.newer ? "newer" : "", side.item.larger ? "larger" : ""].filter(t => t !== "")
                    delegate: Rectangle {
                        required property string modelData
                        objectName: side.objectName + "Mark_" + modelData
                        radius: 8
                        color: Theme.secondaryContainer
                        implicitWidth: mark.implicitWidth + 16
                        implicitHeight: mark.implicitHeight + 4
                        Label {
                            id: mark
                            anchors.centerIn: parent
                            text: parent.modelData
                            font: Theme.labelMedium
                            color: Theme.onSecondaryContainer
                        }
                    }
                }
            }
        }
    }

    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: 12
        // Side by side, so the question stays short on a small window.
        RowLayout {
            Layout.fillWidth: true
            spacing: 16
            Side {
                objectName: "conflictExisting"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                heading: "In the target folder"
                item: dialog.transfers.conflictExisting
            }
            Side {
                objectName: "conflictIncoming"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                heading: dialog.transfers.move ? "Being moved" : "Being copied"
                item: dialog.transfers.conflictIncoming
            }
        }
        CheckBox {
            id: applyToAll
            objectName: "conflictApplyToAll"
            text: "Apply to all"
            Accessible.name: text
            Accessible.onToggleAction: toggle()
            Accessible.onPressAction: toggle()
        }
    }

    Connections {
        target: dialog.transfers
        function onChanged() {
            if (dialog.transfers.conflictPending && !dialog.opened)
                dialog.open()
            else if (!dialog.transfers.conflictPending && dialog.opened)
                dialog.close()
        }
    }
}
