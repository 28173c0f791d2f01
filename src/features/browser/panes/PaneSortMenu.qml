import QtQuick
import QtQuick.Controls
import Tarnwick.Browser

// The header's sort menu: the four sort keys and hidden files.
PaneMenu {
    required property Item pane
    objectName: pane.objectName + "SortMenu"
    // Clear of the window edges.
    margins: 8
    title: "Sort " + pane.title
    Repeater {
        model: 4
        PaneMenuItem {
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
