import QtQuick
import QtQuick.Controls
import Tarnwick.Ui
import Tarnwick.Browser

// Asks what to do with an item whose name is already taken in the target
// folder. Opens while the transfer controller waits for an answer; Escape
// skips the item.
ConfirmDialog {
    id: dialog
    objectName: "conflictDialog"

    required property TransferController transfers

    readonly property bool folder: transfers.conflictIsFolder
    title: folder ? "Folder already exists" : "Name already taken"
    readonly property string summary: transfers.conflictSummary.length > 0 ? "\n\n" + transfers.conflictSummary : ""
    message: (folder
        ? "“" + transfers.conflictName + "” is already in the target folder. Merge puts the new items into it and asks about each file whose name is taken."
        : "“" + transfers.conflictName + "” is already in the target folder.") + summary
    confirmText: folder ? "Merge" : (transfers.conflictCanReplace ? "Replace" : "")
    alternativeText: "Keep both"
    cancelText: "Skip"

    onOpened: {
        applyToAll.checked = false
        // Keep both loses nothing, so it takes the keyboard first, its ring shown.
        const keep = dialog.footer.children[0].children[1]
        if (keep)
            keep.forceActiveFocus(Qt.TabFocusReason)
    }
    onAccepted: transfers.answerConflict(folder ? "merge" : "replace", applyToAll.checked)
    onAlternativeChosen: transfers.answerConflict("keepBoth", applyToAll.checked)
    onRejected: transfers.answerConflict("skip", applyToAll.checked)

    CheckBox {
        id: applyToAll
        objectName: "conflictApplyToAll"
        text: "Apply to all"
        Accessible.name: text
        Accessible.onToggleAction: toggle()
        Accessible.onPressAction: toggle()
    }

    Connections {
        target: dialog.transfers
        function onChanged() {
            if (dialog.transfers.conflictPending && !dialog.opened)
                dialog.open()
            else if (!dialog.transfers.conflictPending && dialog.opened)
                dialog.close()
        }
    }
}
