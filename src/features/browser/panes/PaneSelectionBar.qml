import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick.Ui

// Shown while rows are selected: their count and what can be done with them.
Rectangle {
    required property Item pane
    objectName: pane.objectName + "SelectionBar"
    visible: pane.controller.selectedCount > 0
    anchors.fill: parent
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
            onClicked: pane.batchRename()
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
