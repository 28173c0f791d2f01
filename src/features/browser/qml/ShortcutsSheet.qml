import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwick.Ui

// "Keyboard shortcuts": what the main window does by keyboard, with the keys
// as this platform's keyboard shows them.
ConfirmDialog {
    id: sheet
    objectName: "shortcutsSheet"

    readonly property bool mac: Qt.platform.os === "osx" || Qt.platform.os === "macos"
    readonly property string command: mac ? "⌘" : "Ctrl+"
    readonly property string shift: mac ? "⇧" : "Shift+"
    // macOS writes Shift before Command.
    readonly property string commandShift: mac ? shift + command : command + shift

    title: "Keyboard shortcuts"
    // Wide enough for the keys and what they do side by side.
    implicitWidth: Math.min(560, Math.max(320, (parent ? parent.width : 560) - 48))
    cancelText: ""
    confirmText: "Close"
    onOpened: keys.forceActiveFocus()

    readonly property var shortcuts: [
        ["Tab", "Go to the other pane"],
        [shift + "Tab", "Back to the pane's buttons"],
        ["↑  ↓  Home  End  PgUp  PgDn", "Move in the list"],
        [shift + "↑  " + shift + "↓", "Extend the selection"],
        ["Space", "Select or unselect"],
        [command + "A", "Select all"],
        ["Esc", "Clear the selection"],
        ["Return", "Open the folder"],
        [mac ? "⌫" : "Backspace", "Up one folder"],
        [mac ? "⌘[  ⌘]" : "Alt+←  Alt+→  or  Ctrl+[  Ctrl+]", "Back and forward"],
        [mac ? "⌘L  or  ⇧⌘G" : "Ctrl+L", "Type a folder's path"],
        [command + "Click", "Select or unselect any row"],
        [shift + "Click", "Select the rows from the last one clicked"],
        ["Double-click", "Open the file with its application"],
        ["Type a name  or  " + command + "F", "Filter the pane"],
        [commandShift + "F", "Search the phone"],
        [commandShift + ".", "Show or hide hidden files"],
        ["F5", "Copy to the other pane"],
        [command + "C, then " + command + "V", "Copy into the other pane"],
        ["F6", "Move to the other pane"],
        ["F7", "New folder"],
        ["F2", "Rename"],
        [mac ? "⌦  or  ⌘⌫" : "Delete", "Move to the trash"],
        [command + "Z", "Undo the delete or rename just done"],
        [command + "I", "Info: size, date and kind of the item"],
        [shift + "F10  or  Menu", "More actions for the item"],
        [command + "R", "Refresh"],
        [command + ",", "Settings"],
        [command + "/  or  ?", "Keyboard shortcuts"]
    ]

    Item {
        width: parent.width
        implicitHeight: keys.height
        FocusRing { anchors.fill: keys; visible: keys.activeFocus; controlRadius: 4 }
        ListView {
            id: keys
            objectName: "shortcutsList"
            width: parent.width
            // Room for the title and the Close button in a short window.
            height: Math.min(contentHeight, Math.max(120, Window.height - 200))
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            activeFocusOnTab: true
            keyNavigationEnabled: true
            Accessible.role: Accessible.List
            Accessible.name: sheet.title
            ScrollBar.vertical: ScrollBar { policy: keys.contentHeight > keys.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
            model: sheet.shortcuts
            delegate: RowLayout {
                id: line
                required property var modelData
                required property int index
                // Clear of the list's focus ring on the left, of its scroll bar on the right.
                x: 8
                width: ListView.view.width - 20
                height: 28
                spacing: 16
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData[0] + ": " + modelData[1]
                Label {
                    text: line.modelData[0]
                    font.family: Theme.labelLarge.family
                    font.pixelSize: Theme.labelLarge.pixelSize
                    font.bold: true
                    color: Theme.onSurface
                    elide: Text.ElideRight
                    Layout.preferredWidth: Math.round(line.width * 0.45)
                    Accessible.ignored: true
                }
                Label {
                    text: line.modelData[1]
                    color: Theme.onSurfaceVariant
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                    Accessible.ignored: true
                }
            }
        }
    }
}
