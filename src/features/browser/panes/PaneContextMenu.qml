import QtQuick
import Tarnwick.Browser

// A row's context menu: the "More" menu with "Copy to …" in front.
PaneMenu {
    id: menu
    required property Item pane
    objectName: pane.objectName + "ContextMenu"
    margins: 8
    property string entryPath
    property string entryName
    title: "Actions for " + entryName
    PaneMenuItem {
        objectName: pane.objectName + "ContextCopy"
        text: "Copy to " + pane.otherName
        enabled: !pane.transferBusy
        onTriggered: pane.act("copy", menu.entryPath, menu.entryName)
    }
    PaneMenuItem {
        objectName: pane.objectName + "ContextMove"
        text: "Move (verify + trash original)"
        enabled: !pane.transferBusy
        onTriggered: pane.act("move", menu.entryPath, menu.entryName)
    }
    PaneMenuItem {
        objectName: pane.objectName + "ContextRename"
        text: "Rename"
        onTriggered: pane.act("rename", menu.entryPath, menu.entryName)
    }
    PaneMenuItem {
        objectName: pane.objectName + "ContextDelete"
        text: "Delete to trash"
        onTriggered: pane.act("delete", menu.entryPath, menu.entryName)
    }
}
