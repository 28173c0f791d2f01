import QtQuick
import Tarnwick.Ui

// Asks for the name of a folder to make in the pane's folder.
PromptDialog {
    required property Item pane
    objectName: pane.objectName + "NewFolderDialog"
    title: "New folder"
    label: "Folder name"
    confirmText: "OK"
    onAccepted: pane.controller.makeFolder(text.trim())
}
