import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tarnwick.Ui

// A column title: click to sort by it, again to reverse.
T.AbstractButton {
    id: cell
    property int key
    property int sortKey
    property bool sortAsc
    property bool trailing: false
    readonly property bool active: sortKey === key
    implicitHeight: 32
    leftPadding: 4
    rightPadding: 4
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: text + (active ? (sortAsc ? ", sorted ascending" : ", sorted descending") : "")
    Accessible.onPressAction: cell.clicked()
    contentItem: RowLayout {
        spacing: 2
        layoutDirection: cell.trailing ? Qt.RightToLeft : Qt.LeftToRight
        T.Label {
            text: cell.text
            font: Theme.labelMedium
            color: cell.active ? Theme.primary : Theme.onSurfaceVariant
            elide: Text.ElideRight
            Accessible.ignored: true
        }
        Icon {
            objectName: cell.objectName + "Arrow"
            visible: cell.active
            name: cell.sortAsc ? "arrow_upward" : "arrow_downward"
            size: 14
            color: Theme.primary
        }
        Item { Layout.fillWidth: true }
    }
    background: Rectangle {
        radius: 4
        color: cell.down ? Theme.alpha(Theme.onSurface, 0.12)
             : cell.hovered ? Theme.alpha(Theme.onSurface, Theme.hoverOpacity) : "transparent"
        FocusRing { visible: cell.visualFocus; controlRadius: 4; anchors.margins: -2 }
    }
}
