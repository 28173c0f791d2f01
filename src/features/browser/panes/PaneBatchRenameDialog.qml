import QtQuick
import Tarnwick.Ui

// Asks for the name pattern the selected entries are renamed by.
PromptDialog {
    required property Item pane
    objectName: pane.objectName + "BatchRenameDialog"
    title: "Batch rename (use {name} and {n})"
    label: "Name pattern"
    confirmText: "OK"
    onAccepted: pane.controller.renameSelected(text.trim())
}
