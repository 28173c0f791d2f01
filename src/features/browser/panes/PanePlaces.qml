import QtQuick
import QtQuick.Controls
import Tarnwick.Ui
import Tarnwick.Browser

// "Places": the side's usual folders that exist, the phone's extra volumes,
// and the folders pinned here; the last item pins or unpins the folder shown.
IconButton {
    id: button
    required property Item pane
    objectName: pane.objectName + "PlacesButton"
    iconName: "bookmarks"
    toolTip: "Places"
    onClicked: open()
    // Looked for as the pointer or the keyboard comes near, so the menu
    // opens with its rows in place instead of growing under the pointer.
    onHoveredChanged: if (hovered && !menu.visible) pane.controller.findPlaces()
    onActiveFocusChanged: if (activeFocus && !menu.visible) pane.controller.findPlaces()

    function open() {
        pane.controller.findPlaces()
        menu.popup(button, 0, button.height)
        menu.currentIndex = 0
    }
    readonly property alias menu: menu

    PaneMenu {
        id: menu
        objectName: button.pane.objectName + "PlacesMenu"
        title: "Places"
        margins: 8
        readonly property bool pinned: { button.pane.controller.places; return button.pane.controller.isPinned(button.pane.controller.path) }

        Instantiator {
            model: button.pane.controller.places
            delegate: PaneMenuItem {
                required property var modelData
                required property int index
                objectName: button.pane.objectName + "Place_" + modelData.name
                text: modelData.name
                onTriggered: button.pane.controller.open(modelData.path)
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
        MenuSeparator {}
        PaneMenuItem {
            objectName: button.pane.objectName + "PinFolder"
            text: menu.pinned ? "Unpin this folder" : "Pin this folder"
            onTriggered: menu.pinned ? button.pane.controller.unpinFolder(button.pane.controller.path)
                                     : button.pane.controller.pinFolder(button.pane.controller.path)
        }
    }
}
