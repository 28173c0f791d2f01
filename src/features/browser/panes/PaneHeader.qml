import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick.Ui
import Tarnwick.Browser

// The pane's header: its title, the filter, places, sort, phone search, new
// folder, up and refresh.
RowLayout {
    id: header
    required property Item pane
    required property ListView list
    property alias filterField: filterField
    property alias sortMenu: sortMenu
    property alias placesMenu: places.menu
    property alias places: places

    Layout.fillWidth: true
    Layout.preferredHeight: 48
    Layout.leftMargin: 16
    Layout.rightMargin: 4
    spacing: 0
    Label {
        text: pane.title
        font: Theme.titleMedium
        color: Theme.onSurface
        Layout.fillWidth: !filterField.open
        // A narrow pane gives the open filter the title's room; the path below still says where.
        readonly property bool yields: filterField.open && pane.width < 560
        opacity: yields ? 0 : 1
        Layout.maximumWidth: yields ? 0 : Number.POSITIVE_INFINITY
    }
    PaneFilterField {
        id: filterField
        visible: pane.live
        controller: pane.controller
        list: header.list
        namePrefix: pane.objectName
        paneTitle: pane.title
        active: pane.activeFocus && pane.live
    }
    PanePlaces {
        id: places
        visible: pane.live
        pane: header.pane
    }
    IconButton {
        id: sortButton
        visible: pane.live
        objectName: pane.objectName + "SortButton"
        iconName: "sort"
        toolTip: "Sort"
        onClicked: sortMenu.popup(sortButton, 0, sortButton.height)
        PaneSortMenu {
            id: sortMenu
            pane: header.pane
        }
    }
    IconButton {
        visible: pane.live && pane.deviceSide
        objectName: pane.objectName + "SearchButton"
        iconName: "search"
        toolTip: "Search phone…"
        onClicked: pane.searchRequested()
    }
    IconButton {
        visible: pane.live
        objectName: pane.objectName + "NewFolderButton"
        iconName: "create_new_folder"
        toolTip: "New folder"
        onClicked: pane.newFolder()
    }
    IconButton {
        visible: pane.live
        objectName: pane.objectName + "UpButton"
        iconName: "arrow_upward"
        toolTip: "Up"
        onClicked: pane.controller.up()
    }
    IconButton {
        visible: pane.live
        objectName: pane.objectName + "RefreshButton"
        iconName: "refresh"
        toolTip: "Refresh"
        onClicked: pane.controller.reload()
    }
}
