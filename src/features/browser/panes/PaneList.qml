import QtQuick
import QtQuick.Controls
import Tarnwick.Browser

// The pane's listing and its keyboard: movement, Shift spans, and the keys
// that act on the current row or the selection.
ListView {
    id: paneList
    required property Item pane
    required property PaneFilterField filterField
    required property Menu rowMenu
    required property Menu contextMenu
    objectName: pane.objectName + "List"
    visible: pane.live
    Accessible.role: Accessible.List
    Accessible.name: pane.title + " files"
    anchors.fill: parent
    bottomMargin: pane.listFootCover
    clip: true
    focus: true
    activeFocusOnTab: true
    model: pane.controller.entries
    currentIndex: -1
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}
    delegate: PaneRow {
        pane: paneList.pane
        list: paneList
        rowMenu: paneList.rowMenu
        contextMenu: paneList.contextMenu
    }

    // The ring on the current row shows while the keyboard is in use, not after a click.
    property bool keyboardUsed: true
    property bool clicking: false
    property real openedByClickAt: 0
    property point openedByClickPoint
    // Where Shift+movement started; -1 once a move without Shift ends the span.
    property int anchorRow: -1
    readonly property int pageRows: Math.max(1, Math.floor(height / 48) - 1)
    // One click opens a folder, so the second click of a double-click lands
    // on a row of the folder just opened: it must not act on it.
    function secondClickOfOpen(at) {
        return Date.now() - openedByClickAt < Qt.styleHints.mouseDoubleClickInterval
            && Math.abs(at.x - openedByClickPoint.x) <= Qt.styleHints.mouseDoubleClickDistance
            && Math.abs(at.y - openedByClickPoint.y) <= Qt.styleHints.mouseDoubleClickDistance
    }
    // A click makes its row current and the start of a later Shift-click's span.
    function takeClick(row) {
        currentIndex = row
        anchorRow = -1
        keyboardUsed = false
        clicking = true
        forceActiveFocus()
        clicking = false
    }
    // Shift-click: the rows from the row clicked last to this one are selected;
    // another Shift-click from the same start trims or grows that span.
    function spanTo(row) {
        const from = currentIndex < 0 ? row : currentIndex
        const starting = anchorRow < 0
        if (starting)
            anchorRow = from
        pane.extendSelection(anchorRow, from, row, starting)
        currentIndex = row
        keyboardUsed = false
        clicking = true
        forceActiveFocus()
        clicking = false
    }
    function moveTo(row, extend) {
        if (count === 0)
            return
        const from = currentIndex < 0 ? 0 : currentIndex
        row = Math.max(0, Math.min(count - 1, row))
        if (extend) {
            const starting = anchorRow < 0
            if (starting)
                anchorRow = from
            pane.extendSelection(anchorRow, from, row, starting)
        } else {
            anchorRow = -1
        }
        currentIndex = row
        positionViewAtIndex(row, ListView.Contain)
    }
    onActiveFocusChanged: {
        if (!activeFocus)
            return
        keyboardUsed = !clicking
        if (currentIndex < 0 && count > 0)
            currentIndex = 0
    }
    onHeightChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)

    // A folder opens at its first row; going up lands on the folder just left.
    readonly property string shownPath: pane.controller.path
    property string leftPath: ""
    property string returnTo: ""
    onShownPathChanged: {
        const parent = shownPath.endsWith("/") ? shownPath : shownPath + "/"
        returnTo = leftPath.startsWith(parent) ? leftPath.substring(parent.length).split("/")[0] : ""
        leftPath = shownPath
        anchorRow = -1
        currentIndex = count > 0 ? 0 : -1
        placeCurrent()
    }
    function placeCurrent() {
        if (currentIndex >= count || (currentIndex < 0 && count > 0))
            currentIndex = count > 0 ? Math.min(Math.max(currentIndex, 0), count - 1) : -1
        if (returnTo === "")
            return
        for (let row = 0; row < count; ++row) {
            if (pane.entryAt(row).name === returnTo) {
                currentIndex = row
                positionViewAtIndex(row, ListView.Center)
                returnTo = ""
                return
            }
        }
        if (!pane.controller.loading)
            returnTo = ""
    }
    onCountChanged: placeCurrent()
    Component.onCompleted: leftPath = shownPath

    Keys.onPressed: (event) => handleKey(event)
    // The list gives its current row the focus, so rows pass their keys here.
    // Printable keys are left alone: typing goes to the pane's filter.
    function handleKey(event) {
        const shift = (event.modifiers & Qt.ShiftModifier) !== 0
        // Cmd on macOS, Ctrl elsewhere.
        const command = (event.modifiers & Qt.ControlModifier) !== 0
        const plain = (event.modifiers & ~(Qt.ShiftModifier | Qt.KeypadModifier)) === 0
        const current = currentIndex
        let handled = true
        if (event.key === Qt.Key_Tab && event.modifiers === Qt.NoModifier && pane.otherPane)
            handled = pane.otherPane.focusList()
        else if (event.key === Qt.Key_Down && plain) moveTo(current < 0 ? 0 : current + 1, shift)
        else if (event.key === Qt.Key_Up && plain) moveTo(current - 1, shift)
        else if (event.key === Qt.Key_Home && plain) moveTo(0, shift)
        else if (event.key === Qt.Key_End && plain) moveTo(count - 1, shift)
        else if (event.key === Qt.Key_PageDown && plain) moveTo(current + pageRows, shift)
        else if (event.key === Qt.Key_PageUp && plain) moveTo(current - pageRows, shift)
        else if (event.key === Qt.Key_Space && event.modifiers === Qt.NoModifier && current >= 0) {
            anchorRow = -1
            pane.controller.toggle(pane.entryAt(current).path)
        } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && current >= 0) {
            const e = pane.entryAt(current)
            if (e.isDir) pane.controller.open(e.path)
            else pane.controller.toggle(e.path)
        } else if (event.key === Qt.Key_Backspace && command) pane.trashChosen()
        else if (event.key === Qt.Key_Backspace && event.modifiers === Qt.NoModifier) pane.controller.up()
        else if (event.key === Qt.Key_Delete) pane.trashChosen()
        else if (event.key === Qt.Key_F2) pane.renameChosen()
        else if (event.key === Qt.Key_F5) pane.sendChosen(false)
        else if (event.key === Qt.Key_F6) pane.sendChosen(true)
        else if (event.key === Qt.Key_F7) pane.newFolder()
        else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && shift)) pane.openRowMenu()
        else if (event.matches(StandardKey.Copy)) {
            const paths = pane.chosenPaths()
            if (paths.length > 0) pane.pickRequested(paths)
        } else if (event.matches(StandardKey.Paste)) pane.pasteRequested()
        else if (event.matches(StandardKey.SelectAll)) pane.controller.selectEverything()
        else if (event.key === Qt.Key_Escape && pane.controller.selectedCount > 0) {
            anchorRow = -1
            pane.controller.clearSelected()
        } else if (event.key === Qt.Key_Escape && event.modifiers === Qt.NoModifier
                   && pane.controller.filter !== "") filterField.close()
        else if (!filterField.takeKey(event)) handled = false
        if (handled)
            keyboardUsed = true
        event.accepted = handled
    }
}
