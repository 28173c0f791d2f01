import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick.Ui
import Tarnwick.Browser

// One row of the pane's list: check box, thumbnail or icon, the columns, and
// the copy and "More" buttons.
ItemDelegate {
    id: row
    required property Item pane
    required property ListView list
    required property Menu rowMenu
    required property Menu contextMenu
    required property int index
    required property string path
    required property string name
    required property string displayName
    required property bool isDir
    required property string sizeText
    required property bool selected
    required property var modified
    required property var size
    objectName: "entry_" + name
    width: ListView.view.width
    height: 48
    padding: 0
    leftPadding: 8
    rightPadding: 4
    focusPolicy: Qt.NoFocus
    Accessible.role: Accessible.ListItem
    Accessible.name: isDir ? "Open folder " + name : name
    Accessible.description: [sizeText, pane.dateText(modified), pane.kindOf(name, isDir)]
                            .filter(part => part !== "").join(", ")
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.onPressAction: row.clicked()
    background: Rectangle {
        color: row.selected ? Theme.alpha(Theme.primary, 0.12)
              : row.hovered ? Theme.alpha(Theme.onSurface, Theme.hoverOpacity) : "transparent"
        // Inside the row: the list clips what lies outside it.
        FocusRing {
            objectName: "focusRing_" + row.name
            visible: row.ListView.isCurrentItem && list.activeFocus && list.keyboardUsed
            anchors.margins: 3
            controlRadius: 4
            radius: 4
        }
    }
    // Space selects here too, as everywhere in the list, instead of clicking.
    Keys.onPressed: (event) => list.handleKey(event)
    // Cmd-click (Ctrl elsewhere) toggles any row, a folder too, without opening
    // it; Shift-click selects the span from the row clicked last. Qt reports
    // the Cmd key as Control on macOS. The button's click does not say which
    // keys were held, so the press is watched for them.
    property int pressModifiers: Qt.NoModifier
    PointHandler {
        acceptedButtons: Qt.LeftButton
        onActiveChanged: if (active) row.pressModifiers = point.modifiers
    }
    onClicked: {
        const at = row.mapToItem(null, row.pressX, row.pressY)
        // Taken once: a screen reader's press later carries no keys.
        const modifiers = pressModifiers
        pressModifiers = Qt.NoModifier
        if (list.secondClickOfOpen(at))
            return
        if (modifiers & Qt.ControlModifier) {
            list.takeClick(index)
            pane.controller.toggle(path)
            return
        }
        if (modifiers & Qt.ShiftModifier) {
            list.spanTo(index)
            return
        }
        list.takeClick(index)
        if (isDir) {
            list.openedByClickAt = Date.now()
            list.openedByClickPoint = at
            pane.controller.open(path)
        } else {
            pane.controller.toggle(path)
        }
    }
    // The first click selected the file; the second opens it where the computer would.
    onDoubleClicked: {
        const modifiers = pressModifiers
        pressModifiers = Qt.NoModifier
        if (!isDir && modifiers === Qt.NoModifier && !list.secondClickOfOpen(row.mapToItem(null, row.pressX, row.pressY)))
            DragOutController.openWithDefaultApp(pane.deviceSide, path)
    }
    // Rows dragged out: to the other pane or to another application.
    DragHandler {
        target: null
        enabled: pane.live
        onActiveChanged: if (active) DragOutController.dragRows(pane.deviceSide, row.path, row)
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: {
            list.currentIndex = row.index
            // The menu acts on the row it opens on, so the selection shows just that row.
            if (!row.selected) {
                list.anchorRow = -1
                pane.controller.clearSelected()
                pane.controller.toggle(row.path)
            }
            contextMenu.entryPath = row.path
            contextMenu.entryName = row.name
            contextMenu.popup()
        }
    }
    contentItem: RowLayout {
        spacing: 0
        CheckBox {
            objectName: "check_" + row.name
            Layout.preferredWidth: 40
            checked: row.selected
            focusPolicy: Qt.NoFocus
            Accessible.name: "Select " + row.name
            Accessible.onToggleAction: pane.controller.toggle(row.path)
            Accessible.onPressAction: pane.controller.toggle(row.path)
            onClicked: pane.controller.toggle(row.path)
        }
        Item {
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            readonly property bool thumbnail: pane.showsThumbnail(row.name, row.isDir)
            Image {
                id: thumb
                objectName: "thumbnail_" + row.name
                anchors.fill: parent
                visible: parent.thumbnail && status === Image.Ready && implicitWidth > 1
                // Decoded on a worker at a small size, rounded there too; the pixmap cache keeps it.
                // Phone images: read lazily, only while the row exists.
                source: !parent.thumbnail ? ""
                      : pane.deviceSide ? PhoneThumbnails.source(row.path, row.size, row.modified)
                      : "image://thumbnail/" + encodeURIComponent(row.path)
                sourceSize: Qt.size(64, 64)
                asynchronous: true
                cache: true
                fillMode: Image.PreserveAspectFit
            }
            Icon {
                anchors.centerIn: parent
                visible: !thumb.visible
                name: parent.thumbnail ? "image"
                    : row.isDir ? "folder" : "insert_drive_file"
                color: row.isDir ? Theme.folder : Theme.onSurfaceVariant
            }
        }
        // The middle goes first, so the extension stays readable.
        Label {
            objectName: "name_" + row.name
            text: row.displayName
            elide: Text.ElideMiddle
            maximumLineCount: 1
            color: Theme.onSurface
            leftPadding: 12
            Layout.fillWidth: true
            Layout.minimumWidth: 48
        }
        Label {
            objectName: "size_" + row.name
            text: row.sizeText
            color: Theme.onSurfaceVariant
            font: Theme.bodySmall
            horizontalAlignment: Text.AlignRight
            rightPadding: 4
            Layout.preferredWidth: pane.sizeColumn
        }
        Label {
            objectName: "modified_" + row.name
            visible: pane.modifiedColumn > 0
            text: pane.dateText(row.modified)
            color: Theme.onSurfaceVariant
            font: Theme.bodySmall
            elide: Text.ElideRight
            leftPadding: 16
            Layout.preferredWidth: pane.modifiedColumn
        }
        Label {
            objectName: "kind_" + row.name
            visible: pane.kindColumn > 0
            text: pane.kindOf(row.name, row.isDir)
            color: Theme.onSurfaceVariant
            font: Theme.bodySmall
            elide: Text.ElideRight
            leftPadding: 4
            Layout.preferredWidth: pane.kindColumn
        }
        IconButton {
            objectName: "copy_" + row.name
            iconName: pane.copyIcon
            toolTip: "Copy to " + pane.otherName
            enabled: !pane.transferBusy
            // F5 does this from the keyboard; Tab stays between the panes.
            focusPolicy: Qt.NoFocus
            Accessible.name: "Copy " + row.name + " to " + pane.otherTitle
            onClicked: pane.copyRequested(row.path, false)
        }
        IconButton {
            id: moreButton
            objectName: "more_" + row.name
            iconName: "more_vert"
            toolTip: "More"
            focusPolicy: Qt.NoFocus
            Accessible.name: "More actions for " + row.name
            onClicked: {
                rowMenu.entryPath = row.path
                rowMenu.entryName = row.name
                rowMenu.popup(moreButton, 0, moreButton.height)
            }
        }
    }
}
