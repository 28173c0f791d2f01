import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tarnwick.Ui
import Tarnwick.Browser

// The pane's filter: a button while closed; open, a field that narrows the
// listing as one types, with "{shown} of {total}" and a clear button. The
// filtering itself happens in the controller, so it keeps up with large folders.
Item {
    id: box

    required property PaneController controller
    // The pane's list: focus goes back to it, and its current row follows the text.
    required property ListView list
    required property string namePrefix
    required property string paneTitle
    // The pane holds the focus.
    property bool active: false

    // Open while it holds text or the focus: a folder change clears the text
    // and so closes it, unless one is typing in it.
    readonly property bool open: controller.filter !== "" || field.activeFocus || opening
    // Shows the field for a moment: a hidden field cannot take the focus.
    property bool opening: false

    implicitWidth: open ? 240 : filterButton.implicitWidth
    implicitHeight: 40
    Layout.fillWidth: open
    Layout.minimumWidth: open ? 120 : filterButton.implicitWidth

    function focusField() {
        opening = true
        field.forceActiveFocus()
        opening = false
    }
    function openFilter() {
        focusField()
        field.selectAll()
    }
    function followText() {
        const row = controller.typeAheadRow()
        if (row < 0)
            return
        list.currentIndex = row
        list.positionViewAtIndex(row, ListView.Contain)
    }
    function setText(text) {
        controller.filter = text
        followText()
    }
    // A printable key pressed in the list starts (or goes on with) the
    // filter; Space stays with the list, as do keys with Ctrl or Cmd.
    function takeKey(event) {
        const text = event.text
        if (text === "" || text === " " || (event.modifiers & (Qt.ControlModifier | Qt.MetaModifier)))
            return false
        for (let i = 0; i < text.length; ++i) {
            const code = text.charCodeAt(i)
            if (code < 0x20 || code === 0x7f)
                return false
        }
        focusField()
        setText(controller.filter + text)
        return true
    }
    function close() {
        controller.filter = ""
        list.forceActiveFocus()
    }
    function backToList() {
        if (list.currentIndex < 0 && list.count > 0)
            list.currentIndex = 0
        list.forceActiveFocus()
    }

    IconButton {
        id: filterButton
        objectName: box.namePrefix + "FilterButton"
        visible: !box.open
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        iconName: "filter_list"
        toolTip: "Filter"
        onClicked: box.openFilter()
    }

    Rectangle {
        visible: box.open
        anchors.fill: parent
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        anchors.rightMargin: 4
        radius: height / 2
        color: Theme.surfaceContainerHigh
        border.width: field.activeFocus ? 2 : 0
        border.color: Theme.primary

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 10
            spacing: 4
            Icon {
                name: "filter_list"
                size: 18
                color: Theme.onSurfaceVariant
            }
            T.TextField {
                id: field
                objectName: box.namePrefix + "FilterField"
                Layout.fillWidth: true
                Layout.fillHeight: true
                text: box.controller.filter
                placeholderText: "Filter"
                placeholderTextColor: Theme.onSurfaceVariant
                font: Theme.bodyMedium
                color: Theme.onSurface
                selectionColor: Theme.alpha(Theme.primary, 0.4)
                selectedTextColor: Theme.onSurface
                verticalAlignment: TextInput.AlignVCenter
                selectByMouse: true
                leftPadding: 2
                rightPadding: 2
                Accessible.role: Accessible.EditableText
                Accessible.name: "Filter " + box.paneTitle + " files"
                onTextEdited: box.setText(text)
                Keys.onEscapePressed: box.close()
                Keys.onReturnPressed: box.backToList()
                Keys.onEnterPressed: box.backToList()
                Keys.onDownPressed: box.backToList()
                Keys.onUpPressed: box.backToList()

                T.Label {
                    anchors.fill: parent
                    leftPadding: field.leftPadding
                    verticalAlignment: Text.AlignVCenter
                    visible: field.text === "" && field.preeditText === ""
                    text: field.placeholderText
                    font: field.font
                    color: field.placeholderTextColor
                    elide: Text.ElideRight
                    Accessible.ignored: true
                }
            }
            Label {
                objectName: box.namePrefix + "FilterCount"
                text: box.controller.shownCount + " of " + box.controller.totalCount
                font: Theme.labelMedium
                color: box.controller.shownCount === 0 ? Theme.error : Theme.onSurfaceVariant
            }
            IconButton {
                objectName: box.namePrefix + "FilterClear"
                implicitWidth: 32
                implicitHeight: 32
                iconName: "close"
                toolTip: "Clear filter"
                onClicked: box.close()
            }
        }
    }

    // Cmd/Ctrl+F goes to the pane that holds the focus.
    Shortcut {
        sequences: [StandardKey.Find]
        enabled: box.active
        onActivated: box.openFilter()
    }
}
