import QtQuick
import Tarnwick.Browser

// The "More" menu of a row.
PaneMenu {
    id: menu
    required property Item pane
    objectName: pane.objectName + "RowMenu"
    margins: 8
    property string entryPath
    property string entryName
    title: "Actions for " + entryName
    PaneMenuItem {
        objectName: pane.objectName + "RowMenuMove"
        text: "Move (verify + trash original)"
        enabled: !pane.transferBusy
        onTriggered: pane.act("move", menu.entryPath, menu.entryName)
    }
    PaneMenuItem {
        objectName: pane.objectName + "RowMenuRename"
        text: "Rename"
        onTriggered: pane.act("rename", menu.entryPath, menu.entryName)
    }
    PaneMenuItem {
        objectName: pane.objectName + "RowMenuDelete"
        text: "Delete to trash"
        onTriggered: pane.act("delete", menu.entryPath, menu.entryName)
    }
}
