import QtQuick
import Tarnwick.Ui

// Asks for a new name for one entry.
PromptDialog {
    required property Item pane
    objectName: pane.objectName + "RenameDialog"
    property string entryPath
    title: "Rename"
    label: "New name"
    confirmText: "OK"
    onAccepted: pane.controller.renameEntry(entryPath, text.trim())
}
