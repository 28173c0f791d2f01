import QtQuick
import QtQuick.Layouts
import Tarnwick.Browser

// Column titles, lined up with the rows below. Placed by hand: the columns
// come and go with the pane's width.
Item {
    required property Item pane
    objectName: pane.objectName + "Columns"
    anchors.fill: parent
    anchors.leftMargin: pane.leadingWidth - 4
    anchors.rightMargin: pane.trailingWidth
    PaneColumnTitle {
        id: nameColumn
        key: 0; text: "Name"; objectName: pane.objectName + "ColumnName"
        sortKey: pane.controller.sortKey; sortAsc: pane.controller.sortAsc
        onClicked: pane.controller.sortBy(key)
        width: Math.max(48, parent.width - pane.sizeColumn - pane.modifiedColumn - pane.kindColumn)
        height: parent.height
    }
    PaneColumnTitle {
        id: sizeColumn
        key: 1; text: "Size"; objectName: pane.objectName + "ColumnSize"; trailing: true
        sortKey: pane.controller.sortKey; sortAsc: pane.controller.sortAsc
        onClicked: pane.controller.sortBy(key)
        x: nameColumn.width
        width: pane.sizeColumn
        height: parent.height
    }
    PaneColumnTitle {
        key: 2; text: "Modified"; objectName: pane.objectName + "ColumnModified"
        sortKey: pane.controller.sortKey; sortAsc: pane.controller.sortAsc
        onClicked: pane.controller.sortBy(key)
        visible: pane.modifiedColumn > 0
        x: sizeColumn.x + sizeColumn.width + 12
        width: Math.max(0, pane.modifiedColumn - 12)
        height: parent.height
    }
    PaneColumnTitle {
        key: 3; text: "Kind"; objectName: pane.objectName + "ColumnKind"
        sortKey: pane.controller.sortKey; sortAsc: pane.controller.sortAsc
        onClicked: pane.controller.sortBy(key)
        visible: pane.kindColumn > 0
        x: sizeColumn.x + sizeColumn.width + pane.modifiedColumn
        width: pane.kindColumn
        height: parent.height
    }
}
