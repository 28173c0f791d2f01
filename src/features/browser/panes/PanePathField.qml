import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tarnwick.Ui
import Tarnwick.Browser

// A typed path over the breadcrumb (Cmd/Ctrl+L). The names of the folders in
// the folder typed so far complete the last part as one types; Tab takes the
// completion, Return opens the folder, Esc keeps the one shown.
Rectangle {
    id: box
    required property Item pane
    required property Item list
    readonly property bool open: field.activeFocus || opening
    property bool opening: false
    // The folder whose subfolder names were asked for, and those names.
    property string namesOf: ""
    property var names: []
    // Completion follows typing on, never a deletion: Backspace must delete.
    property int typedLength: 0

    visible: open
    color: Theme.surface
    z: 1

    function show() {
        opening = true
        field.text = pane.controller.path
        typedLength = field.text.length
        field.forceActiveFocus()
        field.selectAll()
        opening = false
    }
    function leave() {
        list.forceActiveFocus()
    }
    function go() {
        const target = field.text.trim()
        leave()
        if (target !== "")
            pane.controller.open(target)
    }
    // The folder part of the text, up to and with its last "/".
    function folderPart(text) {
        const slash = text.lastIndexOf("/")
        return slash < 0 ? "" : text.substring(0, slash + 1)
    }
    function complete() {
        const text = field.text
        const folder = folderPart(text)
        if (folder === "")
            return
        if (folder !== namesOf) {
            namesOf = folder
            names = []
            pane.controller.askFolderNames(folder)
            return
        }
        const typed = text.substring(folder.length).toLowerCase()
        if (typed === "" || field.cursorPosition !== text.length)
            return
        const match = names.find(name => name.toLowerCase().startsWith(typed))
        if (!match || match.length === typed.length)
            return
        // What the name adds is selected: typing on replaces it, Tab takes it.
        field.text = folder + text.substring(folder.length) + match.substring(typed.length)
        field.select(text.length, field.text.length)
    }
    Connections {
        target: box.pane.controller
        function onFolderNamesFound(folder, found) {
            if (folder !== box.namesOf)
                return
            box.names = found
            box.complete()
        }
    }

    T.TextField {
        id: field
        objectName: box.pane.objectName + "PathField"
        anchors.fill: parent
        anchors.topMargin: 2
        anchors.bottomMargin: 2
        leftPadding: 12
        rightPadding: 12
        font: Theme.bodyMedium
        color: Theme.onSurface
        selectionColor: Theme.alpha(Theme.primary, 0.4)
        selectedTextColor: Theme.onSurface
        verticalAlignment: TextInput.AlignVCenter
        selectByMouse: true
        Accessible.role: Accessible.EditableText
        Accessible.name: "Go to folder in " + box.pane.title
        background: Rectangle {
            radius: 4
            color: Theme.surfaceContainerHigh
            border.width: 2
            border.color: Theme.primary
        }
        onTextEdited: {
            const grew = text.length > box.typedLength
            box.typedLength = text.length
            if (grew)
                box.complete()
        }
        Keys.onEscapePressed: box.leave()
        Keys.onReturnPressed: box.go()
        Keys.onEnterPressed: box.go()
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Tab && field.selectedText !== "") {
                // The completion is taken; a "/" readies the next name.
                field.deselect()
                field.text = field.text + "/"
                field.cursorPosition = field.text.length
                box.typedLength = field.text.length
                box.complete()
                event.accepted = true
            } else if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
                event.accepted = true
            }
        }
    }
}
